// The level matching brings the wet signal back to the loudness of the guitar that goes in. It
// learns only from what it hears: the first note of a take is matched at once, a rest leaves the
// level as the last phrase left it, and the search never listens to it.

#include "DspTestHelpers.h"
#include "tools/GuitarPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

using dsptest::Settings;
using Signal = std::vector<float>;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int hostBlock = 256;

int samples (double seconds) { return static_cast<int> (seconds * sampleRate); }

double meanSquare (const Signal& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
    return sum / (to - from);
}

// Output over input in dB over [from, to) of the input, the output read one latency later.
double gainDb (const Signal& in, const Signal& out, int from, int to, int latency)
{
    return 10.0 * std::log10 (meanSquare (out, from + latency, to + latency) / meanSquare (in, from, to));
}

// A note of a take: a D picked at `peak`, ringing as if it would for seconds, held for 1.4 s and
// released. A rest is counted from its release.
constexpr double noteHold = 1.4;

void addNote (Signal& x, int onset, float peak, std::uint32_t seed)
{
    const auto note = synthesisePluckedNote (sampleRate, 50, noteHold, 8.0f, peak, seed);
    for (size_t i = 0; i < note.size() && static_cast<size_t> (onset) + i < x.size(); ++i)
        x[static_cast<size_t> (onset) + i] += note[i];
}

// How much louder a note's attack comes out than the same note once it has settled: its first 30 ms
// against its own 0.8-1.2 s, output over input, in dB.
double entryDb (const Signal& in, const Signal& out, int onset, int latency)
{
    return gainDb (in, out, onset, onset + samples (0.03), latency)
         - gainDb (in, out, onset + samples (0.8), onset + samples (1.2), latency);
}

struct Case
{
    int mode;
    float origin;
    const char* level;
    float peak;
    float noiseFloor;  // RMS of the noise between the notes; 0 for digital silence
};

// The entries of the case's notes: the first note after prepare (after half a second of the noise
// floor, if any), then a second note after rests of 1, 3, 6 and 12 s, each in a take of its own
// played through a freshly prepared pedal in host blocks, both channels. One entry a channel each.
std::vector<std::vector<double>> entriesOf (const Case& c)
{
    const double rests[] = { 1.0, 3.0, 6.0, 12.0 };
    std::vector<std::vector<double>> entries (2);

    for (const double rest : rests)
    {
        const int first = c.noiseFloor > 0.0f ? samples (0.5) : 0;
        const int second = first + samples (noteHold + rest);
        Signal input (static_cast<size_t> (second + samples (noteHold + 1.0)), 0.0f);
        if (c.noiseFloor > 0.0f)
            input = dsptest::noise (static_cast<int> (input.size()), c.noiseFloor * std::sqrt (3.0f), 99u);
        addNote (input, first, c.peak, 5u);
        addNote (input, second, c.peak, 6u);
        EXPECT_GT (meanSquare (input, second + samples (0.8), second + samples (1.2)), 2.0e-5)
            << "the note must be audible to the pedal where it has settled";

        Settings settings;  // every other knob where a new pedal has it
        settings.mode = c.mode;
        settings.origin = c.origin;
        settings.mix = 0.5f;
        auto engine = dsptest::makeEngine (sampleRate, hostBlock, settings);
        const auto out = dsptest::run (*engine, { input, input }, { hostBlock });

        for (size_t channel = 0; channel < 2; ++channel)
        {
            if (entries[channel].empty())
                entries[channel].push_back (entryDb (input, out[channel], first, engine->latencySamples));
            entries[channel].push_back (entryDb (input, out[channel], second, engine->latencySamples));
        }
    }
    return entries;
}

std::string describe (const std::vector<double>& entries)
{
    const char* names[] = { "after prepare", "after 1 s", "after 3 s", "after 6 s", "after 12 s" };
    std::ostringstream text;
    for (size_t i = 0; i < entries.size(); ++i)
        text << (i > 0 ? "; " : "") << names[i] << " " << std::showpos << std::fixed << std::setprecision (1) << entries[i] << " dB";
    return text.str();
}
} // namespace

using Learning = VivivurDezidoriDSP::LevelLearning;

