// The state fuzzer's corpus (real saves, hand edits, and the inputs the fuzzer once failed on)
// through the fuzzer's own checks on every run of the suite, without libFuzzer or sanitizers: a
// regression on a past finding, or a change that breaks the harness, shows here and not only when
// somebody fuzzes by hand.

#include "fuzz/StateChecks.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <iostream>

TEST (FuzzCorpus, EveryInputPassesTheFuzzersChecks)
{
    const auto corpus = juce::File (VIVIVUR_SOURCE_DIR).getChildFile ("tests/fuzz/corpus");
    ASSERT_TRUE (corpus.isDirectory()) << corpus.getFullPathName() << " is missing";

    const auto inputs = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (inputs.isEmpty()) << corpus.getFullPathName() << " holds no inputs";

    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes)) << input.getFullPathName();
        EXPECT_EQ (checkSavedStateInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), "")
            << input.getFileName();
    }

    std::cout << "replayed " << inputs.size() << " inputs of the fuzz corpus in "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started) << " ms" << std::endl;
}
