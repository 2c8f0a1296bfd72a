// The editor for a player who uses a screen reader or the keyboard: the accessibility tree JUCE hands
// to the platform's screen reader (each control's role, title, description, value and actions), and
// every control driven by key presses that go through JUCE's own key dispatch of a window on the
// (virtual) display.

#include "EditorOnScreen.h"

#include <gtest/gtest.h>

#include <functional>

using namespace editor_testing;

namespace
{
// What the definition says each control is, in the face's reading order.
struct ExpectedControl
{
    const char* id;
    const char* title;
    juce::AccessibilityRole role;
};

const ExpectedControl faceOrder[] = {
    { "origin", "Origin", juce::AccessibilityRole::slider },
    { "variation", "Variation", juce::AccessibilityRole::slider },
    { "selection", "Selection", juce::AccessibilityRole::slider },
    { "fitness", "Fitness", juce::AccessibilityRole::slider },
    { "mix", "Mix", juce::AccessibilityRole::slider },
    { "mode", "Mode", juce::AccessibilityRole::group },
    { "active", "Active", juce::AccessibilityRole::toggleButton },
};

juce::String describe (const juce::String& id)
{
    for (const auto& spec : makePedalDefinition().parameters)
        if (spec.id == id)
            return spec.description;
    return {};
}

juce::String valueOf (const juce::AccessibilityHandler& handler)
{
    const auto* value = handler.getValueInterface();
    return value != nullptr ? value->getCurrentValueAsString() : juce::String ("(no value)");
}

// A window with the editor whose face has the keyboard focus, as when the host gives the plug-in's
// window the focus; keys are sent through the window's peer, as the windowing system delivers them.
class KeyboardAtTheEditor : public EditorOnScreen
{
public:
    KeyboardAtTheEditor()
    {
        skin().grabKeyboardFocus();
        pumpMessages (30);
    }

    bool hasFocus() { return skin().hasKeyboardFocus (true); }

    void press (int keyCode, juce::ModifierKeys modifiers = {})
    {
        if (auto* peer = editor->getPeer())
            peer->handleKeyPress (juce::KeyPress (keyCode, modifiers, 0));
    }

    // The control holding the focus (the mode switch holds it in the button of a position), the
    // face itself, or nothing.
    juce::Component* focused() const
    {
        for (auto* control : skin().getControlsInFocusOrder())
            if (control->hasKeyboardFocus (true))
                return control;
        return skin().hasKeyboardFocus (false) ? &skin() : nullptr;
    }

    juce::String focusedTitle() const
    {
        const auto* component = focused();
        return component != nullptr ? component->getTitle() : juce::String ("(nothing)");
    }

    // The title of the very component that has the focus.
    static juce::String titleWithFocus()
    {
        const auto* component = juce::Component::getCurrentlyFocusedComponent();
        return component != nullptr ? component->getTitle() : juce::String ("(nothing)");
    }

    juce::Component& control (const juce::String& id)
    {
        const auto order = skin().getControlsInFocusOrder();
        for (size_t i = 0; i < std::size (faceOrder); ++i)
            if (id == faceOrder[i].id)
                return *order.at (i);
        throw std::runtime_error ("no control for " + id.toStdString());
    }

    void focusOn (const juce::String& id)
    {
        control (id).grabKeyboardFocus();
        pumpMessages (10);
    }
};

// The parts of two pictures of the same size that differ.
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}
} // namespace

//==============================================================================
// The tree a screen reader walks: the face, then each control in the face's reading order with the
// parameter's name as its title, the definition's words as its description and the parameter's own
// text as its value.
TEST (EditorAccessibility, EachControlIsNamedDescribedAndReadAsItsParameterInTheFacesOrder)
{
    EditorOnScreen screen;
    auto* face = screen.skin().getAccessibilityHandler();
    ASSERT_NE (face, nullptr) << "the face is hidden from screen readers";
    EXPECT_EQ (face->getTitle(), "Vivivur Dezidori");

    const auto children = face->getChildren();
    ASSERT_EQ (children.size(), std::size (faceOrder));

    // Values away from the defaults, so that a value read from the wrong place shows.
    screen.setByHost ("fitness", 0.25f);
    screen.setByHost ("mode", 2.0f);
    screen.setByHost ("active", 0.0f);
    pumpMessages (30);

    for (size_t i = 0; i < std::size (faceOrder); ++i)
    {
        const auto& expected = faceOrder[i];
        SCOPED_TRACE (expected.title);
        const auto& handler = *children[i];
        EXPECT_EQ (handler.getRole(), expected.role);
        EXPECT_EQ (handler.getTitle(), expected.title);
        EXPECT_EQ (handler.getDescription(), describe (expected.id));
        EXPECT_FALSE (handler.getDescription().isEmpty());
        EXPECT_EQ (valueOf (handler), screen.parameter (expected.id).getCurrentValueAsText());
        EXPECT_TRUE (handler.getCurrentState().isFocusable());
    }

    EXPECT_EQ (valueOf (*children[3]), "0.250");
    EXPECT_EQ (valueOf (*children[5]), "Dezidori");
    EXPECT_EQ (valueOf (*children[6]), "Off");
}

