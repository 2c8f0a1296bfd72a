#pragma once

#include "framework/ControlMenuPress.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The footswitch is an invisible area over its picture: the artwork shows the switch and the
// skin component paints the LED. A completed click (pressed and released inside) runs onClick, and
// so do Space and Enter while it has the keyboard focus. A screen reader finds a toggle button
// that can be pressed, named by the component's title, with isOn as its state and valueText as
// its value.
class FootSwitchArea : public juce::Component
{
public:
    FootSwitchArea();
    ~FootSwitchArea() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // Tells a screen reader that the state it reads has changed, as a slider does when it moves.
    void notifyValueChanged();

    std::function<void()> onClick;
    std::function<bool()> isOn;
    std::function<juce::String()> valueText;
    ControlMenuPress menuPress;  // the switch's own menu, where the face gives it one

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootSwitchArea)
};

// The multi-position toggle switch is an invisible area cut into equal horizontal bands, one per
// position from top to bottom. A completed click chooses the band the button was released in; it
// never steps or cycles, so clicking the current position chooses it again.
//
// For the keyboard and screen readers it is a group of radio buttons, as a form's radio group is:
// a group named by the component's title whose value is the current position's name, holding one
// radio button per position, each named and each pressable. Tab reaches the current position's
// button; the arrow keys step the lever one position (up and left towards the top), Home and End
// throw it to either end, and the focus follows the lever, so a screen reader names each position
// as it is reached.
class ModeSwitchArea : public juce::Component
{
public:
    ModeSwitchArea();
    ~ModeSwitchArea() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void setNumPositions (int newNumPositions);
    int getNumPositions() const noexcept { return numPositions; }

    // The names a screen reader reads for the positions, from the top; a position without one is
    // read by its number.
    void setPositionNames (const juce::StringArray& names);
    juce::String getPositionName (int index) const;

    // Tells a screen reader that the switch moved, as a slider does when it moves, and moves the
    // keyboard's stop (and the focus, if it is on the switch) to the position it moved to.
    void notifyValueChanged();

    // Only the current position's button is a stop for Tab; call after changing currentPosition.
    void updateTabStop();

    std::function<void (int)> onPositionChosen;
    std::function<int()> currentPosition;  // -1 when there is none
    ControlMenuPress menuPress;             // the switch's own menu, where the face gives it one

private:
    class Position;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    int positionNow() const;
    void choose (int index);

    int numPositions = 3;
    juce::StringArray positionNames;
    juce::OwnedArray<Position> positions;  // one invisible band each, for screen readers only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitchArea)
};
