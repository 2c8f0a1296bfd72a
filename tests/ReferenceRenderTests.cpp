// Ordinary input must sound exactly as it did when the reference render in the test data was made:
// bit for bit on the scalar path, and on the vector path with the same search decisions and every
// stored sample within the vector shaper's bound.

#include "DspTestHelpers.h"
#include "ReferenceRender.h"

#include <gtest/gtest.h>

using namespace reference_render;

namespace
{
std::vector<std::vector<StoredChannel>> storedRenders()
{
    juce::MemoryBlock data;
    EXPECT_TRUE (dataFile().loadFileAsData (data)) << dataFile().getFullPathName();
    auto stored = decode (data);
    EXPECT_EQ (stored.size(), cases().size()) << "the reference file does not hold the cases of this test";
    return stored;
}
} // namespace

TEST (ReferenceRender, OrdinaryInputSoundsBitForBitAsTheStoredRender)
{
    const auto stored = storedRenders();
    ASSERT_EQ (stored.size(), cases().size());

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

TEST (ReferenceRender, VectorPathTakesTheSameDecisionsAndStaysWithinItsBound)
{
    const auto stored = storedRenders();
    ASSERT_EQ (stored.size(), cases().size());

    for (size_t i = 0; i < cases().size(); ++i)
    {
        const auto& c = cases()[i];
        SCOPED_TRACE (c.name);

        const auto lanes = render (c, ProcessingPath::lanes);
        EXPECT_EQ (lanes.searchState, render (c).searchState);

        ASSERT_EQ (lanes.channels.size(), stored[i].size());
        for (size_t channel = 0; channel < lanes.channels.size(); ++channel)
            EXPECT_EQ (compare (lanes.channels[channel], stored[i][channel], 1.0e-5f), "") << "channel " << channel;
    }
}
