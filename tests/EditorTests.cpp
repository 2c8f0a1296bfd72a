// The editor as a user and a host meet it: a real processor, its real editor in a window on the
// (virtual) display, mouse events routed by JUCE itself, and snapshots of what the window shows.

#include "EditorOnScreen.h"

#include "framework/KnobSprite.h"
#include "framework/PedalPluginEditor.h"
#include "framework/PedalPluginProcessor.h"
#include "framework/PedalSkinComponent.h"
#include "framework/SwitchAreas.h"
#include "pedal/VivivurPedal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace editor_testing;

namespace
{
//==============================================================================
// Artwork the tests control. The bytes live for the whole run: the image cache is keyed by their
// address, so a freed and reused buffer could hand back a stale picture.

const juce::Colour patternBackground (0xff808080);
const juce::Colour patternPointer (0xffffffff);
const juce::Colour frameColours[] = { juce::Colour (0xffe02020), juce::Colour (0xff20c040), juce::Colour (0xff2040e0) };
const char notAnImage[] = "these bytes are not a picture";

// A grey skin of the real skin's size with a white pointer bar straight up from every knob
// centre, so a knob's angle can be read from the screen whatever the real artwork looks like.
const juce::MemoryBlock& pointerSkinPng()
{
    static const juce::MemoryBlock bytes = []
    {
        const auto definition = makePedalDefinition();
        juce::Image skin (juce::Image::RGB, 1254, 1254, true);
        juce::Graphics g (skin);
        g.fillAll (patternBackground);
        g.setColour (patternPointer);

        for (const auto& knob : definition.knobs)
            g.fillRect (knob.centreX - 4, knob.centreY - 56, 8, 50);

        return encodePng (skin);
    }();
    return bytes;
}

// A grey skin of the real skin's size in which the right half of every knob's square is red, so
// anything turned out of place near a knob's edge shows.
const juce::MemoryBlock& halfRedKnobSkinPng()
{
    static const juce::MemoryBlock bytes = []
    {
        const auto definition = makePedalDefinition();
        const auto r = definition.knobRadius;
        juce::Image skin (juce::Image::RGB, 1254, 1254, true);
        juce::Graphics g (skin);
        g.fillAll (patternBackground);
        g.setColour (frameColours[0]);

        for (const auto& knob : definition.knobs)
            g.fillRect (knob.centreX, knob.centreY - r, r, 2 * r);

        return encodePng (skin);
    }();
    return bytes;
}

// A lever strip whose three frames are opaque and of three different colours.
const juce::MemoryBlock& colouredLeverPng()
{
    static const juce::MemoryBlock bytes = []
    {
        juce::Image lever (juce::Image::ARGB, 110, 420, true);
        juce::Graphics g (lever);

        for (int frame = 0; frame < 3; ++frame)
        {
            g.setColour (frameColours[frame]);
            g.fillRect (0, frame * 140, 110, 140);
        }

        return encodePng (lever);
    }();
    return bytes;
}

const char* bytesOf (const juce::MemoryBlock& block) { return static_cast<const char*> (block.getData()); }

PedalDefinition withPointerSkin()
{
    auto definition = makePedalDefinition();
    definition.skinImageData = bytesOf (pointerSkinPng());
    definition.skinImageSize = (int) pointerSkinPng().getSize();
    return definition;
}

PedalDefinition withColouredLever()
{
    auto definition = makePedalDefinition();
    definition.modeSwitches[0].spriteData = bytesOf (colouredLeverPng());
    definition.modeSwitches[0].spriteSize = (int) colouredLeverPng().getSize();
    return definition;
}

PedalDefinition withUndecodableLever()
{
    auto definition = makePedalDefinition();
    definition.modeSwitches[0].spriteData = notAnImage;
    definition.modeSwitches[0].spriteSize = (int) sizeof (notAnImage) - 1;
    return definition;
}

PedalDefinition withUndecodableSkin()
{
    auto definition = makePedalDefinition();
    definition.skinImageData = notAnImage;
    definition.skinImageSize = (int) sizeof (notAnImage) - 1;
    return definition;
}

// The real switch with a lever that cannot be decoded, plus a second switch for the same
// parameter further left with a good lever: the second must still draw its own lever.
PedalDefinition withUndecodableLeverBeforeAGoodOne()
{
    auto definition = withColouredLever();
    auto second = definition.modeSwitches[0];
    second.hitArea = { 150, 500, 205, 120 };
    second.spriteArea = { 150, 492, 110, 140 };
    definition.modeSwitches[0].spriteData = notAnImage;
    definition.modeSwitches[0].spriteSize = (int) sizeof (notAnImage) - 1;
    definition.modeSwitches.push_back (second);
    return definition;
}

juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

const juce::uint8* pixelData (const juce::Image& image)
{
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
    return bits.data;
}

const juce::StringArray knobIds { "origin", "variation", "selection", "fitness", "mix" };

// The window width at which one editor pixel is one skin pixel.
int nativeWidth (const PedalDefinition& definition) { return definition.skinSourceArea.getWidth(); }
int nativeHeight (const PedalDefinition& definition) { return definition.skinSourceArea.getHeight(); }

juce::Rectangle<int> knobSquareInSkin (const PedalDefinition& definition, size_t index)
{
    const auto& knob = definition.knobs[index];
    const auto r = definition.knobRadius;
    return { knob.centreX - r, knob.centreY - r, 2 * r, 2 * r };
}

juce::Point<int> skinToNative (const PedalDefinition& definition, juce::Point<int> skinPoint)
{
    return skinPoint - definition.skinSourceArea.getPosition();
}

// A point on a pointer bar of the pointer skin, 36 skin pixels from the knob centre, at the given
// angle clockwise from straight up.
juce::Point<int> pointAt (juce::Point<int> centre, float degrees)
{
    const auto radians = juce::degreesToRadians (degrees);
    return { (int) std::floor ((float) centre.x + 36.0f * std::sin (radians)),
             (int) std::floor ((float) centre.y - 36.0f * std::cos (radians)) };
}

// True when the pointer bar of the knob centred there shows at the given angle: white there, and
// grey straight up and at the mirrored angle, so an unturned or wrongly turned knob is told apart.
::testing::AssertionResult pointerShowsAt (const juce::Image& shot, juce::Point<int> centre, float degrees)
{
    const auto tip = shot.getPixelAt (pointAt (centre, degrees).x, pointAt (centre, degrees).y);
    const auto upright = shot.getPixelAt (pointAt (centre, 0.0f).x, pointAt (centre, 0.0f).y);
    const auto mirrored = shot.getPixelAt (pointAt (centre, -degrees).x, pointAt (centre, -degrees).y);

    if (channelDistance (tip, patternPointer) > 30)
        return ::testing::AssertionFailure() << "no pointer at " << degrees << " degrees: " << tip.toDisplayString (true);
    if (channelDistance (upright, patternBackground) > 12)
        return ::testing::AssertionFailure() << "pointer still upright: " << upright.toDisplayString (true);
    if (channelDistance (mirrored, patternBackground) > 12)
        return ::testing::AssertionFailure() << "pointer at " << -degrees << " degrees: " << mirrored.toDisplayString (true);
    return ::testing::AssertionSuccess();
}
} // namespace

//==============================================================================
TEST (EditorWindow, OpensAtTheInitialSizeWithTheSkinCoveringIt)
{
    EditorOnScreen screen;

    EXPECT_NE (dynamic_cast<PedalPluginEditor*> (screen.editor.get()), nullptr);
    EXPECT_EQ (screen.editor->getWidth(), 640);
    EXPECT_EQ (screen.editor->getHeight(), 692);
    EXPECT_EQ (screen.skin().getBounds(), screen.editor->getLocalBounds());
    EXPECT_TRUE (screen.editor->isResizable());
}

