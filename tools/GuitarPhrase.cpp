#include "tools/GuitarPhrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// Deterministic noise for the pick excitation and the small timing differences between takes.
struct NoiseSource
{
    std::uint32_t state;

    float next() noexcept  // -1 .. 1
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float> (state & 0xffffffu) * (2.0f / 16777216.0f) - 1.0f;
    }
};

double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// One plucked string (Karplus-Strong): a delay line one period long, fed back through a two-point
// average (the string losing its highs), a loss gain (the string losing energy) and an all-pass
// that supplies the fraction of a sample the integer line cannot, so the notes are in tune.
class PluckedString
{
public:
    PluckedString (double sampleRate, double noteFrequency, float ringSeconds, float brightness, float velocity, NoiseSource& noise)
        : frequency (noteFrequency)
    {
        // Loop delay = line + 0.5 (the average) + d (the all-pass); d stays in 0.1 .. 1.1 where
        // the all-pass is well behaved.
        const auto period = sampleRate / noteFrequency;
        const auto lineLength = std::max (2, static_cast<int> (std::floor (period - 0.5 - 0.1)));
        const auto fraction = period - 0.5 - lineLength;
        allpassCoefficient = static_cast<float> ((1.0 - fraction) / (1.0 + fraction));

        setRing (ringSeconds);

        // The pick: a burst of noise, darkened by how soft the pick is, with its mean removed so
        // the string does not carry an offset, and combed at the picking point along the string.
        line.resize (static_cast<size_t> (lineLength));
        float smoothed = 0.0f;
        for (auto& sample : line)
        {
            smoothed += (noise.next() - smoothed) * brightness;
            sample = smoothed;
        }

        const auto pickPoint = std::max (1, static_cast<int> (std::lround (0.16 * lineLength)));
        std::vector<float> combed (line.size());
        for (size_t i = 0; i < line.size(); ++i)
            combed[i] = line[i] - (i >= static_cast<size_t> (pickPoint) ? line[i - static_cast<size_t> (pickPoint)] : 0.0f);

        float mean = 0.0f;
        for (auto sample : combed)
            mean += sample;
        mean /= static_cast<float> (combed.size());

        float peak = 1.0e-6f;
        for (auto& sample : combed)
        {
            sample -= mean;
            peak = std::max (peak, std::abs (sample));
        }

        for (size_t i = 0; i < line.size(); ++i)
            line[i] = combed[i] * (velocity / peak);
    }

    // The energy left after ringSeconds is -60 dB, which sets the loss per trip round the loop.
    void setRing (float ringSeconds)
    {
        const auto tripsPerSecond = frequency;
        loopGain = static_cast<float> (std::pow (0.001, 1.0 / (tripsPerSecond * ringSeconds)));
    }

    float next() noexcept
    {
        const auto out = line[position];
        const auto averaged = 0.5f * (out + previous);
        previous = out;

        const auto x = averaged * loopGain;
        const auto y = allpassCoefficient * x + allpassIn - allpassCoefficient * allpassOut;
        allpassIn = x;
        allpassOut = y;

        line[position] = y;
        if (++position == line.size())
            position = 0;
        return out;
    }

private:
    double frequency;
    std::vector<float> line;
    size_t position = 0;
    float previous = 0.0f;
    float loopGain = 0.0f;
    float allpassCoefficient = 0.0f;
    float allpassIn = 0.0f;
    float allpassOut = 0.0f;
};

// Adds the string from onset until 0.4 s after its release (or the end of out).
void playString (PluckedString& string, float* out, int onset, int release, int totalSamples, double sampleRate)
{
    const auto end = std::min (totalSamples, release + static_cast<int> (0.4 * sampleRate));
    bool released = false;

    for (int i = onset; i < end; ++i)
    {
        // Lifting the fretting finger stops the string quickly but not with a click.
        if (! released && i >= release)
        {
            string.setRing (0.09f);
            released = true;
        }
        out[i] += string.next();
    }
}

struct Strike
{
    double startEighths;
    double lengthEighths;
    std::vector<int> notes;  // MIDI note numbers, lowest string first
    bool palmMuted;
};

std::vector<int> powerChord (int root) { return { root, root + 7, root + 12 }; }

