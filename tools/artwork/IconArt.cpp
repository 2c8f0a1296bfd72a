/*
 * Shrinks the pedal face to application icons by area averaging and packs finished icons into a
 * Windows icon file. drawIcon cuts the enclosure out of the skin, turns it into premultiplied
 * float planes and runs the same horizontal averaging twice, with a transposition after each pass,
 * before going back to bytes. Rounding to bytes therefore happens once, after both passes.
 * encodeIco works on the finished images alone: it first writes a directory of sizes and offsets,
 * then the bitmaps in the same order, and the two parts must agree byte for byte.
 */
#include "tools/artwork/Artwork.h"

#include <array>
#include <cmath>

namespace artwork
{
namespace
{
// One colour channel plane of premultiplied pixels, in floats, for averaging without rounding.
struct Planes
{
    int width = 0, height = 0;
    std::array<std::vector<float>, 4> channels;  // alpha, red, green, blue

    Planes (int w, int h) : width (w), height (h)
    {
        // The zeros matter, because averageAlongX adds its weighted pixels onto them.
        for (auto& c : channels)
            c.assign (static_cast<size_t> (w * h), 0.0f);
    }

    float& at (int channel, int x, int y) { return channels[static_cast<size_t> (channel)][static_cast<size_t> (y * width + x)]; }
};

Planes planesOf (const juce::Image& image)
{
    Planes planes (image.getWidth(), image.getHeight());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = pixels.getPixelColour (x, y);
            const auto alpha = p.getFloatAlpha();
            planes.at (0, x, y) = alpha;
            // Weighting colour by alpha keeps transparent pixels from darkening the edge. Opaque
            // red averaged with a clear pixel gives red 0.5 and alpha 0.5, which drawIcon divides
            // back to full red at half coverage.
            planes.at (1, x, y) = p.getFloatRed() * alpha;
            planes.at (2, x, y) = p.getFloatGreen() * alpha;
            planes.at (3, x, y) = p.getFloatBlue() * alpha;
        }
    return planes;
}

// Each target pixel along one axis is the mean of the source pixels it covers, the partly
// covered ones at the edges weighted by how much of them it covers.
Planes averageAlongX (Planes& source, int targetWidth)
{
    Planes target (targetWidth, source.height);
    const auto step = static_cast<double> (source.width) / targetWidth;
    for (int tx = 0; tx < targetWidth; ++tx)
    {
        const auto from = tx * step, to = (tx + 1) * step;
        // Shrinking 5 pixels to 2 makes the step 2.5: the first target pixel covers 0 to 2.5 and
        // takes source pixels 0, 1 and 2 with weights 0.4, 0.4 and 0.2, which add up to 1. The
        // width test guards against a right edge that rounding pushes past the last pixel.
        for (int sx = static_cast<int> (from); sx < source.width && sx < to; ++sx)
        {
            const auto weight = static_cast<float> ((std::min (to, sx + 1.0) - std::max (from, static_cast<double> (sx))) / step);
            for (int c = 0; c < 4; ++c)
                for (int y = 0; y < source.height; ++y)
                    target.at (c, tx, y) += weight * source.at (c, sx, y);
        }
    }
    return target;
}

// Swaps rows and columns, so that averageAlongX can serve the vertical direction too.
Planes transposed (Planes& source)
{
    Planes target (source.height, source.width);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x)
                target.at (c, y, x) = source.at (c, x, y);
    return target;
}

juce::uint8 toByte (float value)
{
    // The weights may add up to slightly more than 1 in floats; without the limit a value rounded
    // to 256 would wrap to 0.
    return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (value * 255.0f)));
}

void appendLittleEndian (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    // Lowest byte first: 256 in two bytes becomes 0, 1. Bits above the requested bytes are
    // dropped.
    for (int i = 0; i < bytes; ++i)
        out.writeByte (static_cast<char> ((value >> (8 * i)) & 0xff));
}
} // namespace

