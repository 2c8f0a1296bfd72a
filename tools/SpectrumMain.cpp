// vivivur-spectrum: the long-term spectrum of a WAV file, for the manual's pictures. Prints one line
// per sixth of an octave from 50 Hz to 16 kHz: the band's centre in Hz and its level in dB against
// the whole file's, the channels taken together.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <iostream>
#include <vector>

int main (int argc, char** argv)
{
    // Help that was asked for goes to standard output with exit code 0; a wrong number of
    // arguments prints the same text to standard error with code 2.
    if (argc != 2 || juce::String (argv[1]) == "--help" || juce::String (argv[1]) == "-h")
    {
        (argc == 2 ? std::cout : std::cerr) << "Usage: vivivur-spectrum FILE.wav\n"
                                               "Prints the file's long-term spectrum in sixth-octave bands from 50 Hz to\n"
                                               "16 kHz: each band's centre in Hz and its level in dB against the whole.\n";
        return argc == 2 ? 0 : 2;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // The reader is owned here, and is null when the file cannot be opened or no registered format
    // recognises it.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        std::cerr << "vivivur-spectrum: cannot read '" << file.getFullPathName() << "' as audio" << std::endl;
        return 1;
    }

    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    // Hann-windowed frames overlapping by half, their power spectra summed.
    constexpr int order = 13, size = 1 << order;
    // An order of 13 means frames of 8192 samples, so bins lie about 5.86 Hz apart at 48 kHz. The
    // transform works in place and needs a buffer of twice the frame size; the power array holds
    // bins from 0 Hz up to half the sample rate.
    juce::dsp::FFT fft (order);
    std::vector<float> frame (2 * size);
    std::vector<double> power (size / 2 + 1, 0.0);
    // Only whole frames are used, and a shorter tail is dropped: 12288 samples give two frames,
    // starting at 0 and 4096. The sums need no division by the frame count, since it cancels when
    // a band is divided by the total.
    for (int start = 0; start + size <= audio.getNumSamples(); start += size / 2)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            // The transform left its magnitudes in this buffer, so it is cleared before the next
            // block of samples goes in.
            std::fill (frame.begin(), frame.end(), 0.0f);
            for (int i = 0; i < size; ++i)
                frame[static_cast<size_t> (i)] = audio.getSample (channel, start + i)
                                               * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * static_cast<float> (i) / size));
            fft.performFrequencyOnlyForwardTransform (frame.data());
            // Magnitudes are squared into power, and channels are added as power, so opposite
            // phases do not cancel.
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += static_cast<double> (frame[k]) * frame[k];
        }

    double total = 0.0;
    for (auto p : power)
        total += p;
    // Leaving here also keeps the division by the total below from dividing by zero.
    if (total <= 0.0)
    {
        std::cerr << "vivivur-spectrum: '" << file.getFullPathName() << "' is silent or shorter than one frame" << std::endl;
        return 1;
    }

    // Multiplying by the sixth root of two doubles the centre every six steps: 50, about 56.1, and
    // so on to 100.
    for (double centre = 50.0; centre <= 16000.0; centre *= std::pow (2.0, 1.0 / 6.0))
    {
        double band = 0.0;
        for (size_t k = 1; k < power.size(); ++k)
        {
            const auto frequency = static_cast<double> (k) * reader->sampleRate / size;
            // The band reaches a twelfth of an octave either way, and its upper edge is excluded
            // so that neighbours do not share a bin. Around 50 Hz it runs from about 47.2 to 53.0
            // Hz, which at 48 kHz holds only bin 9, at 52.7 Hz.
            if (frequency >= centre * std::pow (2.0, -1.0 / 12.0) && frequency < centre * std::pow (2.0, 1.0 / 12.0))
                band += power[k];
        }
        // The small added term keeps the logarithm finite: a band with no power prints -120.00.
        std::cout << juce::String (centre, 1) << " " << juce::String (10.0 * std::log10 (band / total + 1.0e-12), 2) << "\n";
    }
    return 0;
}
