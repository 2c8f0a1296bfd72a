// The search scores its candidates while the samples it judges them on arrive, so that no block
// carries a whole search step. That changes no number: a pedal that scores ahead plays the same bits
// and breeds the same voices as one that scores every step at once, whatever the host does to it.

#include "DspTestHelpers.h"
#include "tools/GuitarPhrase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using Signal = std::vector<float>;
using Scoring = VivivurDezidoriDSP::StepScoring;

namespace
{
// The guitar phrase at a rate, as left and right, with rests of silence between its takes, so that
// the search's clock stops and starts again.
std::vector<Signal> phraseWithRests (double sampleRate)
{
    const auto phrase = synthesiseGuitarPhrase (sampleRate);
    const int rest = static_cast<int> (0.7 * sampleRate);
    std::vector<Signal> channels (2);
    for (int take = 0; take < 2; ++take)
        for (int c = 0; c < 2; ++c)
        {
            auto& out = channels[static_cast<size_t> (c)];
            const auto* in = phrase.getReadPointer (c);
            out.insert (out.end(), in, in + static_cast<int> (3.0 * sampleRate));
            out.insert (out.end(), static_cast<size_t> (rest), 0.0f);
        }
    return channels;
}

struct Case
{
    std::string name;
    int mode;
    double sampleRate;
    int numChannels;
    int preparedBlock;
    std::vector<int> hostBlocks;  // cycled
    // Called before each host block with its index: what the host changes then.
    std::function<void (VivivurDezidoriDSP&, int)> automate = [] (VivivurDezidoriDSP&, int) {};
};

bool samePopulations (const VivivurDezidoriDSP& a, const VivivurDezidoriDSP& b)
{
    return std::memcmp (a.populations, b.populations, sizeof (a.populations)) == 0;
}

int stepsScoredWhole (const VivivurDezidoriDSP& engine)
{
    int whole = 0;
    for (int how = 1; how < static_cast<int> (Scoring::count); ++how)
        whole += engine.stepsScored[how];
    return whole;
}
} // namespace

TEST (ScoreAhead, ScoringAheadChangesNoNumberWhateverTheHostDoes)
{
    const auto everyTenthBlockNewOrigin = [] (VivivurDezidoriDSP& engine, int block)
    {
        if (block % 10 == 3)
            engine.setParameter (0, 0.2f + 0.07f * static_cast<float> ((block / 10) % 10));
    };
    const auto modeChanges = [] (VivivurDezidoriDSP& engine, int block)
    {
        if (block % 400 == 200)
            engine.setParameter (5, static_cast<float> ((block / 400 + 1) % 3));
    };

    std::vector<Case> cases;
    for (int mode = 0; mode < 3; ++mode)
    {
        const auto m = std::to_string (mode);
        cases.push_back ({ "mode " + m + ", blocks of 64 at 48 kHz", mode, 48000.0, 2, 64, { 64 } });
        cases.push_back ({ "mode " + m + ", blocks of 32 at 96 kHz, mono", mode, 96000.0, 1, 32, { 32 } });
        cases.push_back ({ "mode " + m + ", blocks changing in size at 44.1 kHz", mode, 44100.0, 2, 700, { 64, 100, 37, 256, 1, 700, 128 } });
        cases.push_back ({ "mode " + m + ", chunks longer than a window", mode, 48000.0, 2, 2048, { 2048, 1024, 600 } });
        cases.push_back ({ "mode " + m + ", Origin automated", mode, 48000.0, 2, 128, { 128 }, everyTenthBlockNewOrigin });
    }
    cases.push_back ({ "mode changes, blocks of 64", 0, 48000.0, 2, 64, { 64 }, modeChanges });
    cases.push_back ({ "mode changes, blocks of 200 at 96 kHz, mono", 1, 96000.0, 1, 256, { 200, 56 }, modeChanges });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = phraseWithRests (c.sampleRate);
        const int length = static_cast<int> (input[0].size());

        dsptest::Settings settings;
        settings.mode = c.mode;
        settings.origin = 0.6f;
        settings.mix = 0.8f;
        VivivurDezidoriDSP engines[2];  // scoring ahead, and scoring every step whole
        for (int e = 0; e < 2; ++e)
        {
            engines[e].setScoringAhead (e == 0);
            engines[e].prepare (c.sampleRate, c.preparedBlock);
            dsptest::applySettings (engines[e], settings);
        }

        size_t blockIndex = 0;
        for (int start = 0; start < length;)
        {
            const int n = std::min (c.hostBlocks[blockIndex % c.hostBlocks.size()], length - start);
            Signal outputs[2];
            for (int e = 0; e < 2; ++e)
            {
                c.automate (engines[e], static_cast<int> (blockIndex));
                juce::AudioBuffer<float> block (c.numChannels, n);
                for (int ch = 0; ch < c.numChannels; ++ch)
                    block.copyFrom (ch, 0, input[static_cast<size_t> (ch)].data() + start, n);
                engines[e].process (block);
                for (int ch = 0; ch < c.numChannels; ++ch)
                    outputs[e].insert (outputs[e].end(), block.getReadPointer (ch), block.getReadPointer (ch) + n);
            }
            ASSERT_TRUE (dsptest::bitIdentical (outputs[0], outputs[1])) << "the sound differs in the block at sample " << start;
            ASSERT_TRUE (samePopulations (engines[0], engines[1])) << "the search differs after the block at sample " << start;
            start += n;
            ++blockIndex;
        }

        // The search bred, and in host blocks of one size shorter than a window it scored most steps
        // ahead. (Where the host changes its block size, the step can fall a chunk earlier or later
        // than predicted, and is scored whole.)
        const int ahead = engines[0].stepsScored[static_cast<int> (Scoring::ahead)];
        const int steps = ahead + stepsScoredWhole (engines[0]);
        EXPECT_GT (steps, 5);
        if (c.hostBlocks.size() == 1 && c.hostBlocks[0] < 512)
        {
            EXPECT_GT (ahead, steps / 2) << "scoring ahead hardly ever happened";
        }
    }
}