namespace
{
// The level matching of a prepared engine, fed chunk sums directly: chunks of 256 samples at
// 44.1 kHz with their usual steps.
struct LevelFixture
{
    static constexpr int n = 256;
    VivivurDezidoriDSP engine;
    VivivurDezidoriDSP::LevelSteps usual {};

    LevelFixture()
    {
        engine.prepare (sampleRate, n);
        const float dt = static_cast<float> (n) / static_cast<float> (sampleRate);
        usual = { 1.0f - std::exp (-dt / 0.4f), 1.0f - std::exp (-dt / 0.09f) };
    }

    // One chunk on channel 0 whose input and wet signal have these mean squares.
    void chunk (double inMeanSquare, double outMeanSquare) { engine.matchLevel (0, inMeanSquare * n, outMeanSquare * n, n, usual); }

    struct Snapshot
    {
        float inputPower, outputPower, gain;
        Learning learning;
        int heard;
    };
    Snapshot snapshot() const
    {
        return { engine.inputPower[0], engine.outputPower[0], engine.levelGain[0], engine.levelLearning[0], engine.levelSamplesHeard[0] };
    }
};

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

float rootRatio (float inputPower, float outputPower)
{
    return std::clamp (std::sqrt ((inputPower + 1.0e-8f) / (outputPower + 1.0e-8f)), 0.1f, 4.0f);
}
} // namespace

// The search hears input from an RMS of 0.003; the level matching counts a chunk as heard from just
// above that level, and a chunk exactly at it as not heard.
TEST (LevelMatching, AChunkExactlyAtTheThresholdIsNotHeard)
{
    const double threshold = VivivurDezidoriDSP::audibleMeanSquare;
    ASSERT_EQ (threshold, 9.0e-6);
    const struct
    {
        double inMeanSquare;
        Learning after;
    } cases[] = { { threshold, Learning::unsettled }, { std::nextafter (threshold, 1.0), Learning::acquiring } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::setprecision (17) << "input mean square " << c.inMeanSquare);
        LevelFixture level;
        level.chunk (c.inMeanSquare, 4.0e-4);
        EXPECT_EQ (level.engine.levelLearning[0], c.after);
        // Not heard: the usual step from the neutral start. Heard: the chunk's own mean squares.
        const float share = c.after == Learning::unsettled ? level.usual.power : 1.0f;
        EXPECT_EQ (level.engine.inputPower[0], 1.0e-6f + (static_cast<float> (c.inMeanSquare) - 1.0e-6f) * share);
        EXPECT_EQ (level.engine.outputPower[0], 1.0e-6f + (4.0e-4f - 1.0e-6f) * share);
    }
}

// An overflow inside the input filter makes the chunk's input sum not a number. That is no silence:
// it reaches the gain, so that the output shows the overflow and the pedal recovers from it, instead
// of keeping an overflowed filter with a level gain that hides it.
TEST (LevelMatching, AnInputThatIsNotANumberIsNoSilence)
{
    LevelFixture level;
    for (int i = 0; i < 400; ++i)
        level.chunk (0.02, 0.05);
    ASSERT_EQ (level.engine.levelLearning[0], Learning::settled);
    level.chunk (std::numeric_limits<double>::quiet_NaN(), 0.05);
    EXPECT_TRUE (std::isnan (level.engine.levelGain[0]));
}

// Straight after prepare, and after switching back on, the first chunk heard sets the powers to its
// own mean squares and the gain to their root ratio, whatever came before it.
TEST (LevelMatching, TheFirstChunkHeardSetsTheGainToItsRatio)
{
    for (const bool afterResume : { false, true })
    {
        SCOPED_TRACE (afterResume ? "after switching back on" : "after prepare");
        LevelFixture level;
        if (afterResume)
        {
            for (int i = 0; i < 400; ++i)
                level.chunk (0.2, 0.01);
            ASSERT_EQ (level.engine.levelLearning[0], Learning::settled);
            level.engine.resume();
        }
        for (int i = 0; i < 20; ++i)
            level.chunk (1.0e-7, 1.0e-5);  // quiet, not heard
        ASSERT_EQ (level.engine.levelLearning[0], Learning::unsettled);

        level.chunk (1.0e-3, 4.0e-3);
        const auto heard = level.snapshot();
        EXPECT_EQ (heard.learning, Learning::acquiring);
        EXPECT_FLOAT_EQ (heard.inputPower, 1.0e-3f);
        EXPECT_FLOAT_EQ (heard.outputPower, 4.0e-3f);
        EXPECT_FLOAT_EQ (heard.gain, rootRatio (1.0e-3f, 4.0e-3f));
        EXPECT_EQ (heard.heard, LevelFixture::n);

        // The second chunk heard counts half: the powers are the averages of both.
        level.chunk (3.0e-3, 4.0e-3);
        EXPECT_FLOAT_EQ (level.engine.inputPower[0], 2.0e-3f);
        EXPECT_FLOAT_EQ (level.engine.outputPower[0], 4.0e-3f);
    }
}