juce::Image drawIcon (const juce::Image& skin, const PedalDefinition& definition, int size)
{
    const auto outline = enclosureOutline (definition);
    const auto box = outline.getBounds();
    const auto side = juce::roundToInt (std::max (box.getWidth(), box.getHeight()));

    // The enclosure, centred on a transparent square the size of its longer side.
    juce::Image square (juce::Image::ARGB, side, side, true);
    {
        // The enclosing block ends the drawing context before planesOf reads the pixels.
        juce::Graphics g (square);
        // Moves the box to the origin and adds half the spare room. A box at x 100, 600 wide, in a
        // square of 800 shifts by 0, leaving 100 on each side.
        const auto offset = juce::AffineTransform::translation ((static_cast<float> (side) - box.getWidth()) / 2.0f - box.getX(),
                                                                (static_cast<float> (side) - box.getHeight()) / 2.0f - box.getY());
        // The fill and the path take the same offset, so the skin stays aligned with its outline.
        g.setFillType (juce::FillType (skin, offset));
        g.fillPath (outline, offset);
    }

    auto planes = planesOf (square);
    // For a side of 1200 and a size of 16 the planes go from 1200 x 1200 to 16 x 1200, turned to
    // 1200 x 16, then to 16 x 16; the last transposition restores the orientation.
    auto narrowed = averageAlongX (planes, size);
    auto turned = transposed (narrowed);
    auto averaged = averageAlongX (turned, size);
    auto result = transposed (averaged);

    juce::Image icon (juce::Image::ARGB, size, size, true);
    juce::Image::BitmapData pixels (icon, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto alpha = result.at (0, x, y);
            // setPixelColour expects plain colour, so the alpha weighting is undone; fully clear
            // pixels become black instead of dividing by zero.
            const auto unpremultiplied = [&] (int c) { return alpha > 0.0f ? result.at (c, x, y) / alpha : 0.0f; };
            pixels.setPixelColour (x, y, juce::Colour (toByte (unpremultiplied (1)), toByte (unpremultiplied (2)),
                                                       toByte (unpremultiplied (3)), toByte (alpha)));
        }
    return icon;
}

juce::MemoryBlock encodeIco (const std::vector<juce::Image>& images)
{
    // Header, then one directory entry per image, then each image as a bitmap: the header of a
    // device-independent bitmap (twice the height, for the colour rows and the transparency mask),
    // the colour rows bottom-up in blue, green, red, alpha, and a mask left empty since alpha rules.
    juce::MemoryOutputStream out;
    appendLittleEndian (out, 0, 2);
    appendLittleEndian (out, 1, 2);  // an icon, not a cursor
    appendLittleEndian (out, static_cast<juce::uint32> (images.size()), 2);

    // Mask rows hold one bit per pixel, padded to four bytes: 16 pixels take 4 bytes, 48 take 8.
    const auto maskRowBytes = [] (int width) { return ((width + 31) / 32) * 4; };
    const auto bitmapBytes = [&] (int size) { return static_cast<juce::uint32> (40 + size * size * 4 + maskRowBytes (size) * size); };

    // Bitmaps start after the 6-byte header and 16 bytes per entry, so with five images the first
    // lies at 86. If that one is 16 pixels wide it takes 40 + 1024 + 64 = 1128 bytes, and the next
    // starts at 1214.
    auto offset = static_cast<juce::uint32> (6 + 16 * images.size());
    for (const auto& image : images)
    {
        const auto size = image.getWidth();
        jassert (size == image.getHeight() && size <= 256);
        appendLittleEndian (out, static_cast<juce::uint32> (size % 256), 1);  // 0 stands for 256
        appendLittleEndian (out, static_cast<juce::uint32> (size % 256), 1);
        appendLittleEndian (out, 0, 1);   // no palette
        appendLittleEndian (out, 0, 1);
        appendLittleEndian (out, 1, 2);   // planes
        appendLittleEndian (out, 32, 2);  // bits per pixel
        appendLittleEndian (out, bitmapBytes (size), 4);
        appendLittleEndian (out, offset, 4);
        offset += bitmapBytes (size);
    }

    for (const auto& image : images)
    {
        const auto size = image.getWidth();
        appendLittleEndian (out, 40, 4);
        appendLittleEndian (out, static_cast<juce::uint32> (size), 4);
        appendLittleEndian (out, static_cast<juce::uint32> (2 * size), 4);
        appendLittleEndian (out, 1, 2);
        appendLittleEndian (out, 32, 2);
        appendLittleEndian (out, 0, 4);  // uncompressed
        appendLittleEndian (out, static_cast<juce::uint32> (size * size * 4 + maskRowBytes (size) * size), 4);
        for (int i = 0; i < 4; ++i)      // resolution and palette counts, unused
            appendLittleEndian (out, 0, 4);

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = size - 1; y >= 0; --y)
            for (int x = 0; x < size; ++x)
            {
                const auto p = pixels.getPixelColour (x, y);
                out.writeByte (static_cast<char> (p.getBlue()));
                out.writeByte (static_cast<char> (p.getGreen()));
                out.writeByte (static_cast<char> (p.getRed()));
                out.writeByte (static_cast<char> (p.getAlpha()));
            }
        // The empty mask must still be written, since bitmapBytes counts it and the following
        // offsets depend on it.
        for (int i = 0; i < maskRowBytes (size) * size; ++i)
            out.writeByte (0);
    }
    return out.getMemoryBlock();
}

} // namespace artwork