TEST (EditorWindow, ResizeRequestsKeepTheAspectRatioBetweenTheLimits)
{
    struct Request
    {
        int width, height;
    };

    const Request requests[] = { { 100, 100 }, { 5000, 5000 }, { 1, 4000 }, { 4000, 1 },  { 800, 800 },
                                 { 1000, 500 }, { 500, 1000 }, { 429, 464 }, { 1280, 1384 }, { 1110, 1200 },
                                 { 700, 692 },  { 640, 900 },  { 428, 463 }, { 1281, 1385 } };

    // A host resizing the window and the corner grip both go through the editor's constrainer.
    enum class Route { host, grip };

    EditorOnScreen screen;
    auto& editor = *screen.editor;
    ASSERT_NE (editor.getConstrainer(), nullptr);

    for (auto route : { Route::host, Route::grip })
    {
        for (const auto& request : requests)
        {
            SCOPED_TRACE (juce::String (request.width) + " x " + juce::String (request.height)
                          + (route == Route::host ? " by the host" : " by the grip"));

            const auto wanted = editor.getBounds().withSize (request.width, request.height);

            if (route == Route::host)
                editor.setBoundsConstrained (wanted);
            else
                editor.getConstrainer()->setBoundsForComponent (&editor, wanted, false, false, true, true);

            const auto width = editor.getWidth();
            const auto height = editor.getHeight();
            EXPECT_GE (width, 429);
            EXPECT_LE (width, 1280);
            EXPECT_GE (height, 464);
            EXPECT_LE (height, 1384);
            EXPECT_LE (std::abs ((double) width - (double) height * 0.925), 1.0);
            EXPECT_EQ (screen.skin().getBounds(), editor.getLocalBounds());

            if (request.width <= 429 && request.height <= 464)
            {
                EXPECT_EQ (juce::Point<int> (width, height), juce::Point<int> (429, 464));
            }

            if (request.width >= 1280 && request.height >= 1384)
            {
                EXPECT_EQ (juce::Point<int> (width, height), juce::Point<int> (1280, 1384));
            }

            if (request.width * 1200 == request.height * 1110 && request.width >= 429 && request.width <= 1280)
            {
                EXPECT_EQ (juce::Point<int> (width, height), juce::Point<int> (request.width, request.height));
            }
        }
    }
}

TEST (EditorLayout, ControlsSitOverTheirPicturesAtEveryScale)
{
    struct Layout
    {
        int width;
        juce::Rectangle<int> knobs[5];
        juce::Rectangle<int> footSwitch;
        juce::Rectangle<int> modeSwitch;
    };

    // Skin pixels scaled by width / 1110 and rounded; the "selection" knob sits one skin pixel
    // higher, which shows as one pixel at the largest size.
    const Layout layouts[] = {
        { 640,
          { { 60, 76, 78, 78 }, { 169, 76, 78, 78 }, { 280, 76, 78, 78 }, { 391, 76, 78, 78 }, { 500, 76, 78, 78 } },
          { 282, 451, 78, 78 },
          { 481, 211, 118, 69 } },
        { 1280,
          { { 120, 152, 157, 157 }, { 338, 152, 157, 157 }, { 559, 151, 157, 157 }, { 782, 152, 157, 157 }, { 1001, 152, 157, 157 } },
          { 564, 902, 157, 157 },
          { 963, 422, 236, 138 } },
        { 1110,
          { { 104, 132, 136, 136 }, { 293, 132, 136, 136 }, { 485, 131, 136, 136 }, { 678, 132, 136, 136 }, { 868, 132, 136, 136 } },
          { 489, 782, 136, 136 },
          { 835, 366, 205, 120 } },
    };

    EditorOnScreen screen;

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE ("width " + juce::String (layout.width));
        screen.resizeAsHost (layout.width, juce::roundToInt (layout.width / 0.925));
        ASSERT_EQ (screen.editor->getWidth(), layout.width);

        const auto knobs = screen.controls<KnobSprite>();
        ASSERT_EQ (knobs.size(), 5u);

        for (size_t i = 0; i < knobs.size(); ++i)
            EXPECT_EQ (knobs[i]->getBounds(), layout.knobs[i]) << "knob " << i;

        ASSERT_EQ (screen.controls<FootSwitchArea>().size(), 1u);
        ASSERT_EQ (screen.controls<ModeSwitchArea>().size(), 1u);
        EXPECT_EQ (screen.footSwitch().getBounds(), layout.footSwitch);
        EXPECT_EQ (screen.modeSwitch().getBounds(), layout.modeSwitch);
    }
}

// Knobs take their size from the one knob radius, the footswitch from its own radius: a pedal whose
// two differ gets each control at its own size.
TEST (EditorLayout, KnobsAndFootswitchEachTakeTheirOwnRadius)
{
    auto definition = makePedalDefinition();
    definition.knobRadius = 60;
    definition.footSwitches[0].radius = 50;

    EditorOnScreen screen (definition);
    ASSERT_EQ (screen.editor->getWidth(), 640);

    // s = 640 / 1110. First knob: centre (242, 212) is (172, 200) in the visible area, so its left
    // is 172 s - 60 s = 64.58, its top 200 s - 60 s = 80.72 and its side 120 s = 69.19. Footswitch:
    // centre (557, 850), left 507 s = 292.32, top 800 s = 461.26, side 100 s = 57.66.
    EXPECT_EQ (screen.knob (0).getBounds(), juce::Rectangle<int> (65, 81, 69, 69));
    EXPECT_EQ (screen.footSwitch().getBounds(), juce::Rectangle<int> (292, 461, 58, 58));
    EXPECT_EQ (screen.knob (0).getKnobImage().getBounds(), juce::Rectangle<int> (0, 0, 120, 120));
}

//==============================================================================
TEST (FootSwitch, EachClickTurnsThePedalOverWithoutATouchGesture)
{
    EditorOnScreen screen;
    ASSERT_TRUE (screen.mouse->canSend());
    const auto active = screen.indexOf ("active");
    const auto centre = screen.centreOf (screen.footSwitch());

    for (const auto expected : { 0.0f, 1.0f, 0.0f })
    {
        screen.host.clear();
        screen.mouse->click (centre);
        screen.mouse->pause();

        EXPECT_EQ (screen.raw ("active"), expected);
        ASSERT_EQ (screen.host.changesOf (active), 1);
        EXPECT_EQ (screen.host.changes.back().value, expected);
        EXPECT_EQ (HostRecord::countOf (screen.host.gestureBegins, active), 0);
        EXPECT_EQ (HostRecord::countOf (screen.host.gestureEnds, active), 0);
    }
}

TEST (FootSwitch, APressAndReleaseThatAreNotBothOnTheSwitchChangeNothing)
{
    EditorOnScreen screen;
    const auto area = screen.areaOf (screen.footSwitch()).toFloat();
    const auto centre = area.getCentre();

    struct Gesture
    {
        const char* name;
        juce::Point<float> pressAt, releaseAt;
    };

    const Gesture gestures[] = {
        { "dragged just past the right edge", centre, { area.getRight() + 1.0f, centre.y } },
        { "dragged just past the bottom edge", centre, { centre.x, area.getBottom() + 1.0f } },
        { "dragged onto a knob", centre, screen.centreOf (screen.knob (2)) },
        { "pressed beside the switch, released on it", { area.getX() - 10.0f, centre.y }, centre },
    };

    for (const auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.name);
        screen.host.clear();
        screen.mouse->press (gesture.pressAt);
        screen.mouse->dragTo (gesture.releaseAt);
        screen.mouse->release (gesture.releaseAt);
        screen.mouse->pause();

        EXPECT_EQ (screen.raw ("active"), 1.0f);
        EXPECT_TRUE (screen.host.changes.empty());
    }
}

