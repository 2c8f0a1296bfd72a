// The standalone pedal as a musician starts it: a program of its own on the (virtual) display,
// looked at from outside through the X server, with no sound card, with ALSA, and with a JACK
// server running.

#include "ChildProgram.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "XDisplay.h"  // after the test framework, whose names Xlib's macros (None, Bool) would replace

#include <X11/Xatom.h>

#include <functional>
#include <limits>
#include <optional>

using namespace testing_helpers;
using namespace x_display;

namespace
{
const char* const windowTitle = "Vivivur Dezidori";

// Generous: the program starts in a second on an idle machine, but tests share a busy one.
constexpr int startTimeoutMs = 60000;
// A clean quit takes well under a second; this only tells a hang from a slow machine.
constexpr int quitTimeoutMs = 10000;

std::optional<long> windowProcessId (::Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                            &format, &count, &remaining, &data)
            == Success
        && data != nullptr && count == 1)
        pid = *reinterpret_cast<long*> (data);

    if (data != nullptr)
        XFree (data);
    return pid;
}

struct WindowSearch
{
    std::optional<Window> pedal;
    int vanished = 0;  // windows that were listed but gone by the time they were asked about
};

// The program's visible top-level window with the pedal's title, if it has one yet. Other programs'
// windows come and go meanwhile; one that closes under the search is passed over. afterListing runs
// between listing the windows and asking about them.
WindowSearch findPedalWindow (::Display* display, pid_t pid, const std::function<void()>& afterListing = {})
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    WindowSearch search;

    XErrorTrap trap (display);
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return search;
    if (afterListing)
        afterListing();

    for (unsigned int i = 0; i < count && ! search.pedal; ++i)
    {
        // JUCE names its windows in UTF-8, which XFetchName does not return.
        XWindowAttributes attributes {};
        XTextProperty name {};
        if (XGetWindowAttributes (display, children[i], &attributes) == 0)
            ++search.vanished;
        else if (attributes.map_state == IsViewable && XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            const auto title = juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), static_cast<int> (name.nitems));
            if (title == windowTitle && windowProcessId (display, children[i]) == static_cast<long> (pid))
                search.pedal = children[i];
        }
        if (name.value != nullptr)
            XFree (name.value);
    }

    if (children != nullptr)
        XFree (children);
    return search;
}

// The editor as the plug-in draws it in a host at its default size: what the standalone window
// must show somewhere inside its frame.
juce::Image referenceEditor()
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor = nullptr;
    return picture.convertedToFormat (juce::Image::RGB);
}

