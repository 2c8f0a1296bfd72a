#pragma once

// A small, fixed render of the pedal kept in the test data, so that changes meant to leave the sound
// alone can be checked against what the pedal played before them. The input is made here from
// additions and multiplications only (no library maths), so it is the same on every machine; the
// render goes through the plug-in's processor in every mode, mono and stereo.
//
// What is stored, per case and channel: a 64-bit FNV-1a hash of the bits of every output sample, and
// every seventh output sample (seven shares no factor with the block sizes, so no block edge is
// always skipped). The hash makes the bit-exact comparison cover the whole render while the file
// stays small; the stored samples allow a comparison within a tolerance and say where a render
// first departs.

#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurDezidoriDSP.h"
#include "pedal/VivivurPedal.h"
#include "TestHelpers.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace reference_render
{
constexpr double sampleRate = 22050.0;
constexpr int preparedBlockSize = 256;
constexpr int length = 11025;  // half a second: every mode runs at least one search step
constexpr int storedStride = 7;

inline juce::File dataFile()
{
    return juce::File (VIVIVUR_SOURCE_DIR).getChildFile ("tests/data/reference-render.bin");
}

struct Case
{
    const char* name;
    int mode;
    int numChannels;
    std::vector<int> hostBlocks;  // cycled
};

// Mono in plain prepared-size blocks; stereo in blocks that cut chunks at odd places.
inline const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        { "finch mono", 0, 1, { 256 } },
        { "species mono", 1, 1, { 256 } },
        { "dezidori mono", 2, 1, { 256 } },
        { "finch stereo", 0, 2, { 100, 333, 1, 256, 57 } },
        { "species stereo", 1, 2, { 100, 333, 1, 256, 57 } },
        { "dezidori stereo", 2, 2, { 100, 333, 1, 256, 57 } },
    };
    return all;
}

//==============================================================================
// Plucked strings: a noise burst in a delay line one period long, fed back through a two-point
// average and a loss. Four notes per channel, the third one hot (peaks near 4, +12 dBFS), plus a
// little noise throughout; the right channel plays slightly different periods from another burst.
inline std::vector<float> pluckedLine (std::uint32_t seed, const int (&periods)[4])
{
    std::uint32_t state = seed;
    auto noise = [&state]  // -1 .. 1, exact in single precision
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (static_cast<std::int32_t> (state >> 8) - 8388608) * (1.0f / 8388608.0f);
    };

    std::vector<float> out (static_cast<size_t> (length), 0.0f);
    const int noteLength = length / 4;

    for (int note = 0; note < 4; ++note)
    {
        const int period = periods[note];
        const float velocity = note == 2 ? 4.0f : 0.5f;
        std::vector<float> line (static_cast<size_t> (period));
        for (auto& sample : line)
            sample = noise() * velocity;

        int position = 0;
        for (int i = note * noteLength; i < (note + 1) * noteLength; ++i)
        {
            const int next = position + 1 == period ? 0 : position + 1;
            const float sample = line[static_cast<size_t> (position)];
            line[static_cast<size_t> (position)] = (sample + line[static_cast<size_t> (next)]) * 0.5f * 0.996f;
            position = next;
            out[static_cast<size_t> (i)] = sample + noise() * 0.01f;
        }
    }

    return out;
}

inline const std::vector<std::vector<float>>& input()
{
    static const std::vector<std::vector<float>> channels = {
        pluckedLine (2024u, { 268, 200, 150, 112 }),
        pluckedLine (1717u, { 270, 202, 151, 113 }),
    };
    return channels;
}

//==============================================================================
struct Render
{
    std::vector<std::vector<float>> channels;
    std::uint32_t searchState = 0;  // the generator state of population 0 afterwards: moves with every search step
};

