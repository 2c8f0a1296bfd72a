#include "framework/SwitchAreas.h"

FootSwitchArea::FootSwitchArea() = default;
FootSwitchArea::~FootSwitchArea() = default;

void FootSwitchArea::mouseUp (const juce::MouseEvent& event)
{
    // The release comes to the area that took the press, wherever the mouse is now: a press
    // dragged off the switch is a change of mind, not a stomp.
    if (contains (event.getPosition().toFloat()) && onClick != nullptr)
        onClick();
}

ModeSwitchArea::ModeSwitchArea() = default;
ModeSwitchArea::~ModeSwitchArea() = default;

void ModeSwitchArea::mouseUp (const juce::MouseEvent& event)
{
    if (! contains (event.getPosition().toFloat()) || onPositionChosen == nullptr)
        return;

    auto index = (int) (event.position.y / (float) getHeight() * (float) numPositions);

    // The last pixel row must still be the last position, never one past it.
    if (index < 0)
        index = 0;
    else if (index > numPositions - 1)
        index = numPositions - 1;

    onPositionChosen (index);
}
