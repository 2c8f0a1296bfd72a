/*
 * Turns the words of a command line into one settings structure or a single line of error text,
 * and builds the help text. Parsing first scans for a help request, then walks the words once from
 * left to right, setting file names aside and handing each option with its value to one function
 * that checks and stores it. What depends on the whole line, such as the number of files or
 * options tied to benchmarking, is judged after the walk, so options and files may come in any
 * order. The first problem found ends the parse, and errors travel as plain strings in which empty
 * means success.
 */
#include "tools/RenderOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace
{
// Ties an option's spelling on the command line to the parameter id stored with its value.
struct KnobOption
{
    const char* option;
    const char* parameterId;
};

// Both the check for known options and the storing of values look knobs up here, so a new row is
// enough to have a knob parsed as a 0..1 number. The help text is written separately.
constexpr std::array<KnobOption, 5> knobOptions { { { "--origin", "origin" },
                                                    { "--variation", "variation" },
                                                    { "--selection", "selection" },
                                                    { "--fitness", "fitness" },
                                                    { "--mix", "mix" } } };

// In the order of the pedal's "Mode" choices.
constexpr std::array<const char*, 3> modeNames { { "finch", "species", "dezidori" } };

std::string quoted (const std::string& text) { return "'" + text + "'"; }

// Works on its own copy, so callers can still quote the user's original spelling in an error.
std::string lowerCase (std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII text.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return text;
}

// The whole text is one number, and a finite one.
template <typename Number>
bool parseWhole (const std::string& text, Number& result)
{
    const auto* first = text.data();
    const auto* last = first + text.size();
    // from_chars ignores the locale and skips no leading spaces or plus sign, so " 1" and "+1"
    // fail. It does accept "inf" and "nan", hence the finite test for floating-point types.
    const auto [end, error] = std::from_chars (first, last, result);
    if constexpr (std::is_floating_point_v<Number>)
        if (! std::isfinite (result))
            return false;
    // Requiring end == last rejects trailing text: "0.5x" stops at the x. By then result already
    // holds 0.5, so a caller must not use it after a false return.
    return ! text.empty() && error == std::errc() && end == last;
}

// Returns a pointer into the constant table, valid for the whole run, or nullptr when the option
// is not a knob.
const KnobOption* findKnob (const std::string& option)
{
    for (const auto& knob : knobOptions)
        if (option == knob.option)
            return &knob;
    return nullptr;
}

// Has to agree with applyOption, which treats a name it doesn't recognise as --block. A name added
// here without a branch there would set the block size.
bool takesValue (const std::string& option)
{
    return findKnob (option) != nullptr || option == "--mode" || option == "--active" || option == "--switch"
        || option == "--block" || option == "--preset" || option == "--trace" || option == "--rate" || option == "--seconds"
        || option == "--steps";
}

// A number from lowest to highest for an option, whose range the error names as rangeText; returns
// the error line, or an empty string.
std::string parseNumberIn (const std::string& option, const std::string& value, double lowest, double highest,
                           const std::string& rangeText, double& result)
{
    // Parsed into a local, so the caller's setting keeps its old value when the text is malformed
    // or out of range.
    double number = 0.0;
    if (! parseWhole (value, number))
        return option + ": " + quoted (value) + " is not a number";
    // Both ends are allowed. NaN would slip through these comparisons, but parseWhole has already
    // refused it.
    if (number < lowest || number > highest)
        return option + ": " + quoted (value) + " is out of range " + rangeText;
    result = number;
    return {};
}

// Applies one option with its value; returns the error line, or an empty string.
std::string applyOption (RenderOptions& options, const std::string& option, const std::string& value)
{
    if (const auto* knob = findKnob (option))
    {
        float number = 0.0f;
        if (! parseWhole (value, number))
            return option + ": " + quoted (value) + " is not a number";
        if (number < 0.0f || number > 1.0f)
            return option + ": " + quoted (value) + " is out of range 0..1";

        // An earlier setting of the same knob is removed before the new one goes to the end:
        // "--mix 0.2 --origin 1 --mix 0.7" leaves origin 1, then mix 0.7.
        auto& knobs = options.knobs;
        knobs.erase (std::remove_if (knobs.begin(), knobs.end(), [knob] (const auto& k) { return k.first == knob->parameterId; }),
                     knobs.end());
        knobs.emplace_back (knob->parameterId, number);
        return {};
    }

    if (option == "--mode")
    {
        const auto name = lowerCase (value);
        for (size_t index = 0; index < modeNames.size(); ++index)
        {
            if (name == modeNames[index])
            {
                // The position in modeNames is the stored value, so "species" gives 1. Reordering
                // that table changes what the index means.
                options.modeIndex = static_cast<int> (index);
                return {};
            }
        }
        return option + ": " + quoted (value) + " is not one of finch, species, dezidori";
    }

    if (option == "--active")
    {
        const auto state = lowerCase (value);
        if (state == "on" || state == "off")
        {
            // Assigning engages the optional, which keeps an explicit "off" distinct from the
            // option not being given.
            options.active = (state == "on");
            return {};
        }
        return option + ": " + quoted (value) + " is not on or off";
    }

    if (option == "--preset" || option == "--trace" || option == "--steps")
    {
        // An empty string in these fields means the option was not given, so "--trace=" is refused
        // rather than silently ignored. The conditional chain below picks which of the three
        // strings is assigned.
        if (value.empty())
            return option + ": " + quoted (value) + " is empty";
        (option == "--preset" ? options.presetName : option == "--trace" ? options.tracePath : options.stepsPath) = value;
        return {};
    }

    // The range in the message is typed by hand, here and for --seconds, so it has to be changed
    // together with the constants it describes.
    if (option == "--rate")
        return parseNumberIn (option, value, lowestBenchRate, highestBenchRate, "8000..384000 Hz", options.sampleRate);

    if (option == "--seconds")
        return parseNumberIn (option, value, 1.0, longestBenchSeconds, "1..3600", options.benchSeconds);

    if (option == "--switch")
    {
        // Collected apart and moved into the options only once the whole list is good. A second
        // --switch therefore replaces the first list instead of extending it.
        std::vector<double> times;
        for (size_t start = 0;;)
        {
            // For "1,2.5" the first pass reads "1" and moves start to 2; the second finds no
            // comma, reads "2.5" and ends. With "1," the second piece is empty and is reported as
            // not a number.
            const auto comma = value.find (',', start);
            const auto text = value.substr (start, comma == std::string::npos ? std::string::npos : comma - start);
            double seconds = 0.0;
            if (! parseWhole (text, seconds))
                return option + ": " + quoted (text) + " is not a number of seconds";
            if (seconds < 0.0)
                return option + ": " + quoted (text) + " is before the start";
            // Strictly increasing: "1,1" is refused as well as "2,1". Zero is allowed as the first
            // time.
            if (! times.empty() && seconds <= times.back())
                return option + ": " + quoted (text) + " does not come after the time before it";
            times.push_back (seconds);

            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        options.switchSeconds = std::move (times);
        return {};
    }

    // --block
    long long size = 0;
    // Reading a long long lets a value too large for int still reach the range check, which makes
    // the later cast to int lossless. "3.5" fails here because ".5" is left unread.
    if (! parseWhole (value, size))
        return option + ": " + quoted (value) + " is not a whole number";
    if (size < 1 || size > maximumRenderBlockSize)
        return option + ": " + quoted (value) + " is out of range 1.." + std::to_string (maximumRenderBlockSize);
    options.blockSize = static_cast<int> (size);
    return {};
}
} // namespace

RenderArguments parseRenderArguments (const std::vector<std::string>& arguments)
{
    // After an error the options may be partly filled in, since those before the bad one were
    // already applied. Check ok() before using them.
    RenderArguments result;
    auto& options = result.options;

    // Help wins over everything else on the line, as with most command-line tools, so that
    // "vivivur-render --mix 2 --help" explains the usage instead of complaining.
    for (const auto& argument : arguments)
    {
        // Words after "--" are file names, so a "--help" there is not a request for help.
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
            return result;
        }
    }

    // Only gathered during the walk; how many there should be depends on whether --bench turns up,
    // possibly later.
    std::vector<std::string> files;
    std::vector<std::string> benchOnly;  // options given that only --bench takes
    bool optionsEnded = false;

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // A lone "-" is a (strange) file name, not an option; "--" lets names start with a dash.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-')
        {
            files.push_back (argument);
            continue;
        }

        // Only the first "--" gets here. A second one is caught by the optionsEnded test above and
        // counts as a file name.
        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        if (argument == "--bench")
        {
            options.bench = true;
            continue;
        }

        auto option = argument;
        std::optional<std::string> value;

        // Only words starting with "--" are split, and at the first equals sign: "--trace=a=b.csv"
        // gives the value "a=b.csv". "--mix=" gives an empty value that is present, so the next
        // word is not taken in its place.
        if (const auto equals = argument.find ('='); argument.rfind ("--", 0) == 0 && equals != std::string::npos)
        {
            option = argument.substr (0, equals);
            value = argument.substr (equals + 1);
        }

        // Plain "--bench" was handled above, so this matches only the form with an equals sign.
        if (option == "--bench")
        {
            result.error = "option '--bench' takes no value";
            return result;
        }

        if (! takesValue (option))
        {
            result.error = "unknown option " + quoted (option);
            return result;
        }

        // Remembered rather than refused at once, because "--rate 44100 --bench" is valid although
        // --bench comes second.
        if (option == "--rate" || option == "--seconds" || option == "--steps")
            benchOnly.push_back (option);

        if (! value)
        {
            // The next word is this option's value unless it is the next option.
            if (i + 1 >= arguments.size() || arguments[i + 1].rfind ("--", 0) == 0)
            {
                result.error = "option " + quoted (option) + " needs a value";
                return result;
            }
            // Advancing i keeps the value from being read again as a file or option. A single dash
            // doesn't stop it, so "--mix -0.5" gets a range error instead of a missing-value one.
            // A value that begins with two dashes needs the equals form.
            value = arguments[++i];
        }

        if (auto error = applyOption (options, option, *value); ! error.empty())
        {
            result.error = std::move (error);
            return result;
        }
    }

    // Each chain reports only the first thing that doesn't fit. The paths are set only when
    // exactly two files were given without --bench; otherwise they stay empty.
    if (options.bench)
    {
        // The benchmark plays its own input and writes nothing.
        if (! files.empty())
            result.error = "--bench plays the demo phrase and writes nothing: unexpected argument " + quoted (files[0]);
        else if (! options.tracePath.empty())
            result.error = "--trace writes a render's voice; --bench renders nothing";
        else if (! options.switchSeconds.empty())
            result.error = "--switch stomps during a render; --bench renders nothing";
    }
    else if (! benchOnly.empty())
        result.error = "option " + quoted (benchOnly[0]) + " is only for --bench";
    else if (files.empty())
        result.error = "missing input and output files";
    else if (files.size() == 1)
        result.error = "missing output file after " + quoted (files[0]);
    else if (files.size() > 2)
        result.error = "unexpected argument " + quoted (files[2]);
    else
    {
        options.inputPath = files[0];
        options.outputPath = files[1];
    }

    return result;
}