// What assistive technology can do with each control: set a knob (one gesture for the host, read
// back as the parameter's text), press the footswitch, and choose a mode by pressing its named
// position or by naming it.
TEST (EditorAccessibility, TheActionsOfEveryControlMoveItsParameter)
{
    EditorOnScreen screen;
    const auto children = screen.skin().getAccessibilityHandler()->getChildren();
    ASSERT_EQ (children.size(), std::size (faceOrder));

    // The knobs: a value set and read back, the step assistive technology takes, and the range.
    for (size_t i = 0; i < 5; ++i)
    {
        const juce::String id = faceOrder[i].id;
        SCOPED_TRACE (id);
        auto* value = children[i]->getValueInterface();
        ASSERT_NE (value, nullptr);
        EXPECT_FALSE (value->isReadOnly());
        EXPECT_EQ (value->getRange().getMinimumValue(), 0.0);
        EXPECT_EQ (value->getRange().getMaximumValue(), 1.0);
        EXPECT_NEAR (value->getRange().getInterval(), 0.01, 1.0e-12);

        screen.host.clear();
        value->setValue (0.7);
        EXPECT_NEAR (screen.raw (id), 0.7f, 1.0e-6f);
        EXPECT_EQ (value->getCurrentValueAsString(), "0.700");
        EXPECT_EQ (HostRecord::countOf (screen.host.gestureBegins, screen.indexOf (id)), 1);
        EXPECT_EQ (HostRecord::countOf (screen.host.gestureEnds, screen.indexOf (id)), 1);

        value->setValueAsString ("0.25");
        EXPECT_NEAR (screen.raw (id), 0.25f, 1.0e-6f);
        value->setValue (7.0);
        EXPECT_EQ (screen.raw (id), 1.0f) << "a value past the end is held at the end";
    }

    // The footswitch: a toggle button, checked while the pedal is on.
    auto& footswitch = *children[6];
    EXPECT_TRUE (footswitch.getCurrentState().isCheckable());
    EXPECT_TRUE (footswitch.getCurrentState().isChecked());
    ASSERT_TRUE (footswitch.getActions().contains (juce::AccessibilityActionType::press));
    ASSERT_TRUE (footswitch.getActions().contains (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (footswitch.getValueInterface()->isReadOnly());

    footswitch.getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (screen.raw ("active"), 0.0f);
    EXPECT_FALSE (footswitch.getCurrentState().isChecked());
    EXPECT_EQ (valueOf (footswitch), "Off");
    footswitch.getActions().invoke (juce::AccessibilityActionType::toggle);
    EXPECT_EQ (screen.raw ("active"), 1.0f);
    EXPECT_EQ (valueOf (footswitch), "On");

    // The mode switch: a group holding one radio button per position, named as the parameter names
    // its values; pressing one chooses it, in one gesture.
    auto& mode = *children[5];
    const auto positions = mode.getChildren();
    ASSERT_EQ (positions.size(), 3u);
    const char* const names[] = { "Finch", "Species", "Dezidori" };
    for (int position : { 2, 0, 1 })
    {
        SCOPED_TRACE (names[position]);
        auto& button = *positions[(size_t) position];
        EXPECT_EQ (button.getRole(), juce::AccessibilityRole::radioButton);
        EXPECT_EQ (button.getTitle(), names[position]);
        EXPECT_TRUE (button.getCurrentState().isCheckable());

        screen.host.clear();
        ASSERT_TRUE (button.getActions().invoke (juce::AccessibilityActionType::press));
        EXPECT_EQ (screen.raw ("mode"), (float) position);
        EXPECT_EQ (valueOf (mode), names[position]);
        EXPECT_EQ (HostRecord::countOf (screen.host.gestureBegins, screen.indexOf ("mode")), 1);
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ (positions[(size_t) other]->getCurrentState().isChecked(), other == position) << names[other];
    }

    // Naming a position chooses it; a name that is no position changes nothing.
    auto* modeValue = mode.getValueInterface();
    ASSERT_NE (modeValue, nullptr);
    modeValue->setValueAsString ("dezidori");
    EXPECT_EQ (screen.raw ("mode"), 2.0f);
    modeValue->setValueAsString ("Overdrive");
    EXPECT_EQ (screen.raw ("mode"), 2.0f);
}

//==============================================================================
// Tab and Shift+Tab walk the controls in the face's reading order and round again, starting from
// the face itself, as a window that has just received the focus.
TEST (EditorKeyboard, TabWalksTheControlsInTheFacesOrderAndRoundAgain)
{
    KeyboardAtTheEditor screen;
    ASSERT_TRUE (screen.hasFocus()) << "the editor's window did not take the keyboard focus";
    ASSERT_EQ (screen.focused(), &screen.skin());

    for (const auto& expected : faceOrder)
    {
        screen.press (juce::KeyPress::tabKey);
        EXPECT_EQ (screen.focusedTitle(), expected.title);
    }
    // ...where the mode switch is reached at the button of its current position, as a radio group.
    screen.press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (KeyboardAtTheEditor::titleWithFocus(), "Species");
    screen.press (juce::KeyPress::tabKey);

    screen.press (juce::KeyPress::tabKey);
    EXPECT_EQ (screen.focusedTitle(), "Origin") << "Tab leaves the pedal after its last control";

    screen.press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (screen.focusedTitle(), "Active") << "Shift+Tab from the first control";
    screen.press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (screen.focusedTitle(), "Mode");

    // From the face itself, Shift+Tab enters at the last control.
    screen.skin().grabKeyboardFocus();
    screen.press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (screen.focusedTitle(), "Active");
}

// Every key a focused control answers, with the value it leaves and the gestures the host records.
TEST (EditorKeyboard, EachControlAnswersItsKeysAndTheHostRecordsEveryChange)
{
    KeyboardAtTheEditor screen;
    ASSERT_TRUE (screen.hasFocus()) << "the editor's window did not take the keyboard focus";

    struct Step
    {
        const char* id;
        int key;
        juce::ModifierKeys modifiers;
        float expected;  // the parameter's raw value afterwards
    };

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const Step steps[] = {
        { "origin", juce::KeyPress::upKey, {}, 0.51f },     { "origin", juce::KeyPress::rightKey, {}, 0.52f },
        { "origin", juce::KeyPress::downKey, {}, 0.51f },   { "origin", juce::KeyPress::leftKey, {}, 0.5f },
        { "origin", juce::KeyPress::upKey, shift, 0.501f }, { "origin", juce::KeyPress::pageUpKey, {}, 0.601f },
        { "origin", juce::KeyPress::pageDownKey, {}, 0.501f }, { "origin", juce::KeyPress::homeKey, {}, 0.0f },
        { "origin", juce::KeyPress::downKey, {}, 0.0f },    { "origin", juce::KeyPress::endKey, {}, 1.0f },
        { "mix", juce::KeyPress::pageDownKey, {}, 0.4f },   { "fitness", juce::KeyPress::upKey, {}, 0.51f },
        { "mode", juce::KeyPress::upKey, {}, 0.0f },        { "mode", juce::KeyPress::leftKey, {}, 0.0f },
        { "mode", juce::KeyPress::downKey, {}, 1.0f },      { "mode", juce::KeyPress::rightKey, {}, 2.0f },
        { "mode", juce::KeyPress::downKey, {}, 2.0f },      { "mode", juce::KeyPress::homeKey, {}, 0.0f },
        { "mode", juce::KeyPress::endKey, {}, 2.0f },       { "active", juce::KeyPress::spaceKey, {}, 0.0f },
        { "active", juce::KeyPress::returnKey, {}, 1.0f },  { "active", juce::KeyPress::upKey, {}, 1.0f },
    };

    for (const auto& step : steps)
    {
        const auto before = screen.raw (step.id);
        SCOPED_TRACE (juce::String (step.id) + " from " + juce::String (before) + " by key "
                      + juce::KeyPress (step.key, step.modifiers, 0).getTextDescription());
        screen.focusOn (step.id);
        ASSERT_EQ (screen.focused(), &screen.control (step.id));
        screen.host.clear();

        screen.press (step.key, step.modifiers);
        EXPECT_NEAR (screen.raw (step.id), step.expected, 1.0e-6f);
        if (juce::String (step.id) == "mode")
        {
            EXPECT_EQ (KeyboardAtTheEditor::titleWithFocus(), screen.parameter ("mode").getCurrentValueAsText())
                << "the focus did not follow the lever";
        }

        // A knob's or the mode switch's change is one gesture; the footswitch, like its click, sends
        // a bare change; a key that changes nothing sends nothing.
        const auto index = screen.indexOf (step.id);
        const bool moved = std::abs (screen.raw (step.id) - before) > 1.0e-6f;
        EXPECT_EQ (screen.host.changesOf (index) > 0, moved);
        EXPECT_EQ (HostRecord::countOf (screen.host.gestureBegins, index), moved && juce::String (step.id) != "active" ? 1 : 0);
        EXPECT_EQ (HostRecord::countOf (screen.host.gestureEnds, index), HostRecord::countOf (screen.host.gestureBegins, index));
        EXPECT_EQ (screen.focused(), &screen.control (step.id)) << "the key moved the focus";
    }
}

// The ring around the focused control shows only while the keyboard is in use: the face with the
// focus but no key pressed yet, and the face after a mouse press, look exactly as the pedal always
// has. While it shows, only the focused control's surroundings change. The pictures are saved for
// people to look at.
TEST (EditorKeyboard, TheFocusRingShowsOnlyWhileTheKeyboardIsInUse)
{
    KeyboardAtTheEditor screen;
    ASSERT_TRUE (screen.hasFocus()) << "the editor's window did not take the keyboard focus";
    const auto plain = screen.snapshot();

    // Focus taken as the window gets it, and given to a control by a program: no ring.
    EXPECT_FALSE (screen.skin().isShowingFocusMark());
    screen.focusOn ("origin");
    EXPECT_TRUE (differingArea (plain, screen.snapshot()).isEmpty()) << "a ring with no key pressed";

    const auto folder = juce::File (VIVIVUR_BINARY_DIR).getChildFile ("screenshots");
    screen.skin().grabKeyboardFocus();
    for (const auto& expected : faceOrder)
    {
        SCOPED_TRACE (expected.title);
        screen.press (juce::KeyPress::tabKey);
        ASSERT_TRUE (screen.skin().isShowingFocusMark());

        const auto picture = screen.snapshot();
        ASSERT_TRUE (writePng (picture, folder.getChildFile ("editor-keyboard-focus-" + juce::String (expected.id) + ".png")));

        const auto changed = differingArea (plain, picture);
        const auto controlArea = screen.areaOf (screen.control (expected.id));
        EXPECT_FALSE (changed.isEmpty()) << "no ring around the focused control";
        EXPECT_TRUE (controlArea.expanded (controlArea.getWidth() / 4 + 8).contains (changed))
            << "the ring reaches " << changed.toString() << ", far from the control at " << controlArea.toString();
    }

    // A mouse press on a bare part of the face puts the keyboard away: the ring goes, the focus stays.
    screen.mouse->click ({ 20.0f, (float) screen.editor->getHeight() * 0.5f });
    EXPECT_FALSE (screen.skin().isShowingFocusMark());
    EXPECT_EQ (screen.focusedTitle(), "Active");
    EXPECT_TRUE (differingArea (plain, screen.snapshot()).isEmpty()) << "the ring stayed after a mouse press";

    // The next key brings it back.
    screen.press (juce::KeyPress::tabKey);
    EXPECT_TRUE (screen.skin().isShowingFocusMark());
    EXPECT_EQ (screen.focusedTitle(), "Origin");
}

// A click never takes the keyboard focus from the host (whose space bar starts its transport): a
// mouse user's clicks leave the focus where it was.
TEST (EditorKeyboard, ClicksLeaveTheKeyboardFocusWhereItWas)
{
    KeyboardAtTheEditor screen;
    ASSERT_TRUE (screen.hasFocus()) << "the editor's window did not take the keyboard focus";

    for (const auto& expected : faceOrder)
    {
        SCOPED_TRACE (expected.title);
        screen.mouse->pause();
        screen.mouse->click (screen.centreOf (screen.control (expected.id)));
        EXPECT_EQ (screen.focused(), &screen.skin());
    }
}