// E minor, eighth notes at 120 bpm: chug, chug, chord, in the manner of a rock rhythm part.
std::vector<Strike> riff()
{
    constexpr int E2 = 40, G2 = 43, A2 = 45, B2 = 47, C3 = 48, D3 = 50, E3 = 52, G3 = 55, A3 = 57;

    return {
        // bar 1
        { 0, 1, powerChord (E2), true }, { 1, 1, powerChord (E2), true }, { 2, 2, powerChord (G2), false },
        { 4, 1, powerChord (E2), true }, { 5, 1, powerChord (E2), true }, { 6, 2, powerChord (A2), false },
        // bar 2: chugs, then a single-note line
        { 8, 1, powerChord (E2), true }, { 9, 1, powerChord (E2), true },
        { 10, 1, { D3 }, false }, { 11, 1, { E3 }, false }, { 12, 1, { G3 }, false },
        { 13, 1, { E3 }, false }, { 14, 1, { D3 }, false }, { 15, 1, { B2 }, false },
        // bar 3
        { 16, 1, powerChord (E2), true }, { 17, 1, powerChord (E2), true }, { 18, 2, powerChord (C3), false },
        { 20, 1, powerChord (E2), true }, { 21, 1, powerChord (E2), true }, { 22, 2, powerChord (D3), false },
        // bar 4: two chords and a last E that rings to the end
        { 24, 1.5, powerChord (B2), false }, { 25.5, 0.5, { A3 }, false }, { 26, 2, powerChord (A2), false },
        { 28, 4, powerChord (E2), false },
    };
}

// One take of the riff. Two takes with different noise, timing and a few cents of tuning
// difference give the natural width of a double-tracked guitar.
void renderTake (juce::AudioBuffer<float>& buffer, int channel, double sampleRate, std::uint32_t seed, double detuneCents)
{
    NoiseSource noise { seed };
    const auto eighthSeconds = 60.0 / GuitarPhrase::tempoBpm / 2.0;
    const auto totalSamples = buffer.getNumSamples();
    auto* out = buffer.getWritePointer (channel);

    for (const auto& strike : riff())
    {
        // A player is never exactly on the grid: up to 4 ms either way, per strike.
        const auto humanise = 0.004 * static_cast<double> (noise.next());
        const auto strumStep = strike.notes.size() > 1 ? 0.007 : 0.0;  // downstroke, low string first

        for (size_t stringIndex = 0; stringIndex < strike.notes.size(); ++stringIndex)
        {
            const auto onsetSeconds = std::max (0.0, strike.startEighths * eighthSeconds + humanise + strumStep * static_cast<double> (stringIndex));
            const auto releaseSeconds = (strike.startEighths + strike.lengthEighths) * eighthSeconds;
            const auto frequency = midiToHz (strike.notes[stringIndex]) * std::pow (2.0, detuneCents / 1200.0);

            // Palm mutes are dark, short and a little softer; open notes ring and are picked harder.
            const auto ring = strike.palmMuted ? 1.0f : 2.8f;
            const auto brightness = strike.palmMuted ? 0.06f : 0.15f;
            const auto velocity = (strike.palmMuted ? 0.65f : 0.9f) * (1.0f + 0.08f * noise.next());

            PluckedString string (sampleRate, frequency, ring, brightness, velocity, noise);

            const auto onset = static_cast<int> (std::lround (onsetSeconds * sampleRate));
            const auto release = static_cast<int> (std::lround (releaseSeconds * sampleRate));
            playString (string, out, onset, release, totalSamples, sampleRate);
        }
    }
}
} // namespace

juce::AudioBuffer<float> synthesiseGuitarPhrase (double sampleRate)
{
    const auto numSamples = static_cast<int> (std::lround (GuitarPhrase::durationSeconds() * sampleRate));
    juce::AudioBuffer<float> takes (2, numSamples);
    takes.clear();

    renderTake (takes, 0, sampleRate, 0x2545f491u, -3.0);
    renderTake (takes, 1, sampleRate, 0x9e3779b9u, 3.0);

    // Each take leans to its side but is heard a little on the other, like two panned mics.
    juce::AudioBuffer<float> phrase (2, numSamples);
    const auto* left = takes.getReadPointer (0);
    const auto* right = takes.getReadPointer (1);
    auto* outLeft = phrase.getWritePointer (0);
    auto* outRight = phrase.getWritePointer (1);
    for (int i = 0; i < numSamples; ++i)
    {
        outLeft[i] = left[i] + 0.3f * right[i];
        outRight[i] = right[i] + 0.3f * left[i];
    }

    const auto peak = phrase.getMagnitude (0, numSamples);
    if (peak > 0.0f)
        phrase.applyGain (GuitarPhrase::peakLevel / peak);

    return phrase;
}

std::vector<float> synthesisePluckedNote (double sampleRate, int midiNote, double holdSeconds, float ringSeconds, float peak,
                                          std::uint32_t seed)
{
    NoiseSource noise { seed == 0 ? 1u : seed };  // the generator never leaves zero
    PluckedString string (sampleRate, midiToHz (midiNote), ringSeconds, 0.15f, 1.0f, noise);

    const auto release = static_cast<int> (std::lround (holdSeconds * sampleRate));
    const auto length = release + static_cast<int> (0.4 * sampleRate);
    std::vector<float> note (static_cast<size_t> (length), 0.0f);
    playString (string, note.data(), 0, release, length, sampleRate);

    float loudest = 0.0f;
    for (const auto sample : note)
        loudest = std::max (loudest, std::abs (sample));
    if (loudest > 0.0f)
        for (auto& sample : note)
            sample *= peak / loudest;
    return note;
}