class StandalonePedal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vivivur-standalone-home", "", false);
        ASSERT_TRUE (home.createDirectory());

        // alsa-lib reads only this file: empty, there is no ALSA device at all, as on a machine
        // without a sound card; with a null device, ALSA has one that plays into nothing.
        noSoundCard = home.getChildFile ("no-sound-card.conf");
        ASSERT_TRUE (noSoundCard.replaceWithText (""));
        // The null device passes what is played through a file, so the test can see it arrive.
        silentAlsa = home.getChildFile ("silent-alsa.conf");
        playedThroughAlsa = home.getChildFile ("played-through-alsa.raw");
        ASSERT_TRUE (silentAlsa.replaceWithText ("pcm.!default { type file slave { pcm { type null } } file \""
                                                 + playedThroughAlsa.getFullPathName() + "\" format raw }\n"));

        ASSERT_NE (x.display, nullptr) << "no display: run the tests under xvfb-run";

        // A desktop's window manager defines the atoms of its close request; JUCE only looks them
        // up, so on a bare virtual display they must exist before the pedal starts.
        XInternAtom (x.display, "WM_PROTOCOLS", False);
        XInternAtom (x.display, "WM_DELETE_WINDOW", False);
        XSync (x.display, False);
    }

    void TearDown() override { home.deleteRecursively(); }

    // A fresh home (no saved settings), the given ALSA configuration, and JACK pointed at the
    // given server name.
    ChildProgram::Environment environment (const juce::File& alsaConfiguration, const juce::String& jackServer) const
    {
        return { { "HOME", home.getFullPathName().toStdString() },
                 { "ALSA_CONFIG_PATH", alsaConfiguration.getFullPathName().toStdString() },
                 { "JACK_DEFAULT_SERVER", jackServer.toStdString() },
                 { "JACK_NO_START_SERVER", "1" } };
    }

    std::unique_ptr<ChildProgram> startPedal (const ChildProgram::Environment& changes)
    {
        return std::make_unique<ChildProgram> (std::vector<std::string> { VIVIVUR_STANDALONE }, changes, home.getChildFile ("pedal.log"));
    }

    std::optional<Window> waitForWindow (ChildProgram& pedal)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (startTimeoutMs);
        while (juce::Time::getMillisecondCounter() < deadline && pedal.isRunning())
        {
            if (const auto window = findPedalWindow (x.display, pedal.processId()).pedal)
                return window;
            juce::Thread::sleep (50);
        }
        return std::nullopt;
    }

    // Closes the window as a window manager does when its close button is pressed.
    void askToClose (Window window)
    {
        XErrorTrap trap (x.display);  // a pedal that has already gone has no window to close
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (x.display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (XInternAtom (x.display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (x.display, window, False, NoEventMask, &event);
        XFlush (x.display);
    }

    // The window is mapped before it is painted: looks until it shows the pedal as a host draws
    // it, or the time is up, and saves what it showed last as a picture. The same renderer draws
    // both pictures, so they agree but for the odd rounded pixel; one knob turned by a tenth of its
    // travel already costs three times closeEnough.
    static constexpr double closeEnough = 0.05;
    Match lookForThePedal (Window window, const juce::Image& expected, const juce::File& picture, juce::Image& screen)
    {
        Match match;
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (startTimeoutMs);
        do
        {
            juce::Thread::sleep (200);
            screen = capture (x.display, window);
            if (! screen.isValid())
                return match;
            match = locate (expected, screen);
        } while (match.meanDifference > closeEnough && juce::Time::getMillisecondCounter() < deadline);

        EXPECT_TRUE (editor_testing::writePng (screen, picture)) << picture.getFullPathName();
        return match;
    }

    void closeAndExpectACleanQuit (ChildProgram& pedal, Window window)
    {
        askToClose (window);
        EXPECT_TRUE (pedal.waitForEnd (quitTimeoutMs)) << "the pedal did not quit after its window was closed";
        EXPECT_TRUE (pedal.exitedWithCodeZero()) << pedal.describeEnd() << "\n" << pedal.outputText();

        // Quitting through the window keeps the pedal's settings for the next start.
        const auto settings = home.getChildFile (".config").getChildFile (juce::String (windowTitle) + ".settings");
        EXPECT_TRUE (settings.loadFileAsString().contains ("filterState")) << settings.getFullPathName();
    }

    juce::File home, noSoundCard, silentAlsa, playedThroughAlsa;
    XConnection x;
};

TEST_F (StandalonePedal, StartsWithoutASoundCardShowingThePedalAtItsDefaultSizeAndQuitsCleanly)
{
    const auto expected = referenceEditor();
    ASSERT_EQ (expected.getWidth(), 640);
    ASSERT_EQ (expected.getHeight(), 692);

    auto pedal = startPedal (environment (noSoundCard, "vivivur-no-server-" + juce::String (getpid())));
    ASSERT_TRUE (pedal->started());
    const auto window = waitForWindow (*pedal);
    ASSERT_TRUE (window.has_value()) << "no pedal window: " << pedal->describeEnd() << "\n" << pedal->outputText();

    juce::Image screen;
    const auto file = juce::File (VIVIVUR_BINARY_DIR).getChildFile ("screenshots").getChildFile ("standalone-default.png");
    const auto match = lookForThePedal (*window, expected, file, screen);
    ASSERT_TRUE (screen.isValid());

    // The pedal at 640 x 692, as drawn in a host, inside the window's own title bar and frame.
    EXPECT_LT (match.meanDifference, closeEnough) << "the window does not show the pedal at its default size; see " << file.getFullPathName();
    EXPECT_LE (screen.getWidth() - expected.getWidth(), 40) << "a frame far wider than the pedal";
    EXPECT_LE (screen.getHeight() - expected.getHeight(), 120) << "a frame far taller than the pedal";

    closeAndExpectACleanQuit (*pedal, *window);
    EXPECT_TRUE (pedal->outputText().isEmpty()) << "a clean start prints nothing:\n" << pedal->outputText();
}

// A window that closes between the search listing it and asking about it is passed over, and the
// search (and the test process) goes on.
TEST_F (StandalonePedal, TheWindowSearchSurvivesAWindowThatClosesUnderIt)
{
    XConnection other;
    ASSERT_NE (other.display, nullptr);

    const auto shortLived = XCreateSimpleWindow (other.display, DefaultRootWindow (other.display), 0, 0, 64, 64, 0, 0, 0);
    XStoreName (other.display, shortLived, windowTitle);
    XMapWindow (other.display, shortLived);
    XSync (other.display, False);

    const auto search = findPedalWindow (x.display, getpid(), [&]
    {
        XDestroyWindow (other.display, shortLived);
        XSync (other.display, False);
    });

    EXPECT_GE (search.vanished, 1) << "the window closed before the search listed it: no test of the search";
    EXPECT_FALSE (search.pedal.has_value());

    // Capturing and closing a window that is gone fail quietly too.
    EXPECT_FALSE (capture (x.display, shortLived).isValid());
    askToClose (shortLived);
}

//==============================================================================
// A JACK server with a dummy driver: no sound card needed, but a real server with "system" ports
// that programs can join.
class JackServer
{
public:
    explicit JackServer (const juce::File& folder)
        : name ("vivivur-test-" + juce::String (getpid())),
          server ({ "jackd", "--no-realtime", "-n", name.toStdString(), "-d", "dummy", "-r", "44100", "-p", "256" }, {},
                  folder.getChildFile ("jackd.log"))
    {
        ready = runProgram ({ "jack_wait", "-s", name.toStdString(), "-w", "-t", "20" }, {}, 30000).succeeded;
    }

    // The names of the clients that have ports on the server.
    juce::StringArray clients() const
    {
        juce::StringArray names;
        for (const auto& port : juce::StringArray::fromLines (runProgram ({ "jack_lsp", "-s", name.toStdString() }).output))
            if (port.contains (":"))
                names.addIfNotAlreadyThere (port.upToLastOccurrenceOf (":", false, false));
        return names;
    }

    // A client's ports on the server, by direction; connectedOnly leaves out those connected to
    // nothing (JUCE registers a port for every channel of the device, but plays only the channels
    // it connected).
    struct Ports
    {
        juce::StringArray inputs, outputs;
    };

    Ports portsOf (const juce::String& client, bool connectedOnly = false) const
    {
        // jack_lsp lists each port on a line of its own, followed by indented lines: its connections
        // (with -c) and its properties (with -p), the latter starting with a tab.
        juce::StringArray connected;
        juce::String port;
        for (const auto& line : juce::StringArray::fromLines (runProgram ({ "jack_lsp", "-s", name.toStdString(), "-c" }).output))
        {
            if (! line.startsWithChar (' ') && ! line.startsWithChar ('\t'))
                port = line.trim();
            else if (line.trim().isNotEmpty())
                connected.addIfNotAlreadyThere (port);
        }

        Ports ports;
        for (const auto& line : juce::StringArray::fromLines (runProgram ({ "jack_lsp", "-s", name.toStdString(), "-p" }).output))
        {
            if (! line.startsWithChar (' ') && ! line.startsWithChar ('\t'))
                port = line.trim();
            else if (! port.startsWith (client + ":") || (connectedOnly && ! connected.contains (port)))
                continue;
            else if (line.contains ("input"))
                ports.inputs.add (port);
            else if (line.contains ("output"))
                ports.outputs.add (port);
        }
        return ports;
    }

    // Environment of a program that joins this server.
    ChildProgram::Environment environment() const { return { { "JACK_DEFAULT_SERVER", name.toStdString() }, { "JACK_NO_START_SERVER", "1" } }; }

    juce::String log() const { return server.outputText(); }

    const juce::String name;
    bool ready = false;

private:
    ChildProgram server;
};

TEST_F (StandalonePedal, PlaysThroughARunningJackServerRatherThanAlsa)
{
    JackServer jack (home);
    ASSERT_TRUE (jack.ready) << "jackd did not start:\n" << jack.log();

    // ALSA has a working (silent) device too; the running JACK server still wins.
    auto pedal = startPedal (environment (silentAlsa, jack.name));
    const auto window = waitForWindow (*pedal);
    ASSERT_TRUE (window.has_value()) << pedal->describeEnd() << "\n" << pedal->outputText();

    // The audio device opens before the window shows.
    EXPECT_TRUE (jack.clients().contains (windowTitle)) << "on the JACK server: " << jack.clients().joinIntoString (", ");
    closeAndExpectACleanQuit (*pedal, *window);
    EXPECT_FALSE (jack.clients().contains (windowTitle)) << "the pedal left its ports on the JACK server";
}

TEST_F (StandalonePedal, KeepsTheAudioSystemTheMusicianChose)
{
    JackServer jack (home);
    ASSERT_TRUE (jack.ready) << "jackd did not start:\n" << jack.log();

    // Settings saved by an earlier run in which the musician picked ALSA.
    const auto settings = home.getChildFile (".config").getChildFile (juce::String (windowTitle) + ".settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                           "  <VALUE name=\"audioSetup\">\n"
                                           "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Default ALSA Output\"/>\n"
                                           "  </VALUE>\n</PROPERTIES>\n"));

    auto pedal = startPedal (environment (silentAlsa, jack.name));
    const auto window = waitForWindow (*pedal);
    ASSERT_TRUE (window.has_value()) << pedal->describeEnd() << "\n" << pedal->outputText();

    EXPECT_FALSE (jack.clients().contains (windowTitle)) << "the pedal ignored the musician's choice of ALSA";

    // And it plays through ALSA: the device keeps receiving audio.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (startTimeoutMs);
    while (playedThroughAlsa.getSize() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);
    const auto playedFirst = playedThroughAlsa.getSize();
    juce::Thread::sleep (500);
    EXPECT_GT (playedFirst, 0) << "nothing was played through ALSA";
    EXPECT_GT (playedThroughAlsa.getSize(), playedFirst) << "ALSA stopped receiving audio";

    closeAndExpectACleanQuit (*pedal, *window);
}

// A musician's saved settings, as the pedal's own settings file holds them.
void writeSettings (const juce::File& home, const juce::String& values)
{
    const auto settings = home.getChildFile (".config").getChildFile (juce::String (windowTitle) + ".settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n"));
}