TEST (ModeSwitch, ClickingABandChoosesItsModeWithOneGestureWhateverTheCurrentMode)
{
    EditorOnScreen screen;
    const auto mode = screen.indexOf ("mode");
    const auto area = screen.areaOf (screen.modeSwitch()).toFloat();

    struct Click
    {
        const char* name;
        float y;
        float expected;
    };

    const auto bandCentre = [&] (int band) { return area.getY() + area.getHeight() * ((float) band + 0.5f) / 3.0f; };

    const Click clicks[] = {
        { "top band", bandCentre (0), 0.0f },
        { "middle band", bandCentre (1), 1.0f },
        { "bottom band", bandCentre (2), 2.0f },
        { "first pixel row", area.getY(), 0.0f },
        { "last pixel row", area.getBottom() - 1.0f, 2.0f },
    };

    for (const auto startMode : { 0.0f, 1.0f, 2.0f })
    {
        for (const auto& click : clicks)
        {
            SCOPED_TRACE (juce::String (click.name) + " from mode " + juce::String (startMode));
            screen.setByHost ("mode", startMode);
            screen.host.clear();

            screen.mouse->click ({ area.getCentreX(), click.y });
            screen.mouse->pause();

            EXPECT_EQ (screen.raw ("mode"), click.expected);
            EXPECT_EQ (HostRecord::countOf (screen.host.gestureBegins, mode), 1);
            EXPECT_EQ (HostRecord::countOf (screen.host.gestureEnds, mode), 1);
            // The choice is sent even when it is already the current mode.
            ASSERT_EQ (screen.host.changesOf (mode), 1);
            EXPECT_FLOAT_EQ (screen.host.changes.back().value, click.expected / 2.0f);
        }
    }
}

TEST (ModeSwitch, TheReleaseDecidesAndAReleaseOutsideChangesNothing)
{
    EditorOnScreen screen;
    const auto mode = screen.indexOf ("mode");
    const auto area = screen.areaOf (screen.modeSwitch()).toFloat();
    const auto top = juce::Point<float> (area.getCentreX(), area.getY() + area.getHeight() / 6.0f);
    const auto bottom = juce::Point<float> (area.getCentreX(), area.getBottom() - area.getHeight() / 6.0f);

    struct Gesture
    {
        const char* name;
        juce::Point<float> pressAt, releaseAt;
        float expected;
        int gestures;
    };

    const Gesture gestures[] = {
        { "top to bottom", top, bottom, 2.0f, 1 },
        { "bottom to top", bottom, top, 0.0f, 1 },
        { "bottom to below the switch", bottom, { bottom.x, area.getBottom() + 2.0f }, 1.0f, 0 },
        { "top to the left of the switch", top, { area.getX() - 2.0f, top.y }, 1.0f, 0 },
    };

    for (const auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.name);
        screen.setByHost ("mode", 1.0f);
        screen.host.clear();

        screen.mouse->press (gesture.pressAt);
        screen.mouse->dragTo (gesture.releaseAt);
        screen.mouse->release (gesture.releaseAt);
        screen.mouse->pause();

        EXPECT_EQ (screen.raw ("mode"), gesture.expected);
        EXPECT_EQ (HostRecord::countOf (screen.host.gestureBegins, mode), gesture.gestures);
        EXPECT_EQ (screen.host.changesOf (mode), gesture.gestures);
    }
}

//==============================================================================
TEST (Knob, VerticalDragsTurnTheKnobAndStopAtTheEnds)
{
    struct Drag
    {
        std::vector<float> offsets;  // successive vertical positions relative to the press, up is negative
        float expected;
    };

    // 220 pixels span the whole range, measured from where the press started.
    const Drag drags[] = {
        { { -110.0f }, 1.0f },
        { { -110.0f, -200.0f }, 1.0f },
        { { -110.0f, -300.0f, -150.0f }, 1.0f },
        { { -55.0f }, 0.75f },
        { { 110.0f, 250.0f }, 0.0f },
        { { -30.0f, 22.0f }, 0.4f },
    };

    EditorOnScreen screen;

    for (size_t k = 0; k < 5; ++k)
    {
        const auto id = knobIds[(int) k];
        const auto index = screen.indexOf (id);
        const auto centre = screen.centreOf (screen.knob (k));

        for (const auto& drag : drags)
        {
            SCOPED_TRACE (id + " to " + juce::String (drag.expected));
            screen.setByHost (id, 0.5f);
            screen.host.clear();

            screen.mouse->press (centre);
            for (const auto offset : drag.offsets)
                screen.mouse->dragTo (centre.translated (0.0f, offset));
            screen.mouse->release (centre.translated (0.0f, drag.offsets.back()));
            screen.mouse->pause();

            EXPECT_NEAR (screen.raw (id), drag.expected, 1.0e-6f);
            EXPECT_EQ (HostRecord::countOf (screen.host.gestureBegins, index), 1);
            EXPECT_EQ (HostRecord::countOf (screen.host.gestureEnds, index), 1);
        }
    }
}

