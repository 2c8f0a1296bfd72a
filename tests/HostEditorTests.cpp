// The built bundles' editors as hosts open them: the VST3's through JUCE's VST3 hosting, embedded in
// a real window on the (virtual) display, resized by the host, and closed while audio is being
// processed; the LV2's through JUCE's LV2 hosting, where it shows the ports the host moves and moves
// the port of a knob the player turns.

#include "HostWindow.h"
#include "PluginHosting.h"
#include "pedal/VivivurPedal.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "XDisplay.h"  // after the test framework, whose names Xlib's macros (None, Bool) would replace
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace editor_testing;
using testing_helpers::builtVst3Bundle;
using testing_helpers::loadVst3;
using testing_helpers::parameterNamed;

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

// Three settings of every control the pedal shows, as the host's normalised values, far apart.
const Settings controlSettings[] = {
    { { "Origin", 0.0f }, { "Variation", 0.25f }, { "Selection", 1.0f }, { "Fitness", 0.1f }, { "Mix", 0.6f },
      { "Mode", 0.0f }, { "Active", 0.0f } },
    { { "Origin", 1.0f }, { "Variation", 0.0f }, { "Selection", 0.3f }, { "Fitness", 0.9f }, { "Mix", 0.0f },
      { "Mode", 1.0f }, { "Active", 1.0f } },
    { { "Origin", 0.5f }, { "Variation", 0.8f }, { "Selection", 0.0f }, { "Fitness", 0.45f }, { "Mix", 1.0f },
      { "Mode", 0.5f }, { "Active", 0.0f } },
};

// The pedal's editor as this build draws it in its own process, with the given settings and size.
juce::Image pedalDrawnWith (const Settings& settings, int width, int height)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    for (const auto& [name, value] : settings)
        parameterNamed (*processor, name)->setValueNotifyingHost (value);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    editor->setSize (width, height);
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor = nullptr;
    return picture.convertedToFormat (juce::Image::RGB);
}

// Asks the plug-in's view for its own size again, as a host does after a scale change.
juce::Point<int> sizeThePluginReports (juce::AudioProcessorEditor& window)
{
    window.setScaleFactor (1.0f);
    pumpMessages (50);
    return { window.getWidth(), window.getHeight() };
}
} // namespace

TEST (HostedEditor, OpensAtTheInitialSizeAndTakesHostResizesWithinItsLimits)
{
    auto instance = loadVst3 (builtVst3Bundle(), 48000.0, 256);
    ASSERT_NE (instance, nullptr) << builtVst3Bundle().getFullPathName();
    ASSERT_TRUE (instance->hasEditor());

    auto window = openWindow (*instance);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (juce::Point<int> (window->getWidth(), window->getHeight()), juce::Point<int> (640, 692));

    struct Request
    {
        int width, height;
    };

    const Request requests[] = { { 100, 100 }, { 5000, 5000 }, { 1000, 800 }, { 800, 1000 },
                                 { 1110, 1200 }, { 429, 464 },  { 1280, 1384 }, { 640, 692 } };

    for (const auto& request : requests)
    {
        SCOPED_TRACE (juce::String (request.width) + " x " + juce::String (request.height));

        // The hosted window asks the view to check the size, takes the answer and hands it back.
        window->setSize (request.width, request.height);
        pumpMessages (50);

        const auto width = window->getWidth();
        const auto height = window->getHeight();
        EXPECT_GE (width, 429);
        EXPECT_LE (width, 1280);
        EXPECT_GE (height, 464);
        EXPECT_LE (height, 1384);
        EXPECT_LE (std::abs ((double) width - (double) height * 0.925), 1.0);

        // No whole-pixel size has both the minimum width and the exact ratio; the view rounds the
        // smallest size up to the next pixel.
        if (request.width <= 429 && request.height <= 464)
        {
            EXPECT_EQ (height, 464);
            EXPECT_LE (width, 430);
        }

        if (request.width >= 1280 && request.height >= 1384)
        {
            EXPECT_EQ (juce::Point<int> (width, height), juce::Point<int> (1280, 1384));
        }

        if (request.width * 1200 == request.height * 1110)
        {
            EXPECT_EQ (juce::Point<int> (width, height), juce::Point<int> (request.width, request.height));
        }

        // The plug-in's own editor took the size the host settled on.
        EXPECT_EQ (sizeThePluginReports (*window), juce::Point<int> (width, height));
    }

    closeWindow (window);
}

TEST (HostedEditor, OpensAndClosesWhileAudioIsProcessedOnAnotherThread)
{
    constexpr int blockSize = 256;
    auto instance = loadVst3 (builtVst3Bundle(), 48000.0, blockSize);
    ASSERT_NE (instance, nullptr) << builtVst3Bundle().getFullPathName();

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

    // The host's audio thread: a steady tone through the pedal, block after block.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int sampleIndex = 0;

        while (running.load())
        {
            for (int i = 0; i < blockSize; ++i, ++sampleIndex)
            {
                const auto sample = 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) sampleIndex / 48000.0f);
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }

            instance->processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        allFinite = false;

            ++blocks;
        }
    });

    int blocksWhileOpen = 0;
    x_display::XConnection x;
    ASSERT_NE (x.display, nullptr);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        auto window = openWindow (*instance);
        ASSERT_NE (window, nullptr);

        // A host moving every control across its range while the window is open and audio runs;
        // the window then shows the pedal as the plug-in draws it with those values.
        const auto before = blocks.load();
        const auto& values = controlSettings[round];
        for (const auto& [name, value] : values)
            parameterNamed (*instance, name)->setValueNotifyingHost (value);
        window->setSize (800, 865);
        pumpMessages (400);
        blocksWhileOpen += blocks.load() - before;

        const auto screen = x_display::capture (x.display, reinterpret_cast<Window> (window->getPeer()->getNativeHandle()));
        const auto match = x_display::locate (pedalDrawnWith (values, 800, 865), screen);
        EXPECT_LT (match.meanDifference, 0.05) << "the window does not show the controls where the host put them";
        const auto otherValues = x_display::meanDifference (pedalDrawnWith (controlSettings[(round + 1) % 3], 800, 865), screen,
                                                            match.origin, 1);
        EXPECT_GT (otherValues, 10.0 * std::max (match.meanDifference, 0.05)) << "the settings are too alike to tell apart";

        closeWindow (window);
    }

    running = false;
    audio.join();

    EXPECT_GT (blocksWhileOpen, 0);
    EXPECT_TRUE (allFinite.load());
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
}

