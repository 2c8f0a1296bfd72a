/*
 * Turns mouse, keyboard and screen-reader input on a footswitch and a multi-position mode switch
 * into callbacks, and reports their state back to screen readers. Neither control stores its
 * on/off state or position: both ask a callback when they need it, and changes go out through
 * onClick or onPositionChosen. The mode switch holds one invisible child button per position,
 * which carries keyboard focus and the checked state, while clicks and keys are handled by the
 * switch itself. After a change made elsewhere, notifyValueChanged has to be called so that
 * listeners hear of it and the mode switch's tab stop moves.
 */
#include "framework/SwitchAreas.h"

namespace
{
// Shift counts too, so Shift+Space is no stomp and Shift+Down does not move the lever. Callers
// return false on such keys, which leaves them for other handlers.
bool hasCommandModifiers (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    return modifiers.isCommandDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isShiftDown();
}

// A value read by a screen reader and never typed into.
class ReadOnlyText : public juce::AccessibilityTextValueInterface
{
public:
    // The function is kept and run again on every read, so the text follows the control without
    // being pushed here.
    explicit ReadOnlyText (std::function<juce::String()> textToRead) : text (std::move (textToRead)) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> text;
};
} // namespace

//==============================================================================
FootSwitchArea::FootSwitchArea()
{
    // Reached with Tab, never by a click: a click leaves the keys to the host (its space bar).
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

FootSwitchArea::~FootSwitchArea() = default;

void FootSwitchArea::mouseDown (const juce::MouseEvent& event)
{
    menuPress.pressOpensMenu (event);
}

void FootSwitchArea::mouseUp (const juce::MouseEvent& event)
{
    // Asked first, so a release that opens the menu does not also stomp the switch.
    if (menuPress.releaseOpensMenu (event))
        return;
    // The release comes to the area that took the press, wherever the mouse is now: a press
    // dragged off the switch is a change of mind, not a stomp.
    if (contains (event.getPosition().toFloat()) && onClick != nullptr)
        onClick();
}

bool FootSwitchArea::keyPressed (const juce::KeyPress& key)
{
    // This comes before the modifier test, which would otherwise turn away a menu shortcut that
    // includes a modifier.
    if (menuPress.keyOpensMenu (key))
        return true;
    if (hasCommandModifiers (key) || ! (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey)))
        return false;

    if (onClick != nullptr)
        onClick();
    // Space and Return count as handled even with no onClick set, so they do not travel on to a
    // parent.
    return true;
}

void FootSwitchArea::notifyValueChanged()
{
    // JUCE may have no handler to give, for example while the component is not on screen; then
    // there is nobody to tell.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

std::unique_ptr<juce::AccessibilityHandler> FootSwitchArea::createAccessibilityHandler()
{
    class Handler : public juce::AccessibilityHandler
    {
    public:
        // Press and toggle both run the same stomp, since assistive technologies differ in which
        // one they send to a toggle button. The lambdas may hold the area by reference because the
        // component owns its handler.
        explicit Handler (FootSwitchArea& areaToWrap)
            : juce::AccessibilityHandler (areaToWrap, juce::AccessibilityRole::toggleButton,
                                          juce::AccessibilityActions()
                                              .addAction (juce::AccessibilityActionType::press, [&areaToWrap] { stomp (areaToWrap); })
                                              .addAction (juce::AccessibilityActionType::toggle, [&areaToWrap] { stomp (areaToWrap); }),
                                          Interfaces { std::make_unique<ReadOnlyText> ([&areaToWrap] {
                                              return areaToWrap.valueText != nullptr ? areaToWrap.valueText() : juce::String();
                                          }) }),
              area (areaToWrap)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            // Checkable is set even when off, so a reader can say "not checked". Without an isOn
            // callback the switch reads as off.
            auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
            return area.isOn != nullptr && area.isOn() ? state.withChecked() : state;
        }

    private:
        static void stomp (FootSwitchArea& area)
        {
            if (area.onClick != nullptr)
                area.onClick();
        }

        FootSwitchArea& area;
    };

    return std::make_unique<Handler> (*this);
}