// Played in host blocks of a constant size, every step is scored ahead, even where the phrase's
// gaps hold the search's clock for a chunk or two: the previews catch up over the chunks left. A
// chunk longer than the window brings all of it at once, so its step scores it whole, and says so.
TEST (ScoreAhead, SteadyPlayingScoresEveryStepAhead)
{
    const auto phrase = synthesiseGuitarPhrase (48000.0);
    const struct
    {
        int block;
        Scoring expected;
    } cases[] = { { 64, Scoring::ahead }, { 256, Scoring::ahead }, { 1024, Scoring::nothingAhead } };
    for (const auto& c : cases)
        for (int mode = 0; mode < 3; ++mode)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", blocks of " << c.block);
            dsptest::Settings settings;
            settings.mode = mode;
            auto engine = dsptest::makeEngine (48000.0, c.block, settings);
            const Signal left (phrase.getReadPointer (0), phrase.getReadPointer (0) + 96000);
            const Signal right (phrase.getReadPointer (1), phrase.getReadPointer (1) + 96000);
            dsptest::run (*engine, { left, right }, { c.block });

            int steps = 0;
            for (const int count : engine->stepsScored)
                steps += count;
            EXPECT_GT (steps, 3);
            EXPECT_EQ (engine->stepsScored[static_cast<int> (c.expected)], steps);
        }
}

// Scoring ahead spreads a step's work, it does not add to it: each step's window is previewed about
// once, a chunk previews no more than its own samples or an even share of what a moved foresight
// left to catch up, and through a rest, when nobody knows when the next step comes, nothing is
// previewed at all. The fixture stops playing with a step a few chunks away, the case where a rest
// would otherwise keep moving the foreseen window; the search stays the same bits as ever.
TEST (ScoreAhead, EachWindowIsPreviewedOnceAndNeverThroughARest)
{
    const int block = 64;
    const double rate = 48000.0;
    const float dt = static_cast<float> (block / rate);
    const auto phrase = synthesiseGuitarPhrase (rate);
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        dsptest::Settings settings;
        settings.mode = mode;
        VivivurDezidoriDSP engines[2];  // scoring ahead, and scoring every step whole
        for (int e = 0; e < 2; ++e)
        {
            engines[e].setScoringAhead (e == 0);
            engines[e].prepare (rate, block);
            dsptest::applySettings (engines[e], settings);
        }
        auto& engine = engines[0];

        std::int64_t largestShare = 0, duringRests = 0;
        int position = 0;
        bool clockSet = false;
        const auto play = [&] (int numBlocks, bool silent)
        {
            for (int b = 0; b < numBlocks; ++b, position += block)
            {
                const auto before = engine.samplesPreviewedAhead;
                const bool gateShut = ! (historyLevel (engine.history) > 0.003f);
                // When the guitar's tail has left the history, the clock is set a few chunks short
                // of a step, in both pedals alike.
                if (silent && gateShut && b > 0 && ! clockSet)
                {
                    for (auto& e : engines)
                        e.searchTimer = profileForMode (mode).searchInterval - 3.5f * dt;
                    clockSet = true;
                }
                Signal outputs[2];
                for (int e = 0; e < 2; ++e)
                {
                    juce::AudioBuffer<float> buffer (2, block);
                    for (int c = 0; c < 2; ++c)
                        if (silent)
                            buffer.clear (c, 0, block);
                        else
                            buffer.copyFrom (c, 0, phrase, c, position % (phrase.getNumSamples() - block), block);
                    engines[e].process (buffer);
                    outputs[e].assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
                }
                ASSERT_TRUE (dsptest::bitIdentical (outputs[0], outputs[1])) << "at sample " << position;
                ASSERT_TRUE (samePopulations (engines[0], engines[1])) << "at sample " << position;

                const auto previewed = engine.samplesPreviewedAhead - before;
                largestShare = std::max (largestShare, previewed);
                if (silent && gateShut)
                    duringRests += previewed;
            }
        };

        for (int rest = 0; rest < 4; ++rest)
        {
            play (700, false);
            clockSet = false;
            play (300, true);
            ASSERT_TRUE (clockSet) << "the rest never shut the gate";
        }
        play (700, false);

        const auto ahead = engine.stepsScored[static_cast<int> (Scoring::ahead)];
        EXPECT_GT (ahead, 10);
        EXPECT_LE (engine.samplesPreviewedAhead, ahead * VivivurDezidoriDSP::historySize * 5 / 4);
        EXPECT_LE (largestShare, VivivurDezidoriDSP::historySize / 2);
        EXPECT_EQ (duringRests, 0);
    }
}
