#pragma once

// Where the test programs find the plug-in bundle this build made, and the file in it that a host
// on this system opens.

#include <juce_core/juce_core.h>

#include <filesystem>

namespace testing_helpers
{
// The "Vivivur Dezidori.vst3" bundle folder.
inline juce::File builtBundle()
{
    return juce::File (std::filesystem::weakly_canonical (std::filesystem::path (VIVIVUR_VST3_BUNDLE)).string());
}

// The loadable library inside the bundle: the module DLL in Contents/x86_64-win on Windows, the
// shared object in Contents/<architecture>-linux on Linux. A missing library gives a file that does
// not exist.
inline juce::File builtModuleBinary()
{
    const auto bundle = builtBundle();
   #if JUCE_WINDOWS
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
   #else
    const auto binaries = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
    return binaries.size() == 1 ? binaries[0] : bundle.getChildFile ("Contents").getChildFile ("missing.so");
   #endif
}

// What JUCE's VST3 hosting is given: it opens a bundle folder on Linux, while on Windows JUCE 7.0.5
// accepts only the module file inside the bundle.
inline juce::File bundleForHosting()
{
   #if JUCE_WINDOWS
    return builtModuleBinary();
   #else
    return builtBundle();
   #endif
}
} // namespace testing_helpers