// A guitar is one input: started afresh, the pedal opens one input and two outputs, and a click
// played into its input comes out of both outputs (with its input unmuted, which the musician does
// once: the standalone mutes its input until then, against a computer's own microphone howling).
TEST_F (StandalonePedal, TakesOneInputAndPlaysItOnBothOutputs)
{
    JackServer jack (home);
    ASSERT_TRUE (jack.ready) << "jackd did not start:\n" << jack.log();
    writeSettings (home, "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n");

    auto pedal = startPedal (environment (silentAlsa, jack.name));
    const auto window = waitForWindow (*pedal);
    ASSERT_TRUE (window.has_value()) << pedal->describeEnd() << "\n" << pedal->outputText();

    const auto ports = jack.portsOf (windowTitle, true);
    ASSERT_EQ (ports.inputs, juce::StringArray (juce::String (windowTitle) + ":in_1"));
    ASSERT_EQ (ports.outputs.size(), 2) << ports.outputs.joinIntoString (", ");

    // A metronome's clicks into the one input, recorded from both outputs.
    ChildProgram metronome ({ "jack_metro", "-n", "click", "-b", "300", "-f", "440", "-A", "0.5", "-D", "60" }, jack.environment(),
                            home.getChildFile ("metro.log"));
    juce::StringArray clickPorts;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (startTimeoutMs);
    while (clickPorts.isEmpty() && juce::Time::getMillisecondCounter() < deadline)
    {
        clickPorts = jack.portsOf ("click").outputs;
        juce::Thread::sleep (50);
    }
    ASSERT_EQ (clickPorts.size(), 1) << metronome.outputText();
    const auto connection = runProgram ({ "jack_connect", "-s", jack.name.toStdString(), clickPorts[0].toStdString(), ports.inputs[0].toStdString() });
    ASSERT_TRUE (connection.succeeded) << connection.output;

    const auto recording = home.getChildFile ("played.wav");
    const auto recorder = runProgram ({ "jack_rec", "-f", recording.getFullPathName().toStdString(), "-d", "2",
                                        ports.outputs[0].toStdString(), ports.outputs[1].toStdString() },
                                      jack.environment(), 30000);
    ASSERT_TRUE (recorder.succeeded) << recorder.end << "\n" << recorder.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (recording), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    juce::AudioBuffer<float> played (2, static_cast<int> (reader->lengthInSamples));
    ASSERT_TRUE (reader->read (&played, 0, played.getNumSamples(), 0, true, true));
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_GT (played.getMagnitude (channel, 0, played.getNumSamples()), 0.05f) << "nothing came out of output " << channel + 1;

    closeAndExpectACleanQuit (*pedal, *window);
}