TEST (Knob, DoubleClickOrAltClickReturnsToTheParametersDefault)
{
    auto lowOrigin = makePedalDefinition();
    lowOrigin.parameters[0].defaultValue = 0.3f;

    struct Case
    {
        const char* name;
        PedalDefinition definition;
        size_t knob;
        bool altClick;
        float expected;
    };

    const Case cases[] = {
        { "double-click on origin", makePedalDefinition(), 0, false, 0.5f },
        { "double-click on mix", makePedalDefinition(), 4, false, 0.5f },
        { "alt-click on selection", makePedalDefinition(), 2, true, 0.5f },
        { "double-click on an origin whose default is 0.3", lowOrigin, 0, false, 0.3f },
        { "alt-click on an origin whose default is 0.3", lowOrigin, 0, true, 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorOnScreen screen (c.definition);
        const auto id = knobIds[(int) c.knob];
        const auto centre = screen.centreOf (screen.knob (c.knob));
        screen.setByHost (id, 0.9f);
        screen.host.clear();

        if (c.altClick)
        {
            const auto previous = juce::ModifierKeys::currentModifiers;
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
            screen.mouse->click (centre);
            juce::ModifierKeys::currentModifiers = previous;
        }
        else
        {
            screen.mouse->doubleClick (centre);
        }

        EXPECT_NEAR (screen.raw (id), c.expected, 1.0e-6f);
        ASSERT_GT (screen.host.changesOf (screen.indexOf (id)), 0);
        EXPECT_NEAR (screen.host.changes.back().value, c.expected, 1.0e-6f);
    }
}

TEST (Knob, HoveringShowsTheValueBubbleUntilTheMouseRests)
{
    EditorOnScreen screen;
    auto& knob = screen.knob (3);
    ASSERT_EQ (knob.getCurrentPopupDisplay(), nullptr);

    // With no text box, the bubble is the only place the value can be read. The slider asks the
    // display where the pointer really is, so the pointer itself is moved there too.
    const auto centre = screen.centreOf (knob);
    juce::Desktop::setMousePosition (screen.editor->localPointToGlobal (centre).roundToInt());
    screen.mouse->moveTo (centre);
    EXPECT_NE (knob.getCurrentPopupDisplay(), nullptr);

    // It goes two seconds after the mouse stopped moving.
    pumpMessages (1500);
    EXPECT_NE (knob.getCurrentPopupDisplay(), nullptr);
    pumpMessages (1500);
    EXPECT_EQ (knob.getCurrentPopupDisplay(), nullptr);
}

TEST (Knob, AReopenedEditorShowsTheValuesTheHostSetMeanwhile)
{
    PedalPluginProcessor processor (makePedalDefinition());
    const float values[] = { 0.1f, 0.25f, 0.5f, 0.75f, 0.95f };

    for (int i = 0; i < 5; ++i)
    {
        auto* parameter = processor.getParameterTree().getParameter (knobIds[i]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[i]));
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    std::vector<KnobSprite*> knobs;
    for (auto* child : editor->getChildren())
        for (auto* grandChild : child->getChildren())
            if (auto* knob = dynamic_cast<KnobSprite*> (grandChild))
                knobs.push_back (knob);

    ASSERT_EQ (knobs.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (knobs[i]->getValue(), values[i], 1.0e-6) << knobIds[(int) i];
}

//==============================================================================
// The pictures. At a window width of 1110 one window pixel is one skin pixel, so what the window
// shows can be compared with the decoded artwork itself, pixel for pixel.

TEST (EditorArtwork, KnobsAtTheirDefaultShowTheArtworkUnturned)
{
    for (const auto& definition : { makePedalDefinition(), withPointerSkin() })
    {
        EditorOnScreen screen (definition);
        screen.resizeAsHost (nativeWidth (definition), nativeHeight (definition));
        ASSERT_EQ (screen.editor->getWidth(), nativeWidth (definition));

        const auto skin = decode (definition.skinImageData, definition.skinImageSize);
        ASSERT_TRUE (skin.isValid());
        const auto shot = screen.snapshot();

        for (size_t k = 0; k < definition.knobs.size(); ++k)
        {
            SCOPED_TRACE ("knob " + knobIds[(int) k]);
            ASSERT_EQ (screen.raw (knobIds[(int) k]), 0.5f);
            const auto square = knobSquareInSkin (definition, k);
            const auto onScreen = square.withPosition (skinToNative (definition, square.getPosition()));
            EXPECT_LE (maxDifference (shot, onScreen, skin, square.getPosition()), 1);
        }
    }
}

TEST (EditorArtwork, KnobsTurnClockwiseWithTheirValueAcrossThreeHundredDegrees)
{
    const auto definition = withPointerSkin();
    EditorOnScreen screen (definition);
    screen.resizeAsHost (nativeWidth (definition), nativeHeight (definition));

    struct Setting
    {
        float value;
        float degrees;  // clockwise from straight up
    };

    const Setting settings[] = { { 0.0f, -150.0f }, { 0.25f, -75.0f }, { 0.75f, 75.0f }, { 1.0f, 150.0f } };

    for (const auto& setting : settings)
    {
        for (const auto& id : knobIds)
            screen.setByHost (id, setting.value);

        const auto shot = screen.snapshot();

        for (size_t k = 0; k < definition.knobs.size(); ++k)
        {
            SCOPED_TRACE (knobIds[(int) k] + " at " + juce::String (setting.value));
            const auto centre = skinToNative (definition, { definition.knobs[k].centreX, definition.knobs[k].centreY });
            EXPECT_TRUE (pointerShowsAt (shot, centre, setting.degrees));
        }
    }
}

// The sweep and the offset are each knob's own: a knob pictured at another pose, or one that turns
// less far, is drawn from its layout, not from this pedal's 300 degrees.
TEST (EditorArtwork, EachKnobTurnsBySweepAndOffsetOfItsOwnLayout)
{
    struct Pose
    {
        float sweepDegrees, offsetDegrees, value;
        float degrees;  // clockwise from straight up: (value - 0.5) x sweep + offset
    };

    const Pose poses[] = {
        { 300.0f, 0.0f, 0.75f, 75.0f },
        { 200.0f, 0.0f, 1.0f, 100.0f },
        { 300.0f, 40.0f, 0.5f, 40.0f },
        { 90.0f, -60.0f, 0.0f, -105.0f },
        { 0.0f, 120.0f, 0.9f, 120.0f },
    };

    auto definition = withPointerSkin();
    ASSERT_EQ (definition.knobs.size(), std::size (poses));
    for (size_t k = 0; k < std::size (poses); ++k)
    {
        definition.knobs[k].sweepDegrees = poses[k].sweepDegrees;
        definition.knobs[k].offsetDegrees = poses[k].offsetDegrees;
    }

    EditorOnScreen screen (definition);
    screen.resizeAsHost (nativeWidth (definition), nativeHeight (definition));
    for (size_t k = 0; k < std::size (poses); ++k)
        screen.setByHost (knobIds[(int) k], poses[k].value);

    const auto shot = screen.snapshot();

    for (size_t k = 0; k < std::size (poses); ++k)
    {
        SCOPED_TRACE (knobIds[(int) k]);
        const auto centre = skinToNative (definition, { definition.knobs[k].centreX, definition.knobs[k].centreY });
        EXPECT_TRUE (pointerShowsAt (shot, centre, poses[k].degrees));
    }
}

// Only the knob's circle turns: the corners of its square keep the artwork as it is, even where
// the turned square would reach into them (an eighth of a turn reaches furthest).
TEST (EditorArtwork, ATurnedKnobLeavesTheCornersOfItsSquareAsTheArtworkShowsThem)
{
    auto definition = makePedalDefinition();
    definition.skinImageData = bytesOf (halfRedKnobSkinPng());
    definition.skinImageSize = (int) halfRedKnobSkinPng().getSize();
    const auto skin = decode (definition.skinImageData, definition.skinImageSize);
    ASSERT_TRUE (skin.isValid());

    EditorOnScreen screen (definition);
    screen.resizeAsHost (nativeWidth (definition), nativeHeight (definition));
    for (const auto& id : knobIds)
        screen.setByHost (id, 0.65f);  // (0.65 - 0.5) x 300 = 45 degrees

    const auto shot = screen.snapshot();
    const auto outside = (float) definition.knobRadius + 3.0f;

    for (size_t k = 0; k < definition.knobs.size(); ++k)
    {
        const auto centre = juce::Point<int> (definition.knobs[k].centreX, definition.knobs[k].centreY);

        // Half-way between an axis and a diagonal, just outside the circle: unturned it is red on
        // the right and grey on the left; turned by 45 degrees the other half would land there.
        for (const auto degrees : { 22.5f, 202.5f })
        {
            SCOPED_TRACE (knobIds[(int) k] + " at " + juce::String (degrees) + " degrees");
            const auto radians = juce::degreesToRadians (degrees);
            const auto inSkin = juce::Point<int> ((int) std::floor ((float) centre.x + outside * std::sin (radians)),
                                                  (int) std::floor ((float) centre.y - outside * std::cos (radians)));
            const auto onScreen = skinToNative (definition, inSkin);
            EXPECT_LE (channelDistance (shot.getPixelAt (onScreen.x, onScreen.y), skin.getPixelAt (inSkin.x, inSkin.y)), 1);
        }
    }
}

TEST (EditorArtwork, TheLedIsCoveredOnlyWhileThePedalIsOff)
{
    const auto definition = makePedalDefinition();
    const auto& layout = definition.footSwitches[0];
    const auto shade = layout.ledShadeColour;
    const auto lens = layout.ledLensColour;
    const auto rim = juce::Colour (0xff2e1a05);

    for (const auto width : { 1110, 640 })
    {
        SCOPED_TRACE ("width " + juce::String (width));
        EditorOnScreen screen (definition);
        screen.resizeAsHost (width, juce::roundToInt (width / 0.925));
        ASSERT_EQ (screen.editor->getWidth(), width);

        const auto s = (float) width / (float) definition.skinSourceArea.getWidth();
        const auto centre = juce::Point<float> ((float) (layout.ledCentreX - definition.skinSourceArea.getX()) * s,
                                                (float) (layout.ledCentreY - definition.skinSourceArea.getY()) * s);
        const auto glowRadius = (float) layout.ledGlowRadius * s;
        const auto pixelAt = [&] (const juce::Image& image, float distance, float dx, float dy)
        { return image.getPixelAt ((int) std::floor (centre.x + dx * distance), (int) std::floor (centre.y + dy * distance)); };

        ASSERT_EQ (screen.raw ("active"), 1.0f);
        const auto lit = screen.snapshot();
        screen.setByHost ("active", 0.0f);
        const auto unlit = screen.snapshot();

        // While on, the artwork's own lit LED shows untouched.
        if (width == nativeWidth (definition))
        {
            const auto skin = decode (definition.skinImageData, definition.skinImageSize);
            const auto square = juce::Rectangle<int> (layout.ledCentreX, layout.ledCentreY, 0, 0).expanded (layout.ledGlowRadius + 2);
            EXPECT_EQ (maxDifference (lit, square.withPosition (skinToNative (definition, square.getPosition())), skin,
                                      square.getPosition()),
                       0);
        }

        // While off: the unlit lens in the middle, solid shade out to 0.65 of the glow radius.
        EXPECT_EQ (unlit.getPixelAt ((int) centre.x, (int) centre.y), lens);

        for (const auto& direction : { juce::Point<float> (1, 0), { -1, 0 }, { 0, 1 }, { 0, -1 } })
        {
            EXPECT_EQ (pixelAt (unlit, 0.5f * glowRadius, direction.x, direction.y), shade);
            EXPECT_EQ (pixelAt (unlit, 0.6f * glowRadius, direction.x, direction.y), shade);
        }

        // The lens has a darker rim of its own colour at 0.625.
        if (width == nativeWidth (definition))
        {
            const auto lensRadius = (float) layout.ledLensRadius;
            const auto onRim = pixelAt (unlit, lensRadius - 1.0f, 1.0f, 0.0f);
            EXPECT_LT (channelDistance (onRim, rim), channelDistance (onRim, lens)) << onRim.toDisplayString (true).toStdString();
            EXPECT_EQ (pixelAt (unlit, lensRadius - 3.0f, 1.0f, 0.0f), lens);
        }

        // Nothing else of the picture changes: beyond the glow radius both pictures are equal.
        const auto ledBox = juce::Rectangle<float> (centre.x - glowRadius, centre.y - glowRadius, 2 * glowRadius, 2 * glowRadius)
                                .getSmallestIntegerContainer()
                                .expanded (1);
        int changedElsewhere = 0;
        for (int y = 0; y < lit.getHeight(); ++y)
            for (int x = 0; x < lit.getWidth(); ++x)
                if (! ledBox.contains (x, y) && lit.getPixelAt (x, y) != unlit.getPixelAt (x, y))
                    ++changedElsewhere;
        EXPECT_EQ (changedElsewhere, 0);
    }
}

// The lens is the layout's own: a radius of 0 or less falls back to 0.58 of the glow radius, and a
// transparent lens colour leaves only the shade.
TEST (EditorArtwork, TheUnlitLensFollowsItsLayout)
{
    struct Lens
    {
        const char* name;
        int radius;
        juce::uint8 alpha;
        bool lensAtCentre;      // the lens colour, not the shade, at the LED centre
        bool lensAtHalfGlow;    // the lens colour, not the shade, half a glow radius out
    };

    // The glow radius is 44 skin pixels: half of it (22) lies outside a lens of 14 but inside the
    // fallback lens of 0.58 x 44 = 25.5, whose rim starts about 24 pixels out.
    const Lens lenses[] = {
        { "this pedal's lens of 14", 14, 0xff, true, false },
        { "radius 0 takes 0.58 of the glow", 0, 0xff, true, true },
        { "a negative radius takes 0.58 of the glow", -3, 0xff, true, true },
        { "a transparent lens is left out", 14, 0x00, false, false },
        { "a transparent fallback lens is left out", 0, 0x00, false, false },
    };

    for (const auto& lens : lenses)
    {
        SCOPED_TRACE (lens.name);
        auto definition = makePedalDefinition();
        auto& layout = definition.footSwitches[0];
        layout.ledLensRadius = lens.radius;
        layout.ledLensColour = layout.ledLensColour.withAlpha (lens.alpha);

        EditorOnScreen screen (definition);
        screen.resizeAsHost (nativeWidth (definition), nativeHeight (definition));
        screen.setByHost ("active", 0.0f);
        const auto shot = screen.snapshot();

        const auto centre = skinToNative (definition, { layout.ledCentreX, layout.ledCentreY });
        const auto halfGlow = centre.translated (layout.ledGlowRadius / 2, 0);
        const auto opaqueLens = layout.ledLensColour.withAlpha ((juce::uint8) 0xff);

        EXPECT_EQ (shot.getPixelAt (centre.x, centre.y), lens.lensAtCentre ? opaqueLens : layout.ledShadeColour);
        EXPECT_EQ (shot.getPixelAt (halfGlow.x, halfGlow.y), lens.lensAtHalfGlow ? opaqueLens : layout.ledShadeColour);
    }
}

// The number of positions and of lever frames is the layout's frame count: a two-position switch
// splits its area in halves and never shows a third frame, whatever the parameter holds.
TEST (ModeSwitch, ATwoPositionSwitchSplitsItsAreaInHalvesAndShowsTwoFrames)
{
    auto definition = withColouredLever();
    definition.modeSwitches[0].frameCount = 2;

    EditorOnScreen screen (definition);
    screen.resizeAsHost (nativeWidth (definition), nativeHeight (definition));
    ASSERT_EQ (screen.modeSwitch().getNumPositions(), 2);
    const auto area = screen.areaOf (screen.modeSwitch()).toFloat();

    struct Click
    {
        float proportion;  // down the area, 0 at the top
        float expected;
    };

    // In thirds, 0.4 and 0.9 would choose 1 and 2.
    const Click clicks[] = { { 0.1f, 0.0f }, { 0.4f, 0.0f }, { 0.6f, 1.0f }, { 0.9f, 1.0f } };

    for (const auto& click : clicks)
    {
        SCOPED_TRACE ("click at " + juce::String (click.proportion));
        screen.setByHost ("mode", 2.0f);
        screen.mouse->click ({ area.getCentreX(), area.getY() + click.proportion * area.getHeight() });
        screen.mouse->pause();
        EXPECT_EQ (screen.raw ("mode"), click.expected);
    }

    // "Dezidori" has no frame of its own here: the last frame there is stands in for it.
    const auto& sprite = definition.modeSwitches[0].spriteArea;
    const auto leverCentre = skinToNative (definition, sprite.getCentre());
    for (const auto& [mode, frame] : { std::pair { 0.0f, 0 }, std::pair { 1.0f, 1 }, std::pair { 2.0f, 1 } })
    {
        SCOPED_TRACE ("mode " + juce::String (mode));
        screen.setByHost ("mode", mode);
        EXPECT_LE (channelDistance (screen.snapshot().getPixelAt (leverCentre.x, leverCentre.y), frameColours[frame]), 2);
    }
}

TEST (EditorArtwork, TheLeverShowsTheFrameOfTheRoundedAndClampedMode)
{
    const auto definition = withColouredLever();
    const auto spriteArea = definition.modeSwitches[0].spriteArea;

    struct Setting
    {
        float rawMode;
        int frame;
    };

    // Values outside the three choices can only come from outside the parameter's own range
    // handling; they still must not pick a frame outside the strip.
    const Setting settings[] = { { 0.0f, 0 }, { 1.0f, 1 }, { 2.0f, 2 }, { 1.4f, 1 }, { 1.6f, 2 }, { -3.0f, 0 }, { 7.0f, 2 } };

    struct Scale
    {
        int width;
        juce::Rectangle<int> leverOnScreen;
    };

    const Scale scales[] = { { 1110, spriteArea.withPosition (skinToNative (definition, spriteArea.getPosition())) },
                             { 640, { 481, 206, 63, 81 } } };

    for (const auto& scale : scales)
    {
        const auto height = juce::roundToInt (scale.width / 0.925);
        EditorOnScreen screen (definition);
        screen.resizeAsHost (scale.width, height);

        // The same face without any lever, to show that nothing is drawn beyond the lever's place.
        EditorOnScreen withoutLever (withUndecodableLever());
        withoutLever.resizeAsHost (scale.width, height);
        const auto bare = withoutLever.snapshot();

        auto* modeValue = screen.processor.getParameterTree().getRawParameterValue ("mode");

        for (const auto& setting : settings)
        {
            SCOPED_TRACE ("width " + juce::String (scale.width) + ", mode " + juce::String (setting.rawMode));
            modeValue->store (setting.rawMode);
            const auto shot = screen.snapshot();
            const auto expected = frameColours[setting.frame];
            const auto inside = scale.leverOnScreen.reduced (2);
            const auto edge = scale.leverOnScreen.expanded (1);
            const auto surroundings = scale.leverOnScreen.expanded (16);

            int wrongInside = 0, changedAround = 0;
            for (int y = surroundings.getY(); y < surroundings.getBottom(); ++y)
            {
                for (int x = surroundings.getX(); x < surroundings.getRight(); ++x)
                {
                    if (inside.contains (x, y))
                        wrongInside += channelDistance (shot.getPixelAt (x, y), expected) > 2 ? 1 : 0;
                    else if (! edge.contains (x, y))
                        changedAround += shot.getPixelAt (x, y) != bare.getPixelAt (x, y) ? 1 : 0;
                }
            }

            EXPECT_EQ (wrongInside, 0);
            EXPECT_EQ (changedAround, 0);
        }
    }
}

TEST (EditorArtwork, TheLeverFramesComposeOverTheSkinArtwork)
{
    const auto definition = makePedalDefinition();
    const auto& layout = definition.modeSwitches[0];
    const auto skin = decode (definition.skinImageData, definition.skinImageSize);
    const auto lever = decode (layout.spriteData, layout.spriteSize);
    ASSERT_TRUE (skin.isValid());
    ASSERT_TRUE (lever.isValid());

    EditorOnScreen screen (definition);
    screen.resizeAsHost (nativeWidth (definition), nativeHeight (definition));

    for (int mode = 0; mode < layout.frameCount; ++mode)
    {
        SCOPED_TRACE ("mode " + juce::String (mode));
        screen.setByHost ("mode", (float) mode);

        juce::Image expected (juce::Image::ARGB, layout.spriteArea.getWidth(), layout.spriteArea.getHeight(), true);
        {
            juce::Graphics g (expected);
            g.drawImageAt (skin.getClippedImage (layout.spriteArea), 0, 0);
            g.drawImageAt (lever.getClippedImage ({ 0, mode * layout.spriteArea.getHeight(),
                                                    layout.spriteArea.getWidth(), layout.spriteArea.getHeight() }),
                           0, 0);
        }

        const auto onScreen = layout.spriteArea.withPosition (skinToNative (definition, layout.spriteArea.getPosition()));
        EXPECT_LE (maxDifference (screen.snapshot(), onScreen, expected, { 0, 0 }), 1);
    }
}

namespace
{
struct PaintCounter : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};
} // namespace

TEST (EditorArtwork, TheFaceRepaintsItselfSoHostChangesShowWithoutAnyClick)
{
    EditorOnScreen screen (withColouredLever());
    const auto lever = screen.modeSwitch().getBounds();

    // A transparent watcher over the lever: it is painted whenever the face under it is.
    PaintCounter watcher;
    screen.skin().addAndMakeVisible (watcher);
    watcher.setBounds (lever);
    pumpMessages (150);

    screen.setByHost ("mode", 0.0f);
    watcher.paints = 0;
    pumpMessages (300);

    // 300 ms of a 50 ms repaint cycle; a slow cycle or none at all leaves this at one or zero.
    EXPECT_GE (watcher.paints, 2);
    const auto shot = screen.snapshot();
    const auto leverCentre = juce::Point<int> (481 + 63 / 2, 206 + 81 / 2);
    EXPECT_LE (channelDistance (shot.getPixelAt (leverCentre.x, leverCentre.y), frameColours[0]), 2);
}

TEST (EditorArtwork, AnUndecodableSkinLeavesABlackFaceWithWorkingControls)
{
    const auto definition = withUndecodableSkin();
    EditorOnScreen screen (definition);

    EXPECT_FALSE (screen.skin().getSkinImage().isValid());
    for (auto* knob : screen.controls<KnobSprite>())
        EXPECT_FALSE (knob->getKnobImage().isValid());

    // Everything but the LED, the lever and the resize grip is the black fill.
    const auto shot = screen.snapshot();
    const auto ledArea = juce::Rectangle<int> (321, 436, 0, 0).expanded (28);
    const auto leverArea = juce::Rectangle<int> (481, 206, 63, 81).expanded (2);
    const auto gripArea = screen.editor->getLocalBounds().removeFromBottom (24).removeFromRight (24);
    int notBlack = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (! ledArea.contains (x, y) && ! leverArea.contains (x, y) && ! gripArea.contains (x, y))
                notBlack += shot.getPixelAt (x, y) != juce::Colour (0xff000000) ? 1 : 0;
    EXPECT_EQ (notBlack, 0);

    // The controls still answer the mouse.
    screen.mouse->click (screen.centreOf (screen.footSwitch()));
    screen.mouse->pause();
    EXPECT_EQ (screen.raw ("active"), 0.0f);
    EXPECT_EQ (screen.snapshot().getPixelAt (321, 435), definition.footSwitches[0].ledLensColour);

    const auto modeArea = screen.areaOf (screen.modeSwitch()).toFloat();
    screen.mouse->click ({ modeArea.getCentreX(), modeArea.getBottom() - 2.0f });
    screen.mouse->pause();
    EXPECT_EQ (screen.raw ("mode"), 2.0f);

    const auto knobCentre = screen.centreOf (screen.knob (1));
    screen.mouse->press (knobCentre);
    screen.mouse->dragTo (knobCentre.translated (0.0f, -44.0f));
    screen.mouse->release (knobCentre.translated (0.0f, -44.0f));
    EXPECT_NEAR (screen.raw ("variation"), 0.7f, 1.0e-6f);
}

TEST (EditorArtwork, AnUndecodableLeverIsLeftOutWhileItsSwitchAndTheOtherLeversWork)
{
    const auto definition = withUndecodableLeverBeforeAGoodOne();
    EditorOnScreen screen (definition);
    screen.resizeAsHost (nativeWidth (definition), nativeHeight (definition));
    ASSERT_EQ (screen.controls<ModeSwitchArea>().size(), 2u);
    EXPECT_FALSE (screen.skin().getSpriteImage (0).isValid());
    EXPECT_TRUE (screen.skin().getSpriteImage (1).isValid());

    const auto skin = decode (definition.skinImageData, definition.skinImageSize);
    const auto& broken = definition.modeSwitches[0].spriteArea;
    const auto& good = definition.modeSwitches[1].spriteArea;
    const auto brokenOnScreen = broken.withPosition (skinToNative (definition, broken.getPosition()));
    const auto goodCentre = skinToNative (definition, good.getCentre());

    // A click on the broken switch's bottom band still chooses the last mode, and the good
    // switch's lever follows it.
    const auto area = screen.areaOf (screen.modeSwitch (0)).toFloat();
    screen.mouse->click ({ area.getCentreX(), area.getBottom() - 5.0f });
    EXPECT_EQ (screen.raw ("mode"), 2.0f);

    const auto shot = screen.snapshot();
    EXPECT_EQ (maxDifference (shot, brokenOnScreen, skin, broken.getPosition()), 0);
    EXPECT_LE (channelDistance (shot.getPixelAt (goodCentre.x, goodCentre.y), frameColours[2]), 2);
}

TEST (EditorArtwork, ASecondEditorSharesTheDecodedArtworkOfTheFirst)
{
    const auto definition = makePedalDefinition();
    EditorOnScreen first (definition);
    EditorOnScreen second (definition);

    const auto& skin = first.skin().getSkinImage();
    ASSERT_TRUE (skin.isValid());
    EXPECT_EQ (skin.getWidth(), 1254);
    EXPECT_EQ (skin.getHeight(), 1254);
    EXPECT_FALSE (skin.hasAlphaChannel());
    EXPECT_TRUE (first.skin().getSpriteImage (0).hasAlphaChannel());

    EXPECT_EQ (pixelData (second.skin().getSkinImage()), pixelData (skin));
    EXPECT_EQ (pixelData (second.skin().getSpriteImage (0)), pixelData (first.skin().getSpriteImage (0)));

    // Each knob's picture is a window into the shared skin pixels, not a copy.
    const juce::Image::BitmapData skinBits (skin, juce::Image::BitmapData::readOnly);
    for (size_t k = 0; k < definition.knobs.size(); ++k)
    {
        const auto square = knobSquareInSkin (definition, k);
        EXPECT_EQ (first.knob (k).getKnobImage().getBounds(), square.withZeroOrigin());
        EXPECT_EQ (pixelData (first.knob (k).getKnobImage()), skinBits.getPixelPointer (square.getX(), square.getY()));
        EXPECT_EQ (pixelData (second.knob (k).getKnobImage()), skinBits.getPixelPointer (square.getX(), square.getY()));
    }
}

//==============================================================================
// How controls find their parameters.

TEST (EditorParameters, ControlsNamingNoParameterStayInertAndDrawNothingOfTheirOwn)
{
    auto definition = withColouredLever();
    for (auto& knob : definition.knobs)
        knob.parameterId = "unknown-" + knob.parameterId;
    definition.footSwitches[0].parameterId = "unknown-active";
    definition.modeSwitches[0].parameterId = "unknown-mode";

    EditorOnScreen screen (definition);
    screen.resizeAsHost (nativeWidth (definition), nativeHeight (definition));
    screen.host.clear();

    const auto knobCentre = screen.centreOf (screen.knob (0));
    screen.mouse->press (knobCentre);
    screen.mouse->dragTo (knobCentre.translated (0.0f, -60.0f));
    screen.mouse->release (knobCentre.translated (0.0f, -60.0f));
    screen.mouse->pause();
    screen.mouse->click (screen.centreOf (screen.footSwitch()));
    screen.mouse->pause();
    screen.mouse->click (screen.areaOf (screen.modeSwitch()).toFloat().getTopLeft().translated (5.0f, 5.0f));

    EXPECT_TRUE (screen.host.changes.empty());
    EXPECT_TRUE (screen.host.gestureBegins.empty());
    EXPECT_EQ (screen.raw ("active"), 1.0f);
    EXPECT_EQ (screen.raw ("mode"), 1.0f);

    // With the real parameters switched, the face still shows the lit LED and no lever.
    screen.setByHost ("active", 0.0f);
    screen.setByHost ("mode", 2.0f);
    const auto shot = screen.snapshot();
    const auto skin = decode (definition.skinImageData, definition.skinImageSize);
    const auto& foot = definition.footSwitches[0];
    const auto ledSquare = juce::Rectangle<int> (foot.ledCentreX, foot.ledCentreY, 0, 0).expanded (foot.ledGlowRadius);
    const auto leverArea = definition.modeSwitches[0].spriteArea;
    EXPECT_EQ (maxDifference (shot, ledSquare.withPosition (skinToNative (definition, ledSquare.getPosition())), skin, ledSquare.getPosition()), 0);
    EXPECT_EQ (maxDifference (shot, leverArea.withPosition (skinToNative (definition, leverArea.getPosition())), skin, leverArea.getPosition()), 0);
}

TEST (EditorParameters, AnIdPrefixSelectsTheParametersOfOneOfSeveralPedals)
{
    // A tree holding this pedal's parameters under "left_" ids, as a double pedal might.
    auto prefixed = makePedalDefinition();
    for (auto& spec : prefixed.parameters)
        spec.id = "left_" + spec.id;
    prefixed.parameters[0].defaultValue = 0.2f;
    PedalPluginProcessor processor (prefixed);
    auto& tree = processor.getParameterTree();

    PedalSkinComponent skin (prefixed, tree, "left_");
    skin.setSize (nativeWidth (prefixed), nativeHeight (prefixed));

    std::vector<KnobSprite*> knobs;
    for (auto* child : skin.getChildren())
        if (auto* knob = dynamic_cast<KnobSprite*> (child))
            knobs.push_back (knob);
    ASSERT_EQ (knobs.size(), 5u);

    for (int i = 0; i < 5; ++i)
    {
        auto* parameter = tree.getParameter ("left_" + knobIds[i]);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.1f * (float) (i + 2)));
        EXPECT_NEAR (knobs[(size_t) i]->getValue(), 0.1 * (i + 2), 1.0e-6) << knobIds[i];
    }

    EXPECT_NEAR (knobs[0]->getDoubleClickReturnValue(), 0.2, 1.0e-6);

    auto* active = tree.getParameter ("left_active");
    active->setValueNotifyingHost (0.0f);
    const auto& foot = prefixed.footSwitches[0];
    const auto ledCentre = skinToNative (prefixed, { foot.ledCentreX, foot.ledCentreY });
    EXPECT_EQ (skin.createComponentSnapshot (skin.getLocalBounds()).getPixelAt (ledCentre.x, ledCentre.y), foot.ledLensColour);
}

