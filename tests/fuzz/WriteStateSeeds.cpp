// Writes the state fuzzer's seeds: states saved by the pedal in several settings, and hand edits of
// one of them of the kinds a restore must cope with. Inputs the fuzzer once failed on are kept beside
// them in the same folder. Run it only when the saved format changes:
//     build/tests/vivivur-write-state-seeds [DIRECTORY]
// DIRECTORY defaults to tests/fuzz/corpus in the source tree.

#include "TestHelpers.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <map>

using namespace testing_helpers;

namespace
{
using Settings = std::map<juce::String, float>;

// A new processor for each call, so a setting left out of the map keeps its default and nothing
// carries over from the previous seed. Values are in the parameter's own units: mode 2 is given as
// 2.0, not as a fraction.
juce::MemoryBlock savedWith (const Settings& settings)
{
    PedalPluginProcessor processor (makePedalDefinition());
    for (const auto& [id, value] : settings)
        setRawValue (processor, id, value);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto directory = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                    : juce::File (VIVIVUR_SOURCE_DIR).getChildFile ("tests/fuzz/corpus");

    // The edits below search the saved text for the variation, mix and mode values given here, so
    // a change to one of those needs the matching edit changed too. No other setting is 2, which
    // lets an edit find mode by its value alone.
    const Settings everyValueChanged = { { "origin", 0.123f }, { "variation", 0.987f }, { "selection", 0.0f }, { "fitness", 1.0f },
                                         { "mix", 0.25f },     { "mode", 2.0f },        { "active", 0.0f } };

    std::map<juce::String, juce::MemoryBlock> seeds = {
        { "default", savedWith ({}) },
        { "every-value-changed", savedWith (everyValueChanged) },
        { "finch-dry", savedWith ({ { "mode", 0.0f }, { "mix", 0.0f } }) },
        { "mode-one-wet-off", savedWith ({ { "mix", 1.0f }, { "active", 0.0f } }) },
        { "all-high", savedWith ({ { "origin", 1.0f }, { "variation", 1.0f }, { "selection", 1.0f }, { "fitness", 1.0f }, { "mix", 1.0f }, { "mode", 2.0f } }) },
        { "all-low", savedWith ({ { "origin", 0.0f }, { "variation", 0.0f }, { "selection", 0.0f }, { "fitness", 0.0f }, { "mix", 0.0f }, { "mode", 0.0f }, { "active", 0.0f } }) },
    };

    const auto& real = seeds["every-value-changed"];
    // The XML text sits between 8 leading bytes and one trailing byte, hence the 9: a blob of 509
    // bytes gives 500 bytes of text.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (real.getData()) + 8, static_cast<int> (real.getSize()) - 9);
    // replace() changes every match, so "STATE>" catches the opening and the closing tag and the
    // root stays well formed. The search for 0.987 leaves out the closing quote because the float
    // may be printed with more digits; those stay behind the "nan".
    const std::map<juce::String, juce::String> edits = {
        { "lower-case-root", text.replace ("STATE>", "state>") },
        { "root-attributes", text.replace ("<STATE>", "<STATE version=\"2\" by=\"hand\">") },
        { "missing-mix", text.replace ("<PARAM id=\"mix\" value=\"0.25\"/>", "") },
        { "id-without-value", text.replace ("<PARAM id=\"mix\" value=\"0.25\"/>", "<PARAM id=\"mix\"/>") },
        { "mode-seven", text.replace ("value=\"2.0\"", "value=\"7\"") },
        { "value-not-a-number", text.replace ("value=\"0.987", "value=\"nan") },
        { "unknown-id-and-element", text.replace ("</STATE>", "<PARAM id=\"volume\" value=\"0.9\"/><NOTE text=\"warm\"/></STATE>") },
    };
    for (const auto& [name, edited] : edits)
    {
        // replace() returns the text as it was when it finds no match, for example after a change
        // in how values are printed. Without this check the seed would be a plain duplicate of
        // every-value-changed.
        if (edited == text)
        {
            std::cerr << "vivivur-write-state-seeds: the edit " << name << " found nothing to change in " << text << "\n";
            return 1;
        }
        seeds[name] = blobAroundText (edited);
    }

    // Nothing on disk is touched until all the edits have been found to work, so a stale edit
    // leaves the corpus as it was.
    if (! directory.createDirectory())
    {
        std::cerr << "vivivur-write-state-seeds: cannot create " << directory.getFullPathName() << "\n";
        return 1;
    }

    // Files of the same name are replaced and others in the folder stay. A failure stops here with
    // the earlier seeds already written.
    for (const auto& [name, blob] : seeds)
    {
        const auto file = directory.getChildFile (name + ".state");
        if (! file.replaceWithData (blob.getData(), blob.getSize()))
        {
            std::cerr << "vivivur-write-state-seeds: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    std::cout << "wrote " << seeds.size() << " seeds to " << directory.getFullPathName() << "\n";
    return 0;
}