namespace
{
// The pedal as JUCE's LV2 hosting loads it from the build's LV2 folder, with an empty home, so that
// no copy installed for the user is loaded instead.
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate, int blockSize)
{
    static const juce::TemporaryFile home;
    home.getFile().createDirectory();
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (VIVIVUR_LV2_BUNDLE).getParentDirectory().getFullPathName()), true);
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VIVIVUR_LV2_URI);
    if (types.size() != 1)
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance != nullptr)
        instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

// A host's audio between its messages: a few silent blocks, each carrying what changed since.
void playSilence (juce::AudioPluginInstance& instance, int blocks)
{
    juce::AudioBuffer<float> silence (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        silence.clear();
        instance.processBlock (silence, midi);
        pumpMessages (20);
    }
}

// The player's mouse, through the X server: press at a point of the screen, move up, let go.
void dragUpOnScreen (::Display* display, juce::Point<int> from, int distance)
{
    XTestFakeMotionEvent (display, -1, from.x, from.y, 0);
    XTestFakeButtonEvent (display, 1, True, 0);
    XFlush (display);
    pumpMessages (50);
    for (int moved = 10; moved <= distance; moved += 10)
    {
        XTestFakeMotionEvent (display, -1, from.x, from.y - moved, 0);
        XFlush (display);
        pumpMessages (20);
    }
    XTestFakeButtonEvent (display, 1, False, 0);
    XFlush (display);
    pumpMessages (100);
}
} // namespace

TEST (HostedLv2Editor, ShowsThePortsTheHostMovesAndMovesThePortOfAKnobThePlayerTurns)
{
    auto instance = loadLv2 (48000.0, 256);
    ASSERT_NE (instance, nullptr) << "JUCE's LV2 hosting finds no " << VIVIVUR_LV2_URI << " in " << VIVIVUR_LV2_BUNDLE;
    ASSERT_TRUE (instance->hasEditor());

    x_display::XConnection x;
    ASSERT_NE (x.display, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (x.display, &eventBase, &errorBase, &major, &minor)) << "the display cannot take a player's mouse";

    auto window = openWindow (*instance);
    ASSERT_NE (window, nullptr);
    ASSERT_EQ (juce::Point<int> (window->getWidth(), window->getHeight()), juce::Point<int> (640, 692));

    // The host moves every control; the pedal's face shows them, and not the other settings. The
    // windows as the display showed them land beside the tests, for a person to look at.
    for (const int shown : { 1, 0 })
    {
        SCOPED_TRACE ("settings " + juce::String (shown));
        for (const auto& [name, value] : controlSettings[shown])
            parameterNamed (*instance, name)->setValueNotifyingHost (value);
        playSilence (*instance, 10);

        const auto screen = x_display::capture (x.display, reinterpret_cast<Window> (window->getPeer()->getNativeHandle()));
        writePng (screen, juce::File (VIVIVUR_BINARY_DIR).getChildFile ("tests/hosted-lv2-editor-" + juce::String (shown) + ".png"));
        const auto match = x_display::locate (pedalDrawnWith (controlSettings[shown], 640, 692), screen);
        EXPECT_LT (match.meanDifference, 0.05) << "the editor does not show the ports where the host put them";
        EXPECT_GT (x_display::meanDifference (pedalDrawnWith (controlSettings[1 - shown], 640, 692), screen, match.origin, 1),
                   10.0 * std::max (match.meanDifference, 0.05))
            << "the settings are too alike to tell apart";
    }

    // The player turns "Origin" up on the face: its port moves in the host by about what the drag is
    // worth (a knob turns its whole range over 220 pixels).
    auto* origin = parameterNamed (*instance, "Origin");
    ASSERT_NE (origin, nullptr);
    origin->setValueNotifyingHost (0.2f);
    playSilence (*instance, 10);

    const auto definition = makePedalDefinition();
    const auto& knob = definition.knobs[0];
    ASSERT_EQ (knob.parameterId, "origin");
    const auto scale = 640.0 / definition.skinSourceArea.getWidth();
    const auto onScreen = window->getScreenPosition()
                        + juce::Point<int> (juce::roundToInt ((knob.centreX - definition.skinSourceArea.getX()) * scale),
                                            juce::roundToInt ((knob.centreY - definition.skinSourceArea.getY()) * scale));
    dragUpOnScreen (x.display, onScreen, 110);
    playSilence (*instance, 10);
    EXPECT_NEAR (origin->getValue(), 0.7f, 0.1f) << "the host's port did not follow the knob the player turned";

    closeWindow (window);
}