//==============================================================================
// Pictures of the editor for people to look at, written into the build tree.
// Pictures of the window in each of its states, written for people to look at; the footswitch and
// the mode switch must change their own places in the picture and nothing else.
TEST (EditorScreenshots, TheWindowIsPicturedInEachOfItsStatesAndEachSwitchChangesOnlyItsOwnPlace)
{
    struct State
    {
        const char* name;
        int width;
        std::function<void (EditorOnScreen&)> set;
    };

    const auto allKnobs = [] (float value) { return [value] (EditorOnScreen& s) { for (const auto& id : knobIds) s.setByHost (id, value); }; };
    const auto modeOf = [] (float value) { return [value] (EditorOnScreen& s) { s.setByHost ("mode", value); }; };

    const State states[] = {
        { "editor-default", 640, [] (EditorOnScreen&) {} },
        { "editor-off", 640, [] (EditorOnScreen& s) { s.setByHost ("active", 0.0f); } },
        { "editor-mode-finch", 640, modeOf (0.0f) },
        { "editor-mode-species", 640, modeOf (1.0f) },
        { "editor-mode-dezidori", 640, modeOf (2.0f) },
        { "editor-smallest", 1, [] (EditorOnScreen&) {} },
        { "editor-largest", 5000, [] (EditorOnScreen&) {} },
        { "editor-knobs-at-0", 640, allKnobs (0.0f) },
        { "editor-knobs-at-1", 640, allKnobs (1.0f) },
    };

    const auto folder = juce::File (VIVIVUR_BINARY_DIR).getChildFile ("screenshots");
    std::map<juce::String, juce::Image> pictures;

    for (const auto& state : states)
    {
        SCOPED_TRACE (state.name);
        EditorOnScreen screen;
        screen.resizeAsHost (state.width, juce::roundToInt (state.width / 0.925));
        state.set (screen);

        const auto file = folder.getChildFile (juce::String (state.name) + ".png");
        pictures[state.name] = screen.snapshot();
        ASSERT_TRUE (writePng (pictures[state.name], file));

        const auto readBack = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (readBack.getWidth(), screen.editor->getWidth());
        EXPECT_EQ (readBack.getHeight(), screen.editor->getHeight());
    }

    // Where the LED and the lever sit in the 640-pixel-wide window, with a pixel of edge around.
    const auto definition = makePedalDefinition();
    const auto inWindow = [&definition] (juce::Rectangle<int> skinArea)
    {
        const auto scale = 640.0f / static_cast<float> (definition.skinSourceArea.getWidth());
        return (skinArea - definition.skinSourceArea.getPosition()).toFloat().transformedBy (juce::AffineTransform::scale (scale))
            .getSmallestIntegerContainer().expanded (1);
    };
    const auto& foot = definition.footSwitches[0];
    const auto ledArea = inWindow (juce::Rectangle<int> (foot.ledCentreX, foot.ledCentreY, 0, 0).expanded (foot.ledGlowRadius));
    const auto leverArea = inWindow (definition.modeSwitches[0].spriteArea);

    const struct
    {
        const char* name;
        juce::Rectangle<int> place;  // empty: the same picture as the default one
    } switched[] = { { "editor-off", ledArea }, { "editor-mode-finch", leverArea }, { "editor-mode-species", {} },
                     { "editor-mode-dezidori", leverArea } };

    const auto& standard = pictures["editor-default"];
    for (const auto& state : switched)
    {
        SCOPED_TRACE (state.name);
        const auto& picture = pictures[state.name];
        ASSERT_EQ (picture.getBounds(), standard.getBounds());
        int inside = 0, outside = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (picture.getPixelAt (x, y) != standard.getPixelAt (x, y))
                    (state.place.contains (x, y) ? inside : outside) += 1;

        EXPECT_EQ (outside, 0) << "pixels changed away from the switch's own place";
        if (state.place.isEmpty())
        {
            EXPECT_EQ (inside, 0) << "the default mode's picture differs from the default picture";
        }
        else
        {
            EXPECT_GT (inside, state.place.getWidth() * state.place.getHeight() / 20) << "the switch's place hardly changed";
        }
    }
}