// The settings still offer a second input, and a musician who chose two keeps them.
TEST_F (StandalonePedal, KeepsTwoInputsWhenTheMusicianChoseThem)
{
    JackServer jack (home);
    ASSERT_TRUE (jack.ready) << "jackd did not start:\n" << jack.log();
    writeSettings (home, "  <VALUE name=\"audioSetup\">\n"
                         "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"\n"
                         "                 audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>\n"
                         "  </VALUE>\n");

    auto pedal = startPedal (environment (silentAlsa, jack.name));
    const auto window = waitForWindow (*pedal);
    ASSERT_TRUE (window.has_value()) << pedal->describeEnd() << "\n" << pedal->outputText();

    const auto ports = jack.portsOf (windowTitle, true);
    EXPECT_EQ (ports.inputs.size(), 2) << ports.inputs.joinIntoString (", ");
    EXPECT_EQ (ports.outputs.size(), 2) << ports.outputs.joinIntoString (", ");
    closeAndExpectACleanQuit (*pedal, *window);
}
} // namespace

//==============================================================================
// The Windows standalone pedal under Wine, in the Windows checks' own prefix, on a display with
// no sound card: it starts, shows the pedal as a host draws it, finds no audio device without
// failing and quits when its window is closed. The Windows checks run this with the program and
// the prefix named in VIVIVUR_WINDOWS_STANDALONE and VIVIVUR_WINE_PREFIX (the Linux test run
// leaves it out).
TEST_F (StandalonePedal, OnWindowsStartsWithoutASoundCardShowingThePedalAndQuitsCleanly)
{
    const auto* program = std::getenv ("VIVIVUR_WINDOWS_STANDALONE");
    const auto* prefix = std::getenv ("VIVIVUR_WINE_PREFIX");
    if (program == nullptr || prefix == nullptr)
        GTEST_SKIP() << "for the Windows checks: VIVIVUR_WINDOWS_STANDALONE and VIVIVUR_WINE_PREFIX name the program and the prefix";

    // A first start: no settings kept by an earlier run in this prefix.
    const juce::File wineUsers (juce::String (prefix) + "/drive_c/users");
    for (const auto& user : wineUsers.findChildFiles (juce::File::findDirectories, false))
        user.getChildFile ("AppData/Roaming/Vivivur Dezidori/Vivivur Dezidori.settings").deleteFile();

    auto environment = this->environment (noSoundCard, "vivivur-no-server-" + juce::String (getpid()));
    environment["WINEPREFIX"] = prefix;
    ChildProgram pedal ({ VIVIVUR_WINE_RUN, prefix, program }, environment, home.getChildFile ("pedal.log"));
    ASSERT_TRUE (pedal.started());
    const auto window = waitForWindow (pedal);
    ASSERT_TRUE (window.has_value()) << "no pedal window: " << pedal.describeEnd() << "\n" << pedal.outputText();

    juce::Image screen;
    const auto file = juce::File (VIVIVUR_BINARY_DIR).getChildFile ("screenshots").getChildFile ("standalone-windows.png");
    const auto match = lookForThePedal (*window, referenceEditor(), file, screen);
    ASSERT_TRUE (screen.isValid());
    EXPECT_LT (match.meanDifference, closeEnough) << "the window does not show the pedal; see " << file.getFullPathName();
    EXPECT_TRUE (pedal.isRunning()) << pedal.describeEnd() << "\n" << pedal.outputText();

    // Closed as Windows closes a program's windows (the taskbar's "Close window", the end of a
    // session): a close message to each of its top-level windows. Under Wine the audio systems
    // take about ten seconds to let go, even with no device.
    ChildProgram close ({ VIVIVUR_WINE_RUN, prefix, "taskkill", "/IM", "Vivivur Dezidori.exe" }, environment,
                        home.getChildFile ("taskkill.log"));
    EXPECT_TRUE (close.waitForEnd (quitTimeoutMs) && close.exitedWithCodeZero()) << close.describeEnd() << "\n" << close.outputText();
    EXPECT_TRUE (pedal.waitForEnd (3 * quitTimeoutMs)) << "the pedal did not quit after its window was closed";
    EXPECT_TRUE (pedal.exitedWithCodeZero()) << pedal.describeEnd() << "\n" << pedal.outputText();

    // Its settings are kept where Windows programs keep theirs, for the next start.
    bool kept = false;
    for (const auto& user : wineUsers.findChildFiles (juce::File::findDirectories, false))
        kept = kept || user.getChildFile ("AppData/Roaming/Vivivur Dezidori/Vivivur Dezidori.settings").loadFileAsString().contains ("filterState");
    EXPECT_TRUE (kept) << "no settings under " << wineUsers.getFullPathName();
}