// Once the matcher has heard the guitar, a chunk it does not hear (digital silence, or a noise
// floor under the threshold however loud its wet signal) leaves every number as it was, while
// acquiring and once settled.
TEST (LevelMatching, SilenceTeachesAMatcherThatHasHeardTheGuitarNothing)
{
    for (const int audibleChunks : { 1, 5, 400 })
    {
        LevelFixture level;
        for (int i = 0; i < audibleChunks; ++i)
            level.chunk (0.02 * (1 + i % 3), 0.05);
        const auto before = level.snapshot();
        SCOPED_TRACE (before.learning == Learning::settled ? "settled" : "acquiring");
        ASSERT_NE (before.learning, Learning::unsettled);
        EXPECT_EQ (before.learning, audibleChunks == 400 ? Learning::settled : Learning::acquiring);

        for (const auto& [in, out] : { std::pair { 0.0, 0.0 }, std::pair { 1.0e-7, 0.3 }, std::pair { 9.0e-6, 1.0e-6 } })
        {
            level.chunk (in, out);
            const auto after = level.snapshot();
            EXPECT_TRUE (sameBits (after.inputPower, before.inputPower)) << in << ", " << out;
            EXPECT_TRUE (sameBits (after.outputPower, before.outputPower)) << in << ", " << out;
            EXPECT_TRUE (sameBits (after.gain, before.gain)) << in << ", " << out;
            EXPECT_EQ (after.learning, before.learning);
            EXPECT_EQ (after.heard, before.heard);
        }
    }
}

// A chunk's share of all heard since the first falls as chunks are heard; the usual smoothing takes
// over for good once it is the faster one, that is after about the power's time constant, and only
// chunks heard count towards it.
TEST (LevelMatching, AcquiringEndsWhenTheUsualStepIsTheFaster)
{
    LevelFixture level;
    int chunksHeard = 0;
    while (level.engine.levelLearning[0] != Learning::settled && chunksHeard < 1000)
    {
        level.chunk (0.01, 0.02);
        level.chunk (0.0, 0.0);  // a rest between every two chunks heard does not count
        ++chunksHeard;
    }
    const double seconds = chunksHeard * LevelFixture::n / sampleRate;
    EXPECT_GT (seconds, 0.35);
    EXPECT_LT (seconds, 0.45);
    EXPECT_EQ (level.engine.levelSamplesHeard[0], chunksHeard * LevelFixture::n);

    // From then on a chunk heard moves the powers by the usual step.
    const auto before = level.snapshot();
    level.chunk (0.03, 0.02);
    EXPECT_EQ (level.engine.inputPower[0], before.inputPower + (0.03f - before.inputPower) * level.usual.power);
}

