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

// Bit for bit when tolerance is 0, otherwise every stored sample within it.
void expectMatches (const Render& rendered, const std::vector<StoredChannel>& stored, float tolerance)
{
    ASSERT_EQ (rendered.channels.size(), stored.size());
    for (size_t channel = 0; channel < stored.size(); ++channel)
        EXPECT_EQ (compare (rendered.channels[channel], stored[channel], tolerance), "") << "channel " << channel;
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

        expectMatches (result, stored[i], 0.0f);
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

        expectMatches (lanes, stored[i], 1.0e-5f);
    }
}
