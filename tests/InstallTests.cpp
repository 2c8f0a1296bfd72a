// Installing: `cmake --install` into a prefix and the per-user script lay the three formats and the
// factory presets out where Linux hosts and shells look, hold exactly what was built, replace an
// older copy, and the installed VST3 bundle loads in a host.

#include "ChildProgram.h"
#include "PluginHosting.h"
#include "pedal/VivivurPedal.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>

using namespace testing_helpers;

namespace
{
const juce::String productName ("Vivivur Dezidori");

juce::File builtArtefact (const juce::String& format)
{
    return builtVst3Bundle().getParentDirectory().getSiblingFile (format);
}

// Where each built thing must land: under an install prefix, and for one user under $HOME.
struct Placement
{
    const char* what;
    juce::File built;
    const char* underPrefix;
    const char* underHome;
};

std::vector<Placement> placements()
{
    return {
        { "VST3 bundle", builtVst3Bundle(), "lib/vst3", ".vst3" },
        { "LV2 bundle", builtArtefact ("LV2").getChildFile (productName + ".lv2"), "lib/lv2", ".lv2" },
        { "standalone pedal", builtArtefact ("Standalone").getChildFile ("vivivur-dezidori"), "bin", ".local/bin" },
        { "render tool", juce::File (VIVIVUR_BINARY_DIR).getChildFile ("tools/vivivur-render"), "bin", ".local/bin" },
    };
}

// Where hosts look for a maker's presets for one plug-in, under a presets folder.
const juce::String presetFolderName ("Dedavazu Audio/Vivivur Dezidori");

juce::File builtPresets() { return juce::File (VIVIVUR_BINARY_DIR).getChildFile ("presets/vst3"); }

bool isExecutable (const juce::File& file)
{
    const auto permissions = std::filesystem::status (file.getFullPathName().toStdString()).permissions();
    return (permissions & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// The installed copy of a bundle or program holds exactly the built files, byte for byte.
void expectCopyOf (const juce::File& built, const juce::File& installed)
{
    SCOPED_TRACE (installed.getFullPathName());
    ASSERT_TRUE (installed.exists());

    if (built.isDirectory())
    {
        ASSERT_TRUE (installed.isDirectory());
        EXPECT_EQ (filesIn (installed), filesIn (built));
        for (const auto& name : filesIn (built))
        {
            const auto copy = installed.getChildFile (name);
            EXPECT_TRUE (copy.existsAsFile() && copy.hasIdenticalContentTo (built.getChildFile (name))) << name;
        }
    }
    else
    {
        EXPECT_TRUE (installed.hasIdenticalContentTo (built));
        EXPECT_TRUE (isExecutable (installed));
    }
}

class Install : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vivivur-install", "", false);
        ASSERT_TRUE (folder.createDirectory());
        for (const auto& placement : placements())
            ASSERT_TRUE (placement.built.exists()) << placement.what << " is not built: " << placement.built.getFullPathName();
    }

    void TearDown() override { folder.deleteRecursively(); }

    ProgramRun installInto (const juce::File& prefix) const
    {
        return runProgram ({ VIVIVUR_CMAKE, "--install", VIVIVUR_BINARY_DIR, "--prefix", prefix.getFullPathName().toStdString() });
    }

    ProgramRun installForUser (const juce::File& home) const
    {
        return runProgram ({ "bash", juce::File (VIVIVUR_SOURCE_DIR).getChildFile ("scripts/install-user.sh").getFullPathName().toStdString(),
                             "--prebuilt" },
                           { { "HOME", home.getFullPathName().toStdString() }, { "BUILD_DIR", VIVIVUR_BINARY_DIR } });
    }

    // Leaves an older version's traces in every installed place: a file the new version does not
    // have inside each bundle, and a changed program.
    static void ageInstalledCopies (const juce::File& root, bool perUser)
    {
        for (const auto& placement : placements())
        {
            const auto installed = root.getChildFile (perUser ? placement.underHome : placement.underPrefix)
                                       .getChildFile (placement.built.getFileName());
            if (installed.isDirectory())
                ASSERT_TRUE (installed.getChildFile ("from-an-older-version.ttl").replaceWithText ("old"));
            else
                ASSERT_TRUE (installed.replaceWithText ("#!/bin/sh\necho old version\n"));
        }
    }

    static void expectEverythingPlaced (const juce::File& root, bool perUser)
    {
        for (const auto& placement : placements())
        {
            SCOPED_TRACE (placement.what);
            expectCopyOf (placement.built, root.getChildFile (perUser ? placement.underHome : placement.underPrefix)
                                               .getChildFile (placement.built.getFileName()));
        }
    }

    juce::File folder;
};

TEST_F (Install, LaysOutAllThreeFormatsUnderThePrefixAndReplacesAnOlderCopy)
{
    const auto prefix = folder.getChildFile ("usr-local");
    const auto first = installInto (prefix);
    ASSERT_TRUE (first.succeeded) << first.end << "\n" << first.output;
    expectEverythingPlaced (prefix, false);

    ageInstalledCopies (prefix, false);
    const auto again = installInto (prefix);
    ASSERT_TRUE (again.succeeded) << again.end << "\n" << again.output;
    expectEverythingPlaced (prefix, false);

    // Nothing else lands under the prefix.
    juce::StringArray topLevel;
    for (const auto& entry : juce::RangedDirectoryIterator (prefix, true, "*", juce::File::findDirectories))
        if (entry.getFile().getParentDirectory().getParentDirectory() == prefix || entry.getFile().getParentDirectory() == prefix)
            topLevel.add (entry.getFile().getRelativePathFrom (prefix));
    topLevel.sort (false);
    EXPECT_EQ (topLevel, (juce::StringArray { "bin", "lib", "lib/lv2", "lib/vst3", "share", "share/applications", "share/doc",
                                              "share/icons", "share/man", "share/vst3" }));
}

// The factory presets land where VST3 hosts look for a maker's shared presets, exactly as built, and
// a new install replaces the older set (a preset an older version had does not linger).
TEST_F (Install, PutsTheFactoryPresetsWhereVst3HostsLookAndReplacesAnOlderSet)
{
    const auto prefix = folder.getChildFile ("usr-local");
    const auto installed = prefix.getChildFile ("share/vst3/presets").getChildFile (presetFolderName);
    for (const bool older : { false, true })
    {
        SCOPED_TRACE (older ? "over an older set" : "first install");
        if (older)
        {
            ASSERT_TRUE (installed.getChildFile ("Renamed Since.vstpreset").replaceWithText ("old"));
        }
        const auto run = installInto (prefix);
        ASSERT_TRUE (run.succeeded) << run.end << "\n" << run.output;
        expectCopyOf (builtPresets(), installed);
        EXPECT_EQ (filesIn (installed).size(), static_cast<int> (makePedalDefinition().factoryPresets.size()));
    }
}

TEST_F (Install, TheInstalledBundlesLoadInHosts)
{
    const auto prefix = folder.getChildFile ("usr-local");
    const auto run = installInto (prefix);
    ASSERT_TRUE (run.succeeded) << run.end << "\n" << run.output;

    // The VST3 bundle through JUCE's VST3 hosting, from where it was installed.
    auto instance = loadVst3 (prefix.getChildFile ("lib/vst3").getChildFile (productName + ".vst3"), 44100.0, 256);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), productName);
    EXPECT_TRUE (instance->getPluginDescription().fileOrIdentifier.startsWith (prefix.getFullPathName()))
        << instance->getPluginDescription().fileOrIdentifier;

    // Loud enough for the pedal to sound: it must come out changed, not merely not silent.
    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.5f * std::sin (0.07f * static_cast<float> (i)));
    const auto input = buffer;
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    float change = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            change = std::max (change, std::abs (buffer.getSample (c, i) - input.getSample (c, i)));
    EXPECT_GT (change, 0.01f) << "the installed pedal passed the audio through untouched";
    instance = nullptr;

    // The LV2 bundle through lilv, searching only the installed folder.
    const auto info = runProgram ({ "lv2info", VIVIVUR_LV2_URI }, { { "LV2_PATH", prefix.getChildFile ("lib/lv2").getFullPathName().toStdString() } });
    ASSERT_TRUE (info.succeeded) << info.end << "\n" << info.output;
    EXPECT_TRUE (info.output.contains (juce::URL (prefix.getChildFile ("lib/lv2").getChildFile (productName + ".lv2")).toString (false)))
        << info.output;

    // The installed render tool runs from its new place.
    const auto help = runProgram ({ prefix.getChildFile ("bin/vivivur-render").getFullPathName().toStdString(), "--help" });
    EXPECT_TRUE (help.succeeded) << help.end << "\n" << help.output;
    EXPECT_TRUE (help.output.startsWith ("Usage: vivivur-render")) << help.output;
}