// The preset names go at the end, one per line in the order given; an empty list leaves just the
// heading.
std::string renderUsage (const std::vector<std::string>& presetNames)
{
    std::string presets;
    for (const auto& name : presetNames)
        presets += "  " + name + "\n";

    // Adjacent literals are joined by the compiler, and the std::string from to_string makes the
    // plus signs concatenate. Only the block limit comes from its constant; the other ranges and
    // the defaults are plain text to keep in step with the header.
    return "Usage: vivivur-render IN OUT.wav [options]\n"
           "       vivivur-render --bench [--rate HZ] [--block N] [--seconds S] [options]\n"
           "Runs a mono or stereo WAV, AIFF or FLAC file through the Vivivur Dezidori pedal and\n"
           "writes the result as a 32-bit float WAV with the input's sample rate, channels and\n"
           "length (the pedal's latency is not trimmed). On a terminal a progress line shows how\n"
           "far it has come.\n"
           "\n"
           "With --bench it renders nothing: it plays the demo guitar phrase through the pedal as\n"
           "a host would, in blocks of --block samples at --rate, and prints what that costs this\n"
           "machine: the real-time factor (processing time over the audio's duration) and the\n"
           "median and worst block's share of the time a block of audio lasts. A block that takes\n"
           "all of its time or more is a dropout. The worst block is also given in the processor\n"
           "time the pedal itself used, which leaves out moments the system ran something else,\n"
           "and the blocks a search step fell in against the others, with how the steps were\n"
           "scored.\n"
           "\n"
           "Options (anything left out keeps the pedal's own default, or the preset's):\n"
           "  --preset NAME   start from a factory preset (listed below); the options below win\n"
           "  --origin X      drive, and where the search starts, 0..1\n"
           "  --variation X   how far children stray from their parents, 0..1\n"
           "  --selection X   how strongly the fittest are preferred, 0..1\n"
           "  --fitness X     which sound counts as fit, 0..1\n"
           "  --mix X         dry/wet balance, 0..1\n"
           "  --mode M        finch, species or dezidori\n"
           "  --active S      on or off; off passes the audio through, only delayed by the latency\n"
           "  --switch T,...  stomp the footswitch at these times in seconds, in increasing order\n"
           "                  (from the --active state), as a player would during the take\n"
           "  --block N       host block size in samples, 1.."
           + std::to_string (maximumRenderBlockSize)
           + " (default 512)\n"
             "  --trace FILE    also write what the pedal does, block by block, as CSV: the time,\n"
             "                  the footswitch, mode and drive, each channel's voice (waveshaper\n"
             "                  shape and bias, peak filter, shelf, level gain) and the search's\n"
             "                  best fitness and goal\n"
             "  --bench         measure the cost instead of rendering (see above); no files\n"
             "  --rate HZ       the sample rate --bench plays at, 8000..384000 (default 48000)\n"
             "  --seconds S     how long --bench plays, 1..3600 seconds (default 30)\n"
             "  --steps FILE    also write which of --bench's blocks a search step fell in, one\n"
             "                  block index (from 0, after the warm-up) per line\n"
             "  -h, --help      print this help and exit\n"
             "\n"
             "Options may also be written --option=value. On an error nothing is written.\n"
             "\n"
             "Factory presets (upper or lower case alike):\n"
           + presets;
}
