// The factory presets as a player meets them: a handful of named sounds across the three modes, each
// setting the whole pedal, and each sounding clearly unlike every other on the demo phrase.

#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"
#include "TestHelpers.h"
#include "tools/GuitarPhrase.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <set>
#include <vector>

using namespace testing_helpers;

TEST (FactoryPresets, EachSetsTheWholePedalToValuesInsideItsRanges)
{
    const auto definition = makePedalDefinition();
    const auto& presets = definition.factoryPresets;
    ASSERT_GE (presets.size(), 8u);
    ASSERT_LE (presets.size(), 12u);

    std::set<juce::String> names, fileNames;
    std::set<int> modes;
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (names.insert (preset.name).second) << "two presets share a name";
        // Names become file names on every system, so nothing a file system refuses.
        EXPECT_TRUE (fileNames.insert (preset.name.toLowerCase()).second) << "names that differ only in case";
        EXPECT_EQ (preset.name, juce::File::createLegalFileName (preset.name));
        EXPECT_EQ (preset.name, preset.name.trim());

        std::set<juce::String> ids;
        for (const auto& [id, value] : preset.rawValues)
        {
            ids.insert (id);
            PedalPluginProcessor processor (definition);
            auto& parameter = parameterWithId (processor, id);
            EXPECT_TRUE (parameter.getNormalisableRange().getRange().contains (value) || exactlyEqual (value, parameter.getNormalisableRange().end))
                << id << " = " << value;
        }
        EXPECT_EQ (ids.size(), definition.parameters.size()) << "a preset sets every parameter, so it sounds the same whatever came before";

        PedalPluginProcessor processor (definition);
        setRawValue (processor, "active", 0.0f);
        ASSERT_TRUE (processor.applyPreset (preset));
        EXPECT_EQ (rawValue (processor, "active"), 1.0f) << "a preset is a sound: it switches the pedal on";
        modes.insert (juce::roundToInt (rawValue (processor, "mode")));
    }
    EXPECT_EQ (modes, (std::set<int> { 0, 1, 2 })) << "the presets show every mode";
}

namespace
{
// What a listener tells two takes apart by, measured over the whole take: the balance of the
// spectrum in third-octave bands from 100 Hz to 10 kHz (each band's level against the take's
// total), the overall level, how peaky it is, and how wide (side against mid).
struct TakeMeasures
{
    std::vector<double> bandsDb;
    double levelDb = 0.0, crestDb = 0.0, widthDb = 0.0, dynamicsDb = 0.0;
};

TakeMeasures measureTake (const juce::AudioBuffer<float>& take, double sampleRate)
{
    constexpr int order = 13, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> window (size), frame (2 * size);
    for (int i = 0; i < size; ++i)
        window[static_cast<size_t> (i)] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * static_cast<float> (i) / size);

    std::vector<double> power (size / 2 + 1, 0.0);
    double sum = 0.0, sideSum = 0.0, peak = 0.0;
    const auto n = take.getNumSamples();
    for (int i = 0; i < n; ++i)
    {
        const double mid = 0.5 * (take.getSample (0, i) + take.getSample (1, i));
        const double side = 0.5 * (take.getSample (0, i) - take.getSample (1, i));
        sum += mid * mid;
        sideSum += side * side;
        peak = std::max ({ peak, std::abs ((double) take.getSample (0, i)), std::abs ((double) take.getSample (1, i)) });
    }
    for (int start = 0; start + size <= n; start += size / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            frame[static_cast<size_t> (i)] = 0.5f * (take.getSample (0, start + i) + take.getSample (1, start + i)) * window[static_cast<size_t> (i)];
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += static_cast<double> (frame[k]) * frame[k];
    }

    TakeMeasures m;
    double total = 0.0;
    for (auto p : power)
        total += p;
    for (double centre = 100.0; centre <= 10000.0 * 1.01; centre *= std::pow (2.0, 1.0 / 3.0))
    {
        double band = 0.0;
        for (size_t k = 1; k < power.size(); ++k)
        {
            const auto f = static_cast<double> (k) * sampleRate / size;
            if (f >= centre * std::pow (2.0, -1.0 / 6.0) && f < centre * std::pow (2.0, 1.0 / 6.0))
                band += power[k];
        }
        m.bandsDb.push_back (10.0 * std::log10 ((band + 1.0e-20) / total));
    }
    const auto rms = std::sqrt (sum / n);
    m.levelDb = 20.0 * std::log10 (rms);
    m.crestDb = 20.0 * std::log10 (peak / rms);
    m.widthDb = 10.0 * std::log10 ((sideSum + 1.0e-20) / sum);

