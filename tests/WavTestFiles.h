/*
 * Writes float buffers to audio files and reads WAV files back with their format details,
 * reporting write errors as test failures and read errors through a flag.
 */
#pragma once

// Writing and reading the audio files that the render tool's tests feed it and get back.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>

namespace testing_helpers
{
// A failed ASSERT ends only this helper, so the calling test runs on unless it checks for fatal
// failures.
inline void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                        double sampleRate, int bitsPerSample)
{
    // JUCE's file output stream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr) << format.getFormatName() << " " << bitsPerSample << " bits";
    // The writer owns the stream once it exists. Releasing earlier would leak the stream if no
    // writer were made; not releasing would delete it twice.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    juce::WavAudioFormat wav;
    writeAudio (wav, file, buffer, sampleRate, bitsPerSample);
}

struct WavContents
{
    // While this is false, the other fields hold only their defaults.
    bool valid = false;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> samples;
};

inline WavContents readWav (const juce::File& file)
{
    WavContents contents;
    // JUCE's reader does not check its stream, so a file that cannot be opened stops here.
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return contents;

    juce::WavAudioFormat wav;
    // Passing true makes JUCE delete the stream if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return contents;

    contents.valid = true;
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    contents.isFloat = reader->usesFloatingPointData;
    contents.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&contents.samples, 0, contents.samples.getNumSamples(), 0, true, true);
    return contents;
}
} // namespace testing_helpers