//==============================================================================
// One position of the mode switch as a screen reader sees it: a radio button over its band, named
// after the position, checked while the switch stands there, chosen by pressing it. It draws
// nothing and lets every click through to the switch.
class ModeSwitchArea::Position : public juce::Component
{
public:
    Position (ModeSwitchArea& owner, int positionIndex) : area (owner), index (positionIndex)
    {
        setInterceptsMouseClicks (false, false);
        setMouseClickGrabsKeyboardFocus (false);
    }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        class Handler : public juce::AccessibilityHandler
        {
        public:
            explicit Handler (Position& positionToWrap)
                : juce::AccessibilityHandler (positionToWrap, juce::AccessibilityRole::radioButton,
                                              juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [&positionToWrap] {
                                                  positionToWrap.area.choose (positionToWrap.index);
                                              })),
                  position (positionToWrap)
            {
            }

            juce::AccessibleState getCurrentState() const override
            {
                auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
                // With no known position, positionNow gives -1, which matches no index, so no
                // button is checked.
                return position.area.positionNow() == position.index ? state.withChecked() : state;
            }

        private:
            Position& position;
        };

        return std::make_unique<Handler> (*this);
    }

    ModeSwitchArea& area;
    const int index;
};

ModeSwitchArea::ModeSwitchArea()
{
    // The current position's button takes the keyboard's focus, never a click: a click leaves the
    // keys to the host.
    setMouseClickGrabsKeyboardFocus (false);
    // A screen reader finds the positions inside the switch, not beside it.
    setFocusContainerType (FocusContainerType::focusContainer);
    // Builds the buttons for the default count, so the switch is usable before anyone sets
    // another.
    setNumPositions (numPositions);
}

ModeSwitchArea::~ModeSwitchArea() = default;

// Rebuilds all the buttons. The new ones start without title, bounds or tab stop, so the three
// calls after the loop must follow it; the stored names are applied again and survive a change of
// count.
void ModeSwitchArea::setNumPositions (int newNumPositions)
{
    numPositions = newNumPositions;

    positions.clear();
    for (int i = 0; i < numPositions; ++i)
        addAndMakeVisible (positions.add (new Position (*this, i)));
    setPositionNames (positionNames);
    resized();
    updateTabStop();
}

void ModeSwitchArea::setPositionNames (const juce::StringArray& names)
{
    positionNames = names;
    for (int i = 0; i < positions.size(); ++i)
        positions[i]->setTitle (getPositionName (i));
}

void ModeSwitchArea::updateTabStop()
{
    // An unknown position (-1) falls back to the first button, so Tab can still reach the switch.
    // With 3 positions, -1 gives 0 and 5 gives 2. The inner jmax keeps the range valid when there
    // are no positions.
    const auto stop = juce::jlimit (0, juce::jmax (0, numPositions - 1), positionNow());
    // Counts focus on a child button as well. Focus is moved below only if the switch already had
    // it, so a change by host automation does not pull the keyboard away from another control.
    const bool hadFocus = hasKeyboardFocus (true);

    // Exactly one button accepts focus, which makes the whole switch a single stop for Tab; the
    // arrow keys move within it.
    for (int i = 0; i < positions.size(); ++i)
        positions[i]->setWantsKeyboardFocus (i == stop);

    if (hadFocus && stop < positions.size() && ! positions[stop]->hasKeyboardFocus (false))
        positions[stop]->grabKeyboardFocus();
}

juce::String ModeSwitchArea::getPositionName (int index) const
{
    // A missing or empty name falls back to a number counted from one: index 0 reads "Position 1".
    return index < positionNames.size() && positionNames[index].isNotEmpty() ? positionNames[index]
                                                                             : "Position " + juce::String (index + 1);
}