// Through the whole engine, "Mix" at 1 so the output is the wet signal alone: a fresh matcher on
// input it does not hear, and a settled one on input it does, move by the usual steps: the powers
// towards the chunk's filtered input and wet signal before the level gain with the 0.4 s constant,
// the gain towards their root ratio with the 0.09 s constant. So a pedal waiting in noise keeps
// matching the noise as it always did, and its hiss is no louder than it was.
TEST (LevelMatching, UnsettledOnQuietInputAndSettledOnPlayingItFollowsTheUsualSteps)
{
    for (const bool settled : { false, true })
        for (int chunk : { 64, 512, 2048 })
            for (int mode = 0; mode < 3; ++mode)
            {
                SCOPED_TRACE (testing::Message() << (settled ? "settled, " : "fresh, ") << "mode " << mode << ", a chunk of " << chunk);
                // Settled after a second of playing, then one chunk more; or one quiet chunk straight after prepare.
                const int before = settled ? samples (1.0) : 0;
                const float amplitude = settled ? 0.3f : 0.002f;
                const std::vector<std::vector<float>> input { dsptest::sine (before + chunk, 440.0, sampleRate, amplitude),
                                                              dsptest::sine (before + chunk, 250.0, sampleRate, amplitude) };

                Settings settings;
                settings.mode = mode;
                settings.origin = 1.0f;
                auto engine = dsptest::makeEngine (sampleRate, chunk, settings);
                std::vector<std::vector<float>> lead { input[0], input[1] };
                for (auto& channel : lead)
                    channel.resize (static_cast<size_t> (before));
                if (before > 0)
                    dsptest::run (*engine, lead, { chunk });
                ASSERT_EQ (engine->levelLearning[0], settled ? Learning::settled : Learning::unsettled);
                // A settled gain sits at its ratio; from unity it has a step to take for the check to see.
                std::fill (std::begin (engine->levelGain), std::end (engine->levelGain), 1.0f);
                const float startPower[2][2] = { { engine->inputPower[0], engine->outputPower[0] }, { engine->inputPower[1], engine->outputPower[1] } };
                const float startGain[2] = { engine->levelGain[0], engine->levelGain[1] };

                std::vector<std::vector<float>> last { Signal (input[0].begin() + before, input[0].end()),
                                                       Signal (input[1].begin() + before, input[1].end()) };
                const auto out = dsptest::run (*engine, last, { chunk });

                const double dt = chunk / sampleRate;
                const double p = 1.0 - std::exp (-dt / 0.4);
                const double k = 1.0 - std::exp (-dt / 0.09);
                for (int c = 0; c < 2; ++c)
                {
                    // The 60 Hz high-pass the level matcher listens to, run over all of the input.
                    juce::dsp::StateVariableTPTFilter<float> highPass;
                    highPass.prepare ({ sampleRate, static_cast<juce::uint32> (chunk), 1 });
                    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
                    highPass.setCutoffFrequency (60.0f);
                    double inSquares = 0.0, wetSquares = 0.0;
                    const float gain = engine->levelGain[c];
                    for (int i = 0; i < before + chunk; ++i)
                    {
                        const double y = highPass.processSample (0, input[static_cast<size_t> (c)][static_cast<size_t> (i)]);
                        if (i < before)
                            continue;
                        inSquares += y * y;
                        const double beforeGain = out[static_cast<size_t> (c)][static_cast<size_t> (i - before)] / (static_cast<double> (gain) * 0.9);
                        wetSquares += beforeGain * beforeGain;
                    }
                    ASSERT_EQ (inSquares / chunk > 9.0e-6, settled) << "the chunk must be heard exactly when the matcher is settled";

                    const double inputPower = startPower[c][0] + (inSquares / chunk - startPower[c][0]) * p;
                    const double outputPower = startPower[c][1] + (wetSquares / chunk - startPower[c][1]) * p;
                    EXPECT_NEAR (engine->inputPower[c], inputPower, 1e-4 * inputPower) << "channel " << c;
                    EXPECT_NEAR (engine->outputPower[c], outputPower, 1e-4 * outputPower) << "channel " << c;

                    const double ratio = std::clamp (std::sqrt ((inputPower + 1e-8) / (outputPower + 1e-8)), 0.1, 4.0);
                    EXPECT_NEAR (gain, startGain[c] + (ratio - startGain[c]) * k, 1e-4) << "channel " << c;
                    EXPECT_GT (std::abs (gain - startGain[c]), 1e-4f) << "the gain must have moved for the check to mean anything";
                }
            }
}

namespace
{
// Notes picked every 0.35 s, each held 1.4 s, so that the guitar never rests.
Signal playingWithoutRests (int length, float peak, std::uint32_t seed)
{
    Signal x (static_cast<size_t> (length), 0.0f);
    for (int start = 0; start < length; start += samples (0.35))
        addNote (x, start, peak, seed++);
    return x;
}

// Phrases and rests: notes of different levels, rests of 0.5 to 3 s between them.
Signal phrasesWithRests()
{
    Signal x (static_cast<size_t> (samples (12.0)), 0.0f);
    const struct { double at; float peak; } notes[] = { { 0.0, 0.7f }, { 0.4, 0.3f }, { 2.3, 0.15f }, { 5.0, 0.7f }, { 5.3, 0.5f }, { 9.5, 0.2f } };
    std::uint32_t seed = 21u;
    for (const auto& note : notes)
        addNote (x, samples (note.at), note.peak, seed++);
    return x;
}
} // namespace