// The face's artwork is painted once per size into a cached picture, with the knobs drawn into it
// at their turns; a repaint from the cache must show exactly what painting everything afresh shows,
// with the LED, the lever and the knobs drawn from their current values, into the opaque (RGB) or
// alpha-composited (ARGB) surface of a host's window.
TEST (EditorArtwork, TheCachedFaceShowsExactlyWhatAFreshPaintShowsAtEverySize)
{
    const auto definition = makePedalDefinition();
    EditorOnScreen screen (definition);
    const int widths[] = { juce::roundToInt (definition.editorWidth * 0.67), definition.editorWidth, 2 * definition.editorWidth };

    const juce::Image::PixelFormat surfaces[] = { juce::Image::RGB, juce::Image::ARGB };
    const auto paintOnto = [&screen] (juce::Image::PixelFormat format)
    {
        juce::Image image (format, screen.editor->getWidth(), screen.editor->getHeight(), true);
        juce::Graphics g (image);
        screen.editor->paintEntireComponent (g, true);
        return image;
    };

    const auto differingPixels = [] (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return -1;
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += a.getPixelAt (x, y) == b.getPixelAt (x, y) ? 0 : 1;
        return differing;
    };

    for (const auto width : widths)
    {
        SCOPED_TRACE ("width " + juce::String (width));
        screen.resizeAsHost (width, juce::roundToInt (width / 0.925));
        ASSERT_EQ (screen.editor->getWidth(), width);

        // Pedal on and off, the lever, and every knob at its own value, moved between repaints
        // from the caches: the ends of the sweep, the unturned middle and turns in between.
        struct State
        {
            float active, mode, knobs[5];
        };
        const State states[] = { { 1.0f, 0.0f, { 0.0f, 0.37f, 0.5f, 0.74f, 1.0f } },
                                 { 0.0f, 2.0f, { 1.0f, 0.11f, 0.0f, 0.5f, 0.93f } },
                                 { 1.0f, 1.0f, { 0.5f, 0.62f, 1.0f, 0.25f, 0.03f } } };
        for (const auto& state : states)
        {
            SCOPED_TRACE (testing::Message() << "active " << state.active << " mode " << state.mode);
            screen.setByHost ("active", state.active);
            screen.setByHost ("mode", state.mode);
            screen.skin().setFaceCaching (true);
            const auto snapshotBefore = screen.snapshot();
            for (int k = 0; k < knobIds.size(); ++k)
                screen.setByHost (knobIds[k], state.knobs[k]);

            std::vector<juce::Image> cached;
            for (const auto& surface : surfaces)
                cached.push_back (paintOnto (surface));
            const auto cachedSnapshot = screen.snapshot();
            const auto cachedAgain = screen.snapshot();

            screen.skin().setFaceCaching (false);
            for (size_t i = 0; i < std::size (surfaces); ++i)
                EXPECT_EQ (differingPixels (cached[i], paintOnto (surfaces[i])), 0) << (surfaces[i] == juce::Image::RGB ? "RGB" : "ARGB");
            const auto fresh = screen.snapshot();
            screen.skin().setFaceCaching (true);

            EXPECT_EQ (differingPixels (cachedSnapshot, fresh), 0);
            EXPECT_EQ (differingPixels (cachedAgain, fresh), 0);
            EXPECT_GT (differingPixels (snapshotBefore, fresh), 0) << "the knobs were to turn between the repaints";
        }
    }
}