TEST_F (Install, TheUserScriptPlacesEverythingUnderHomeAndReplacesAnOlderCopy)
{
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());

    const auto first = installForUser (home);
    ASSERT_TRUE (first.succeeded) << first.end << "\n" << first.output;
    expectEverythingPlaced (home, true);

    // ~/.local/bin is not on this PATH: the script says so, since the programs would not be found.
    EXPECT_TRUE (first.output.contains ("add " + home.getChildFile (".local/bin").getFullPathName() + " to PATH")) << first.output;

    ageInstalledCopies (home, true);
    const auto again = installForUser (home);
    ASSERT_TRUE (again.succeeded) << again.end << "\n" << again.output;
    expectEverythingPlaced (home, true);

    // The script's scratch copy is gone.
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3) << "only .vst3, .lv2 and .local";
}

// Per user the factory presets join the presets the user saves, in the folder hosts list them from:
// a new install brings every factory preset back as built, and leaves the user's own alone.
TEST_F (Install, TheUserScriptAddsTheFactoryPresetsBesideTheUsersOwn)
{
    const auto home = folder.getChildFile ("home");
    const auto presets = home.getChildFile (".vst3/presets").getChildFile (presetFolderName);
    ASSERT_TRUE (presets.createDirectory());
    const auto own = presets.getChildFile ("My Sound.vstpreset");
    ASSERT_TRUE (own.replaceWithText ("the user's own"));
    const auto someFactoryPreset = presets.getChildFile (makePedalDefinition().factoryPresets.front().name + ".vstpreset");
    ASSERT_TRUE (someFactoryPreset.replaceWithText ("an older version's"));

    const auto run = installForUser (home);
    ASSERT_TRUE (run.succeeded) << run.end << "\n" << run.output;

    for (const auto& name : filesIn (builtPresets()))
        EXPECT_TRUE (presets.getChildFile (name).hasIdenticalContentTo (builtPresets().getChildFile (name))) << name;
    EXPECT_EQ (own.loadFileAsString(), "the user's own");
    EXPECT_EQ (filesIn (presets).size(), filesIn (builtPresets()).size() + 1);
}
} // namespace
