// vivivur-lv2-description BUNDLE: writes the Turtle files of the LV2 bundle (manifest.ttl, dsp.ttl,
// ui.ttl, presets.ttl) from the pedal's definition and its table of factory presets, as a build
// step. The description depends on nothing the build machine is, so a cross build takes its files
// from this tool too.

#include "framework/Lv2Description.h"
#include "pedal/VivivurPedal.h"
#include "tools/CommandLineTool.h"

#include <iostream>

namespace
{
constexpr const char* programName = "vivivur-lv2-description";

const char* const usage = "Usage: vivivur-lv2-description BUNDLE\n"
                          "Writes the LV2 bundle's description into the folder BUNDLE: manifest.ttl, dsp.ttl\n"
                          "(the plug-in and its ports), ui.ttl (its editor) and presets.ttl (the factory\n"
                          "presets as port values).\n";

void writeBundleDescription (const juce::File& bundle)
{
    if (! bundle.isDirectory())
        throw ToolFailure { "no bundle folder '" + bundle.getFullPathName() + "'" };

    const auto files = describeLv2Bundle (makePedalDefinition(), lv2IdentityOfThisPlugin());
    const std::pair<const char*, const juce::String*> written[] = {
        { "manifest.ttl", &files.manifest }, { "dsp.ttl", &files.plugin }, { "ui.ttl", &files.editor }, { "presets.ttl", &files.presets }
    };
    for (const auto& [name, text] : written)
    {
        const auto file = bundle.getChildFile (name);
        if (! file.replaceWithText (*text, false, false, "\n"))
            throw ToolFailure { "cannot write '" + file.getFullPathName() + "'" };
    }
    std::cout << "    " << bundle.getFullPathName() << "/*.ttl" << std::endl;
}
} // namespace

int main (int argc, char** argv)
{
    return runCommandLineTool (programName, usage, argc, argv, [] (const juce::StringArray& arguments)
    {
        if (arguments.size() != 1)
            throw ToolFailure { "expected the bundle's folder", 2 };
        writeBundleDescription (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0]));
    });
}