void ModeSwitchArea::resized()
{
    // Each height is the difference of two rounded edges, so the bands leave no gap or overlap. At
    // height 100 with 3 positions the tops are 0, 33 and 66 and the heights 33, 33 and 34.
    for (int i = 0; i < positions.size(); ++i)
        positions[i]->setBounds (0, getHeight() * i / numPositions, getWidth(),
                                 getHeight() * (i + 1) / numPositions - getHeight() * i / numPositions);
}

void ModeSwitchArea::notifyValueChanged()
{
    // The tab stop moves before the events go out, so focus already sits on the new position when
    // readers react.
    updateTabStop();

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    // Each position's checked state changed with it.
    for (auto* position : positions)
        if (auto* handler = position->getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

int ModeSwitchArea::positionNow() const
{
    return currentPosition != nullptr ? currentPosition() : -1;
}

void ModeSwitchArea::choose (int index)
{
    if (onPositionChosen != nullptr)
        onPositionChosen (index);
}

void ModeSwitchArea::mouseDown (const juce::MouseEvent& event)
{
    menuPress.pressOpensMenu (event);
}

void ModeSwitchArea::mouseUp (const juce::MouseEvent& event)
{
    if (menuPress.releaseOpensMenu (event))
        return;
    if (! contains (event.getPosition().toFloat()) || onPositionChosen == nullptr)
        return;

    // Maps the height of the release to a band: y 50 of 100 with 3 positions gives 1.5, cut to
    // index 1. The release decides, not the press, so a drag within the switch picks the band
    // where it ends.
    auto index = (int) (event.position.y / (float) getHeight() * (float) numPositions);

    // The last pixel row must still be the last position, never one past it.
    if (index < 0)
        index = 0;
    else if (index > numPositions - 1)
        index = numPositions - 1;

    onPositionChosen (index);
}

// Focus sits on a position button, which handles no keys itself, so JUCE passes them up to this
// parent.
bool ModeSwitchArea::keyPressed (const juce::KeyPress& key)
{
    if (menuPress.keyOpensMenu (key))
        return true;
    if (hasCommandModifiers (key))
        return false;

    const auto code = key.getKeyCode();
    const auto now = positionNow();
    int wanted = 0;

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::leftKey)
        wanted = now - 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::rightKey)
        wanted = now + 1;
    else if (code == juce::KeyPress::homeKey)
        wanted = 0;
    else if (code == juce::KeyPress::endKey)
        wanted = numPositions - 1;
    else
        return false;

    // A lever stops at its ends; pushing it further does nothing.
    if (now >= 0 && wanted >= 0 && wanted < numPositions && wanted != now)
    {
        // The callback runs first because updateTabStop asks for the position again; focus follows
        // once the callback reports the new one.
        choose (wanted);
        updateTabStop();
    }
    // The key is used up even at an end stop: Down at position 2 of 0 to 2 wants 3 and changes
    // nothing, yet does not reach a parent.
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> ModeSwitchArea::createAccessibilityHandler()
{
    // The switch's value is the name of its position; naming a position chooses it.
    class Value : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit Value (ModeSwitchArea& areaToWrap) : area (areaToWrap) {}

        bool isReadOnly() const override { return false; }

        juce::String getCurrentValueAsString() const override
        {
            const auto now = area.positionNow();
            return now >= 0 ? area.getPositionName (now) : juce::String();
        }

        // Matches without regard to case or surrounding spaces, fallback names included, so "
        // position 2 " chooses index 1 if that position is unnamed. Text that matches no name
        // changes nothing.
        void setValueAsString (const juce::String& newValue) override
        {
            for (int i = 0; i < area.numPositions; ++i)
                if (area.getPositionName (i).equalsIgnoreCase (newValue.trim()))
                    area.choose (i);
        }

    private:
        ModeSwitchArea& area;
    };

    // The group offers no actions of its own; a reader changes the switch through this value or by
    // pressing one of the position buttons inside.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}