//==============================================================================
// The standalone pedal's knobs and switches each open their MIDI menu on a right-click or on a
// long press (a long touch on a touch screen), and that press does nothing else; a short press is
// still a click. In a plug-in format (the hosts do their own MIDI learn) a right-click opens nothing.
TEST (ControlMenus, TheStandalonesControlsOpenTheirMidiMenuInsteadOfActing)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    EditorOnScreen screen;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_NE (screen.processor.getMidiFootControl(), nullptr);
    ASSERT_TRUE (screen.mouse->canSend());

    struct Press
    {
        const char* what;
        juce::Component& control;
        bool held;
    };
    const Press presses[] = {
        { "a right-click on a knob", screen.knob (0), false },
        { "a right-click on the footswitch", screen.footSwitch(), false },
        { "a right-click on the mode switch", screen.modeSwitch(), false },
        { "a long press on a knob", screen.knob (4), true },
        { "a long press on the footswitch", screen.footSwitch(), true },
        { "a long press on the mode switch", screen.modeSwitch(), true },
    };
    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.what);
        screen.host.clear();
        if (press.held)
            screen.mouse->hold (screen.centreOf (press.control), 800);
        else
            screen.mouse->rightClick (screen.centreOf (press.control));
        // Looked at before the menu's own timer runs: on a display without a window manager no
        // window has the focus, and a menu closes itself when its application has none.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu opened";
        pumpMessages (50);
        screen.mouse->pause();
        EXPECT_TRUE (screen.host.changes.empty()) << "the press also moved the control";
    }

    // From the keyboard, on the focused control.
    const juce::KeyPress shiftF10 (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0);
    for (auto* control : std::initializer_list<juce::Component*> { &screen.knob (2), &screen.footSwitch(), &screen.modeSwitch() })
    {
        EXPECT_TRUE (control->keyPressed (shiftF10));
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "Shift+F10 opened no menu";
        pumpMessages (50);
    }

    screen.host.clear();
    screen.mouse->hold (screen.centreOf (screen.footSwitch()), 300);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (screen.raw ("active"), 0.0f) << "a short press is a stomp";
}

TEST (ControlMenus, APlugInsControlsHaveNoMenu)
{
    EditorOnScreen screen;
    ASSERT_EQ (screen.processor.getMidiFootControl(), nullptr);
    for (auto* control : std::initializer_list<juce::Component*> { &screen.knob (0), &screen.modeSwitch() })
    {
        screen.mouse->rightClick (screen.centreOf (*control));
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
        screen.mouse->pause();
    }
}