// The search breeds on the input alone: a pedal whose level matching is thrown about after every
// block breeds exactly the same voices, on phrases with rests, in every mode, on both paths.
TEST (LevelMatching, TheSearchNeverListensToIt)
{
    const auto input = phrasesWithRests();
    for (const auto path : { ProcessingPath::lanes, ProcessingPath::scalar })
        for (int mode = 0; mode < 3; ++mode)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << (path == ProcessingPath::lanes ? ", lanes" : ", scalar"));
            Settings settings;
            settings.mode = mode;
            settings.origin = 0.8f;
            VivivurDezidoriDSP engines[2];
            for (auto& engine : engines)
            {
                engine.setProcessingPath (path);
                engine.prepare (sampleRate, hostBlock);
                dsptest::applySettings (engine, settings);
            }

            std::uint32_t scramble = 1u;
            auto next = [&scramble] { return (scramble = scramble * 1664525u + 1013904223u) >> 8; };
            const Learning learnings[] = { Learning::unsettled, Learning::acquiring, Learning::settled };
            double outputDifference = 0.0;

            for (int start = 0; start + hostBlock <= static_cast<int> (input.size()); start += hostBlock)
            {
                Signal block[2];
                for (int e = 0; e < 2; ++e)
                {
                    const auto out = dsptest::run (engines[e], { Signal (input.begin() + start, input.begin() + start + hostBlock),
                                                                 Signal (input.begin() + start, input.begin() + start + hostBlock) },
                                                   { hostBlock });
                    block[e] = out[0];
                }
                for (int i = 0; i < hostBlock; ++i)
                    outputDifference = std::max (outputDifference, static_cast<double> (std::abs (block[0][static_cast<size_t> (i)] - block[1][static_cast<size_t> (i)])));

                const auto& a = engines[0];
                const auto& b = engines[1];
                ASSERT_EQ (std::memcmp (a.populations, b.populations, sizeof (a.populations)), 0) << "at sample " << start;
                ASSERT_EQ (std::memcmp (a.history, b.history, sizeof (a.history)), 0) << "at sample " << start;
                ASSERT_EQ (a.searchTimer, b.searchTimer);
                ASSERT_EQ (a.lfoTime, b.lfoTime);

                for (int c = 0; c < 2; ++c)
                {
                    auto& engine = engines[1];
                    engine.inputPower[c] = static_cast<float> (next() % 1000) * 1.0e-4f;
                    engine.outputPower[c] = static_cast<float> (next() % 1000) * 1.0e-4f;
                    engine.levelGain[c] = 0.1f + static_cast<float> (next() % 390) * 0.01f;
                    engine.levelLearning[c] = learnings[next() % 3];
                    engine.levelSamplesHeard[c] = static_cast<int> (next() % 20000);
                }
            }
            EXPECT_NE (engines[0].populations[0].rngState, dsptest::seededState (leftSeed)) << "the search must have bred";
            EXPECT_GT (outputDifference, 0.01) << "the level matching must have been thrown about audibly";
        }
}

