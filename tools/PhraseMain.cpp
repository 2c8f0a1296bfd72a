// vivivur-phrase: writes the demo's guitar phrase as a stereo 24-bit WAV, so the pedal can be
// heard on something musical without a recording at hand.

#include "tools/GuitarPhrase.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <charconv>
#include <iostream>
#include <memory>
#include <string>

namespace
{
constexpr const char* programName = "vivivur-phrase";

void printUsage()
{
    std::cout << "Usage: vivivur-phrase OUT.wav [--rate HZ]\n"
                 "Writes four bars of a plucked-string guitar riff (about "
              << juce::String (GuitarPhrase::durationSeconds(), 1)
              << " s, stereo, 24-bit, peak -6 dBFS) to OUT.wav.\n"
                 "  --rate HZ    sample rate, 8000..192000 (default 44100)\n"
                 "  -h, --help   print this help and exit\n";
}

// Hands the code back so that main can report and return in one statement: 2 for bad arguments, 1
// when the file cannot be written.
int fail (const std::string& message, int code)
{
    std::cerr << programName << ": " << message << std::endl;
    return code;
}
} // namespace

int main (int argc, char** argv)
{
    std::string outputPath;
    int sampleRate = 44100;

    // Arguments are judged from left to right, so --help wins over a mistake after it but not over
    // one before it. If --rate is repeated, the last value counts.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument == "--help" || argument == "-h")
        {
            printUsage();
            return 0;
        }

        if (argument == "--rate")
        {
            if (i + 1 >= argc)
                return fail ("option '--rate' needs a value (try --help)", 2);

            const std::string value = argv[++i];
            // from_chars stops at the first character that does not fit, so "48k" parses as 48
            // with end at the k. Comparing end with the end of the text is what refuses it; a
            // number too large for an int is refused through error.
            const auto [end, error] = std::from_chars (value.data(), value.data() + value.size(), sampleRate);
            if (value.empty() || error != std::errc() || end != value.data() + value.size())
                return fail ("--rate: '" + value + "' is not a whole number (try --help)", 2);
            if (sampleRate < 8000 || sampleRate > 192000)
                return fail ("--rate: '" + value + "' is out of range 8000..192000 (try --help)", 2);
            continue;
        }

        // A lone "-" is taken as a file name. A name that starts with a dash has to be given with
        // a path, as in ./-take.wav.
        if (argument.size() > 1 && argument[0] == '-')
            return fail ("unknown option '" + argument + "' (try --help)", 2);

        if (! outputPath.empty())
            return fail ("unexpected argument '" + argument + "' (try --help)", 2);

        outputPath = argument;
    }

    // An empty argument also ends up here, since it leaves outputPath empty.
    if (outputPath.empty())
        return fail ("missing output file (try --help)", 2);

    const auto phrase = synthesiseGuitarPhrase (sampleRate);

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (outputPath));
    const auto targetName = "'" + target.getFullPathName().toStdString() + "'";

    // Written beside the target and renamed at the end, so a failure leaves nothing half-written.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // This block closes the writer, and the stream with it, before the rename below. The
        // writer completes the WAV header when it is destroyed, so renaming earlier could put an
        // unfinished file in place.
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return fail ("cannot write " + targetName, 1);

        juce::WavAudioFormat wav;
        // The writer takes over the stream only if it is created, so the unique_ptr keeps it until
        // the null check has passed. Without the release() after that, the stream would be deleted
        // twice.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write " + targetName, 1);
        stream.release();  // now owned by the writer

        if (! writer->writeFromAudioSampleBuffer (phrase, 0, phrase.getNumSamples()))
            return fail ("cannot write " + targetName + " (disk full?)", 1);
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot replace " + targetName, 1);

    return 0;
}
