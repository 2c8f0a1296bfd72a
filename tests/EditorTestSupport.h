#pragma once

// Helpers for the tests that open editor windows: running the message loop for a while, driving a
// window with mouse events that go through JUCE's own mouse routing, and comparing pixels.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace juce
{
// The event loop step JUCE's own dispatch loop is built on. The timed loop that wraps it is
// compiled out of this configuration (no modal loops), so the tests drive the step themselves.
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
using detail::dispatchNextMessageOnSystemQueue;
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce

namespace editor_testing
{
// Plays the host's part towards the display: a host keeps the display server's non-fatal protocol
// errors from ending the process (a bare virtual display without a window manager lacks some of
// the window-manager atoms JUCE names). JUCE installs such a handler only in standalone apps.
inline void keepDisplayErrorsNonFatal()
{
   #if JUCE_LINUX || JUCE_BSD
    static const bool installed = []
    {
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto* setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });

        return true;
    }();
    juce::ignoreUnused (installed);
   #endif
}

// Runs the message thread's event loop (timers, repaints, window events, async calls) for the
// given time, as a host's idle loop would between user actions.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Runs the event loop until nothing has arrived for quietMilliseconds (at most limitMilliseconds):
// by then the display has answered what was done to the windows, and those answers have been handled.
inline void pumpUntilQuiet (int quietMilliseconds, int limitMilliseconds)
{
    const auto start = juce::Time::getMillisecondCounter();
    auto lastActivity = start;

    while (juce::Time::getMillisecondCounter() - lastActivity < (juce::uint32) quietMilliseconds
           && juce::Time::getMillisecondCounter() - start < (juce::uint32) limitMilliseconds)
    {
        if (juce::dispatchNextMessageOnSystemQueue (true))
            lastActivity = juce::Time::getMillisecondCounter();
        else
            juce::Thread::sleep (1);
    }
}

// Sends mouse events to a window on the desktop through its peer, exactly where the windowing
// system would deliver them: JUCE then finds the component under the pointer, routes drags and the
// release to the component that took the press, and counts multiple clicks. Positions are in the
// window's own coordinates. The clock is simulated so double-clicks are deterministic.
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& windowToDrive) : window (windowToDrive) {}

    void moveTo (juce::Point<float> position)              { send (position, {}); }
    void press (juce::Point<float> position)               { moveTo (position); send (position, leftButton()); }
    void dragTo (juce::Point<float> position)              { send (position, leftButton()); }
    void release (juce::Point<float> position)             { send (position, {}); }
    void click (juce::Point<float> position)               { press (position); release (position); }
    void doubleClick (juce::Point<float> position)         { click (position); click (position); }
    void rightClick (juce::Point<float> position)
    {
        moveTo (position);
        send (position, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        release (position);
    }
    // A press held still for the given time before it lifts (how Linux reports a finger on a
    // touch screen, too).
    void hold (juce::Point<float> position, int heldMilliseconds)
    {
        press (position);
        time += heldMilliseconds;
        release (position);
    }

    // Lets enough simulated time pass that the next click starts afresh instead of counting as the
    // second half of a double-click.
    void pause() { time += 2000; }

    bool canSend() const { return window.getPeer() != nullptr; }

private:
    static juce::ModifierKeys leftButton() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }

    void send (juce::Point<float> position, juce::ModifierKeys buttons)
    {
        if (auto* peer = window.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    time);
        time += 20;
    }

    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Largest difference of any colour channel between two pixels.
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
}

// Largest channel difference between an area of one image and the same-sized area of another
// starting at otherOrigin.
inline int maxDifference (const juce::Image& image, juce::Rectangle<int> area,
                          const juce::Image& other, juce::Point<int> otherOrigin)
{
    int worst = 0;

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            worst = std::max (worst, channelDistance (image.getPixelAt (area.getX() + x, area.getY() + y),
                                                      other.getPixelAt (otherOrigin.x + x, otherOrigin.y + y)));

    return worst;
}

inline juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    stream.flush();
    return bytes;
}

inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace editor_testing