// Played without a rest, the pedal ends up sounding exactly as it did when its level matching always
// smoothed from its neutral start: once the 0.4 s powers have forgotten how they started, from the
// fourth second on, the output is the same within 1e-5, in every mode, mono and stereo, both paths.
// (When every chunk is heard, a matcher that is settled from the start is that rule.)
TEST (LevelMatching, SteadyPlayingEndsUpWhereItAlwaysDid)
{
    const int length = samples (6.0);
    const auto left = playingWithoutRests (length, 0.5f, 11u);
    const auto right = playingWithoutRests (length, 0.3f, 40u);
    for (int start = 0; start + hostBlock <= length; start += hostBlock)
        for (const auto* channel : { &left, &right })
            ASSERT_GT (meanSquare (*channel, start, start + hostBlock), 1.0e-4) << "a rest at sample " << start;

    for (const auto path : { ProcessingPath::lanes, ProcessingPath::scalar })
        for (const int numChannels : { 1, 2 })
            for (int mode = 0; mode < 3; ++mode)
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << ", " << numChannels << " channel(s)"
                                                 << (path == ProcessingPath::lanes ? ", lanes" : ", scalar"));
                Settings settings;
                settings.mode = mode;
                settings.origin = 0.7f;
                settings.mix = 0.8f;
                std::vector<Signal> outputs[2];
                for (const bool settledFromTheStart : { false, true })
                {
                    VivivurDezidoriDSP engine;
                    engine.setProcessingPath (path);
                    engine.prepare (sampleRate, hostBlock);
                    dsptest::applySettings (engine, settings);
                    if (settledFromTheStart)
                        std::fill (std::begin (engine.levelLearning), std::end (engine.levelLearning), Learning::settled);
                    std::vector<Signal> in { left };
                    if (numChannels == 2)
                        in.push_back (right);
                    outputs[settledFromTheStart ? 1 : 0] = dsptest::run (engine, in, { hostBlock, 100, 333 });
                }

                double early = 0.0, late = 0.0;
                for (int c = 0; c < numChannels; ++c)
                    for (int i = 0; i < length; ++i)
                    {
                        const double difference = std::abs (outputs[0][static_cast<size_t> (c)][static_cast<size_t> (i)]
                                                            - outputs[1][static_cast<size_t> (c)][static_cast<size_t> (i)]);
                        (i < samples (4.0) ? early : late) = std::max (i < samples (4.0) ? early : late, difference);
                    }
                EXPECT_GT (early, 1.0e-3) << "the first note must have come in differently for the check to mean anything";
                EXPECT_LE (late, 1.0e-5);
            }
}

// A note enters at the level it settles at, whatever came before it, in every mode, at a middle and
// the hardest drive, from a quiet and a hot guitar, over digital silence and over a -70 dBFS noise
// floor:
// - no note's attack comes out hotter than the note does once settled (before the level matching
//   learnt only from what it hears, the first note after prepare or a long rest came out up to 11 dB
//   hotter here, and up to 15 dB on other notes);
// - the length of a rest does not matter: notes after 1, 3, 6 and 12 s enter alike;
// - the first note after prepare enters within 2.5 dB of them. It is matched on its own attack,
//   while a note after a rest starts with the gain the last note's sustain left, which a hot pick's
//   attack, driven harder, wants up to 2.5 dB more of.
TEST (LevelMatching, EveryNoteEntersAtTheLevelItSettlesAt)
{
    std::vector<Case> cases;
    for (const float noiseFloor : { 0.0f, 3.16e-4f })
        for (int mode = 0; mode < 3; ++mode)
            for (const float origin : { 0.6f, 1.0f })
            {
                cases.push_back ({ mode, origin, "quiet", 0.15f, noiseFloor });
                cases.push_back ({ mode, origin, "hot", 0.7f, noiseFloor });
            }

    double hottest = -100.0, widestAfterRests = 0.0, widest = 0.0;
    for (const auto& c : cases)
    {
        std::ostringstream name;
        name << "mode " << c.mode << ", origin " << c.origin << ", " << c.level << (c.noiseFloor > 0.0f ? ", noise floor" : ", silence");
        SCOPED_TRACE (name.str());

        const auto entries = entriesOf (c);
        for (size_t channel = 0; channel < entries.size(); ++channel)
        {
            const auto& all = entries[channel];
            SCOPED_TRACE (testing::Message() << "channel " << channel << ": " << describe (all));
            const auto [lowest, highest] = std::minmax_element (all.begin(), all.end());
            const auto [lowestAfterRest, highestAfterRest] = std::minmax_element (all.begin() + 1, all.end());
            hottest = std::max (hottest, *highest);
            widestAfterRests = std::max (widestAfterRests, *highestAfterRest - *lowestAfterRest);
            widest = std::max (widest, *highest - *lowest);

            EXPECT_LE (*highest, 1.0);
            EXPECT_LE (*highestAfterRest - *lowestAfterRest, 1.5);
            EXPECT_LE (*highest - *lowest, 2.5);
            if (channel == 0)
                std::cout << std::left << std::setw (34) << name.str() << "  " << describe (all) << std::endl;
        }
    }
    std::cout << "hottest entry " << hottest << " dB; widest spread after rests " << widestAfterRests
              << " dB; widest spread with the first note " << widest << " dB" << std::endl;
}
