#pragma once

// A host's window around a hosted plug-in's view, on the (virtual) display.

#include "EditorTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace editor_testing
{
// Opens the window at the top left of the display and lets it settle.
inline std::unique_ptr<juce::AudioProcessorEditor> openWindow (juce::AudioPluginInstance& instance)
{
    keepDisplayErrorsNonFatal();
    std::unique_ptr<juce::AudioProcessorEditor> window (instance.createEditorIfNeeded());
    if (window != nullptr)
    {
        window->setTopLeftPosition (0, 0);
        window->addToDesktop (0);
        window->setVisible (true);
        pumpMessages (300);
    }
    return window;
}

// Closes the window once the display has answered everything done to it. JUCE 7's embedding
// component answers a resize notice from the plug-in's window with a call it posts for later, holding
// a plain pointer to itself; closing the window before that call has run lets it run on freed memory.
// Where other threads keep the event loop busy it never falls quiet, so the wait is limited.
inline void closeWindow (std::unique_ptr<juce::AudioProcessorEditor>& window, int waitLimitMilliseconds = 3000)
{
    pumpUntilQuiet (10, waitLimitMilliseconds);
    window.reset();
    pumpMessages (20);
}
} // namespace editor_testing
