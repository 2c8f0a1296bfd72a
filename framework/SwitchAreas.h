#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The footswitch is an invisible area over its picture: the artwork shows the switch and the
// skin component paints the LED. A completed click (pressed and released inside) runs onClick.
class FootSwitchArea : public juce::Component
{
public:
    FootSwitchArea();
    ~FootSwitchArea() override;

    void mouseUp (const juce::MouseEvent& event) override;

    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootSwitchArea)
};

// The multi-position toggle switch is an invisible area cut into equal horizontal bands, one per
// position from top to bottom. A completed click chooses the band the button was released in; it
// never steps or cycles, so clicking the current position chooses it again.
class ModeSwitchArea : public juce::Component
{
public:
    ModeSwitchArea();
    ~ModeSwitchArea() override;

    void mouseUp (const juce::MouseEvent& event) override;

    void setNumPositions (int newNumPositions) noexcept { numPositions = newNumPositions; }
    int getNumPositions() const noexcept { return numPositions; }

    std::function<void (int)> onPositionChosen;

private:
    int numPositions = 3;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitchArea)
};
