#pragma once

// Looking at windows from outside, through the X server, as a person sees them: a connection of the
// test's own, a trap for the errors of asking about windows that may be gone, a window's pixels,
// and where a picture sits inside them.

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <limits>

namespace x_display
{
struct XConnection
{
    XConnection() : display (XOpenDisplay (nullptr)) {}
    ~XConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    ::Display* display;
};

// Xlib's default error handler ends the whole process, and a request about another program's window
// can fail through no fault of anyone's: the window may close between being listed and being asked
// about, or while it is being captured. While a trap is set such errors are let pass, and the
// request's own result tells that it failed. Xlib has one handler for the process: one trap at a time.
class XErrorTrap
{
public:
    explicit XErrorTrap (::Display* displayToWatch) : display (displayToWatch)
    {
        XSync (display, False);
        previous = XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
    }

    ~XErrorTrap()
    {
        XSync (display, False);  // errors of requests still on their way land here, not in the default handler
        XSetErrorHandler (previous);
    }

    XErrorTrap (const XErrorTrap&) = delete;
    XErrorTrap& operator= (const XErrorTrap&) = delete;

private:
    ::Display* display;
    XErrorHandler previous = nullptr;
};

// What the X server shows of a window, as an RGB image; an invalid one if the window is gone.
inline juce::Image capture (::Display* display, Window window)
{
    XErrorTrap trap (display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return {};

    auto* image = XGetImage (display, window, 0, 0, static_cast<unsigned int> (attributes.width),
                             static_cast<unsigned int> (attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return static_cast<juce::uint8> (((pixel >> shift) & mask) * 255 / (mask == 0 ? 1 : mask));
    };

    juce::Image result (juce::Image::RGB, attributes.width, attributes.height, false);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            result.setPixelAt (x, y, juce::Colour (channel (pixel, image->red_mask), channel (pixel, image->green_mask),
                                                   channel (pixel, image->blue_mask)));
        }

    XDestroyImage (image);
    return result;
}

struct Match
{
    juce::Point<int> origin;
    double meanDifference = std::numeric_limits<double>::max();  // per colour channel, 0..255
};

inline double meanDifference (const juce::Image& picture, const juce::Image& screen, juce::Point<int> origin, int step)
{
    double total = 0.0;
    int count = 0;
    for (int y = 0; y < picture.getHeight(); y += step)
        for (int x = 0; x < picture.getWidth(); x += step)
        {
            const auto a = picture.getPixelAt (x, y);
            const auto b = screen.getPixelAt (origin.x + x, origin.y + y);
            total += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
            count += 3;
        }
    return count > 0 ? total / count : std::numeric_limits<double>::max();
}

// Where inside the window the picture sits: the best of every position on a coarse grid of
// pixels, then measured on all of them.
inline Match locate (const juce::Image& picture, const juce::Image& screen)
{
    Match best;
    for (int y = 0; y + picture.getHeight() <= screen.getHeight(); ++y)
        for (int x = 0; x + picture.getWidth() <= screen.getWidth(); ++x)
            if (const auto difference = meanDifference (picture, screen, { x, y }, 17); difference < best.meanDifference)
                best = { { x, y }, difference };

    if (best.meanDifference < std::numeric_limits<double>::max())
        best.meanDifference = meanDifference (picture, screen, best.origin, 1);
    return best;
}

} // namespace x_display
