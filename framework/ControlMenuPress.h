#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

// A control's own menu: a right-click (or a Ctrl-click, as the system has it) opens it at the
// press and the rest of that press does nothing else; a press held still for over half a second
// (a long press on a touch screen, which Linux reports as a mouse) opens it when it lifts, in place
// of the click. From the keyboard, Shift+F10 opens it, as it opens a control's menu on every
// desktop. Without an "open" the control behaves as it always did.
struct ControlMenuPress
{
    std::function<void()> open;

    // At mouseDown: true when the press opened the menu and the control must ignore it.
    bool pressOpensMenu (const juce::MouseEvent& event)
    {
        pressTakenByMenu = open != nullptr && event.mods.isPopupMenu();
        if (pressTakenByMenu)
            open();
        return pressTakenByMenu;
    }

    // At mouseDrag and mouseUp: the press belongs to the menu.
    bool isPressTakenByMenu() const noexcept { return pressTakenByMenu; }

    // At mouseUp: true when the release is not the control's own: its press opened the menu, or it
    // ends a long touch and opens the menu now.
    bool releaseOpensMenu (const juce::MouseEvent& event)
    {
        if (std::exchange (pressTakenByMenu, false))
            return true;
        if (open == nullptr || event.getLengthOfMousePress() < longPressMilliseconds
            || event.getDistanceFromDragStart() > stillWithinPixels)
            return false;
        open();
        return true;
    }

    // At keyPressed: true when the key opened the menu.
    bool keyOpensMenu (const juce::KeyPress& key)
    {
        if (open == nullptr || key != juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
            return false;
        open();
        return true;
    }

    static constexpr int longPressMilliseconds = 600;
    static constexpr int stillWithinPixels = 8;

private:
    bool pressTakenByMenu = false;
};