// Renders one case through a freshly prepared processor. This is the single place that decides how
// the reference is played. The reference itself is the scalar path's.
inline Render render (const Case& c, ProcessingPath path = ProcessingPath::scalar)
{
    using namespace testing_helpers;

    // The processor calls its factory once, in its constructor, so the pointer stays good.
    auto definition = makePedalDefinition();
    VivivurDezidoriDSP* engine = nullptr;
    definition.createDsp = [&engine, path]
    {
        auto created = std::make_unique<VivivurDezidoriDSP>();
        created->setProcessingPath (path);
        engine = created.get();
        return std::unique_ptr<PedalDSP> (std::move (created));
    };

    PedalPluginProcessor processor (std::move (definition));
    if (! useChannels (processor, c.numChannels))
        return {};

    setRawValue (processor, "origin", 0.62f);
    setRawValue (processor, "variation", 0.4f);
    setRawValue (processor, "selection", 0.7f);
    setRawValue (processor, "fitness", 0.3f);
    setRawValue (processor, "mix", 0.8f);
    setRawValue (processor, "mode", static_cast<float> (c.mode));

    processor.setRateAndBufferSizeDetails (sampleRate, preparedBlockSize);
    processor.prepareToPlay (sampleRate, preparedBlockSize);

    Render result;
    auto& out = result.channels;
    out.assign (input().begin(), input().begin() + c.numChannels);
    juce::MidiBuffer midi;
    size_t blockIndex = 0;

    for (int start = 0; start < length;)
    {
        const int n = std::min (c.hostBlocks[blockIndex++ % c.hostBlocks.size()], length - start);
        juce::AudioBuffer<float> buffer (c.numChannels, n);
        for (int channel = 0; channel < c.numChannels; ++channel)
            buffer.copyFrom (channel, 0, out[static_cast<size_t> (channel)].data() + start, n);

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < c.numChannels; ++channel)
            std::memcpy (out[static_cast<size_t> (channel)].data() + start, buffer.getReadPointer (channel),
                         sizeof (float) * static_cast<size_t> (n));
        start += n;
    }

    result.searchState = engine->populations[0].rngState;
    return result;
}

//==============================================================================
struct StoredChannel
{
    std::uint64_t hash = 0;
    std::vector<float> samples;  // every storedStride-th sample, from the first
};

inline std::uint64_t hashOfBits (const std::vector<float>& samples)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const float sample : samples)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &sample, sizeof bits);
        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

inline StoredChannel summarise (const std::vector<float>& samples)
{
    StoredChannel stored;
    stored.hash = hashOfBits (samples);
    for (size_t i = 0; i < samples.size(); i += storedStride)
        stored.samples.push_back (samples[i]);
    return stored;
}

constexpr int fileMagic = 0x52524456;  // "VDRR"

// Cases in table order, channels in order within each case; all numbers little-endian.
inline juce::MemoryBlock encode (const std::vector<std::vector<StoredChannel>>& renders)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (fileMagic);
    out.writeInt (static_cast<int> (renders.size()));
    for (const auto& channels : renders)
    {
        out.writeInt (static_cast<int> (channels.size()));
        for (const auto& channel : channels)
        {
            out.writeInt64 (static_cast<juce::int64> (channel.hash));
            out.writeInt (static_cast<int> (channel.samples.size()));
            for (const float sample : channel.samples)
                out.writeFloat (sample);
        }
    }
    out.flush();
    return block;
}

// Empty when the data is not a reference file.
inline std::vector<std::vector<StoredChannel>> decode (const juce::MemoryBlock& block)
{
    juce::MemoryInputStream in (block, false);
    if (in.readInt() != fileMagic)
        return {};

    std::vector<std::vector<StoredChannel>> renders (static_cast<size_t> (juce::jlimit (0, 64, in.readInt())));
    for (auto& channels : renders)
    {
        channels.resize (static_cast<size_t> (juce::jlimit (0, 2, in.readInt())));
        for (auto& channel : channels)
        {
            channel.hash = static_cast<std::uint64_t> (in.readInt64());
            channel.samples.resize (static_cast<size_t> (juce::jlimit (0, length, in.readInt())));
            for (auto& sample : channel.samples)
                sample = in.readFloat();
        }
    }

    if (in.isExhausted() && in.getPosition() == static_cast<juce::int64> (block.getSize()))
        return renders;
    return {};
}

// Bit for bit when tolerance is 0 (the hash then covers every sample, not only the stored ones);
// otherwise every stored sample within the tolerance. Names the first departure.
inline std::string compare (const std::vector<float>& rendered, const StoredChannel& stored, float tolerance)
{
    const auto summary = summarise (rendered);
    if (summary.samples.size() != stored.samples.size())
        return "the render has " + std::to_string (rendered.size()) + " samples, the reference another length";

    for (size_t i = 0; i < stored.samples.size(); ++i)
    {
        const float a = summary.samples[i], b = stored.samples[i];
        const bool same = tolerance > 0.0f ? std::abs (a - b) <= tolerance
                                           : std::memcmp (&a, &b, sizeof (float)) == 0;
        if (! same)
        {
            std::ostringstream message;
            message.precision (9);
            message << "sample " << i * storedStride << " is " << a << ", the reference has " << b;
            return message.str();
        }
    }

    if (tolerance > 0.0f || summary.hash == stored.hash)
        return {};
    return "the stored samples agree but some sample between them differs in its bits";
}
} // namespace reference_render
