// Ordinary input must sound exactly as it did when the reference render in the test data was made.

#include "DspTestHelpers.h"
#include "ReferenceRender.h"

#include <gtest/gtest.h>

using namespace reference_render;

TEST (ReferenceRender, OrdinaryInputSoundsBitForBitAsTheStoredRender)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (dataFile().loadFileAsData (data)) << dataFile().getFullPathName();
    const auto stored = decode (data);
    ASSERT_EQ (stored.size(), cases().size()) << "the reference file does not hold the cases of this test";

    for (size_t i = 0; i < cases().size(); ++i)
    {
        const auto& c = cases()[i];
        SCOPED_TRACE (c.name);

        const auto result = render (c);
        // The render reaches the search, so its decisions are part of what is compared.
        EXPECT_NE (result.searchState, dsptest::seededState (leftSeed));

        ASSERT_EQ (result.channels.size(), stored[i].size());
        for (size_t channel = 0; channel < result.channels.size(); ++channel)
            EXPECT_EQ (compare (result.channels[channel], stored[i][channel], 0.0f), "") << "channel " << channel;
    }
}