    // How much the level moves from one 50 ms stretch to the next audible one: drive squeezes it.
    const int stretch = static_cast<int> (0.05 * sampleRate);
    std::vector<double> levels;
    for (int start = 0; start + stretch <= n; start += stretch)
    {
        double energy = 0.0;
        for (int i = start; i < start + stretch; ++i)
            energy += 0.5 * (take.getSample (0, i) * take.getSample (0, i) + take.getSample (1, i) * take.getSample (1, i));
        const auto db = 10.0 * std::log10 (energy / stretch + 1.0e-20);
        if (db > m.levelDb - 30.0)
            levels.push_back (db);
    }
    double mean = 0.0, spread = 0.0;
    for (auto db : levels)
        mean += db / static_cast<double> (levels.size());
    for (auto db : levels)
        spread += (db - mean) * (db - mean) / static_cast<double> (levels.size());
    m.dynamicsDb = std::sqrt (spread);
    return m;
}

// The largest of: the root-mean-square difference of the band balances, and the differences of
// level, crest, dynamics and width, all in dB. Broad changes of a spectrum's balance are heard from
// about half a dB to a dB; 1.5 dB in any of these is plainly audible.
double difference (const TakeMeasures& a, const TakeMeasures& b)
{
    double squares = 0.0;
    for (size_t i = 0; i < a.bandsDb.size(); ++i)
        squares += (a.bandsDb[i] - b.bandsDb[i]) * (a.bandsDb[i] - b.bandsDb[i]);
    const auto spectral = std::sqrt (squares / static_cast<double> (a.bandsDb.size()));
    // Width only where there is any: two takes far below audible width differ by nothing one hears.
    const auto width = std::max (a.widthDb, b.widthDb) > -40.0 ? std::abs (a.widthDb - b.widthDb) : 0.0;
    return std::max ({ spectral, std::abs (a.levelDb - b.levelDb), std::abs (a.crestDb - b.crestDb), width,
                       std::abs (a.dynamicsDb - b.dynamicsDb) });
}
} // namespace

// Each preset played on the demo phrase by a freshly loaded pedal, as a player auditions them. No two
// are near-duplicates: for every pair, the spectral balance differs by 1.5 dB RMS across the bands,
// or the level, the crest, the dynamics or the stereo width differs by 1.5 dB. (The level matching
// brings every preset to about the loudness of the input, so the balance and the dynamics carry most
// of the difference.)
TEST (FactoryPresets, NoTwoSoundAlikeOnTheDemoPhrase)
{
    constexpr double sampleRate = 44100.0;
    const auto phrase = synthesiseGuitarPhrase (sampleRate);
    const auto definition = makePedalDefinition();

    std::vector<TakeMeasures> takes;
    for (const auto& preset : definition.factoryPresets)
    {
        PedalPluginProcessor pedal (definition);
        ASSERT_TRUE (pedal.applyPreset (preset));
        pedal.prepareToPlay (sampleRate, 512);
        auto take = phrase;
        juce::MidiBuffer midi;
        for (int start = 0; start < take.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (take.getArrayOfWritePointers(), 2, start, std::min (512, take.getNumSamples() - start));
            pedal.processBlock (block, midi);
        }
        takes.push_back (measureTake (take, sampleRate));
    }

    const auto& presets = definition.factoryPresets;
    double closest = 1.0e9;
    for (size_t a = 0; a < takes.size(); ++a)
    {
        std::cout << std::setw (16) << presets[a].name << std::fixed << std::setprecision (1) << "  level " << takes[a].levelDb
                  << "  crest " << takes[a].crestDb << "  width " << takes[a].widthDb
                  << "  dynamics " << takes[a].dynamicsDb << "  |";
        for (size_t b = 0; b < takes.size(); ++b)
            std::cout << std::setw (5) << difference (takes[a], takes[b]);
        std::cout << std::endl;

        for (size_t b = a + 1; b < takes.size(); ++b)
        {
            const auto d = difference (takes[a], takes[b]);
            closest = std::min (closest, d);
            EXPECT_GE (d, 1.5) << presets[a].name << " and " << presets[b].name << " sound alike";
        }
    }
    std::cout << "closest pair of presets: " << closest << " dB apart" << std::endl;
}

