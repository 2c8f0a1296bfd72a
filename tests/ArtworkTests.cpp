/*
 * Checks the pedal's two pictures as files in resources/, as bytes embedded in the plug-in and as
 * decoded images. readChunks walks a PNG without a decoder and fills a PngFile, which the
 * ArtworkFile tests compare with their row of the pictures table. The last test cuts the lever
 * sprite into the frames the pedal definition describes and measures where the solid pixels lie.
 * New artwork therefore needs its row, and for the lever its frame geometry, changed together.
 */
#include "pedal/VivivurPedal.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
//==============================================================================
// A PNG file read chunk by chunk, independently of any PNG library, so the committed files are
// checked for what they are and not for what a decoder tolerates.

std::uint32_t bigEndian32 (const unsigned char* p)
{
    // PNG stores integers most significant byte first. Each byte is widened to unsigned before its
    // shift, as a promoted int could not hold 0x80 or more shifted by 24.
    return (static_cast<std::uint32_t> (p[0]) << 24) | (static_cast<std::uint32_t> (p[1]) << 16)
           | (static_cast<std::uint32_t> (p[2]) << 8) | static_cast<std::uint32_t> (p[3]);
}

// The CRC that PNG uses, taken a byte at a time through a table of 256 remainders. Starting from
// all ones and inverting at the end belong to the standard; without either, good files would fail.
std::uint32_t crc32 (const unsigned char* data, size_t size)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n)
        {
            // Eight shifts turn a byte into its table entry. For n = 128 seven of them only bring
            // the set bit down to 1, and the eighth shifts it out and leaves 0xedb88320; for n = 0
            // the entry stays 0.
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();

    auto c = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xffu] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// The fields of the IHDR chunk. The -1 defaults are values no byte in the file can have, so a
// header that was never read fails the comparisons, even where the expected value is 0.
struct PngHeader
{
    std::uint32_t width = 0, height = 0;
    int bitDepth = -1, colourType = -1, compression = -1, filter = -1, interlace = -1;
};

struct PngFile
{
    bool signatureOk = false;
    std::vector<std::string> chunkTypes;
    std::vector<std::string> badChecksums;
    size_t bytesAfterEnd = 0;
    bool truncated = false;
    PngHeader header;
};

PngFile readChunks (const juce::MemoryBlock& file)
{
    static constexpr std::array<unsigned char, 8> signature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const auto* data = static_cast<const unsigned char*> (file.getData());
    const auto size = file.getSize();

    PngFile png;
    png.signatureOk = size >= signature.size() && std::equal (signature.begin(), signature.end(), data);
    if (! png.signatureOk)
        return png;

    size_t position = signature.size();
    while (position < size)
    {
        // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of checksum.
        // Testing for those first keeps the length read inside the file, and the second test does
        // the same for the data and checksum.
        if (position + 12 > size)
        {
            png.truncated = true;
            break;
        }
        const auto length = static_cast<size_t> (bigEndian32 (data + position));
        if (position + 12 + length > size)
        {
            png.truncated = true;
            break;
        }

        const std::string type (reinterpret_cast<const char*> (data + position + 4), 4);
        const auto* body = data + position + 8;
        png.chunkTypes.push_back (type);
        // The checksum covers the type and the data but not the length field, hence the start at
        // position + 4 and the size length + 4. The stored value follows directly after the data.
        if (crc32 (data + position + 4, length + 4) != bigEndian32 (body + length))
            png.badChecksums.push_back (type);

        if (type == "IHDR" && length == 13)
            png.header = { bigEndian32 (body), bigEndian32 (body + 4), body[8], body[9], body[10], body[11], body[12] };

        // An IHDR with its 13 data bytes moves position from 8 to 33. Reading stops at IEND and
        // what follows is only counted; a file that ends neatly without IEND is not marked
        // truncated and is caught by the check on the last chunk type.
        position += 12 + length;
        if (type == "IEND")
        {
            png.bytesAfterEnd = size - position;
            break;
        }
    }
    return png;
}

//==============================================================================

struct Picture
{
    const char* fileName;
    int width, height;
    int colourType;  // 2: RGB, 6: RGB with alpha
    bool hasAlpha;
    juce::MemoryBlock (*embedded) (const PedalDefinition&);
};

void PrintTo (const Picture& picture, std::ostream* os) { *os << picture.fileName; }

juce::MemoryBlock embeddedSkin (const PedalDefinition& d)
{
    return { d.skinImageData, static_cast<size_t> (juce::jmax (0, d.skinImageSize)) };
}

juce::MemoryBlock embeddedLever (const PedalDefinition& d)
{
    if (d.modeSwitches.empty())
        return {};
    const auto& m = d.modeSwitches.front();
    return { m.spriteData, static_cast<size_t> (juce::jmax (0, m.spriteSize)) };
}

const Picture pictures[] = {
    { "skin.png", 1254, 1254, 2, false, embeddedSkin },
    { "lever.png", 110, 420, 6, true, embeddedLever },
};

juce::MemoryBlock loadResource (const char* fileName)
{
    juce::MemoryBlock bytes;
    // A failed read is not reported here: the block stays empty, and the tests that call this
    // assert a size above zero before they go on.
    juce::File (VIVIVUR_SOURCE_DIR).getChildFile ("resources").getChildFile (fileName).loadFileAsData (bytes);
    return bytes;
}

class ArtworkFile : public ::testing::TestWithParam<Picture>
{
};

TEST_P (ArtworkFile, IsAPlainEightBitPngOfTheRightSizeAndKind)
{
    const auto& picture = GetParam();
    const auto bytes = loadResource (picture.fileName);
    ASSERT_GT (bytes.getSize(), 0u) << "cannot read resources/" << picture.fileName;

    const auto png = readChunks (bytes);
    ASSERT_TRUE (png.signatureOk);
    EXPECT_FALSE (png.truncated);
    // The message is only built when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE (png.badChecksums.empty()) << "first chunk with a bad checksum: " << png.badChecksums.front();
    EXPECT_EQ (png.bytesAfterEnd, 0u);

    // Exactly a header, one or more image data chunks and the end: no colour profile, gamma,
    // significant-bits, text or any other ancillary chunk.
    ASSERT_GE (png.chunkTypes.size(), 3u);
    EXPECT_EQ (png.chunkTypes.front(), "IHDR");
    EXPECT_EQ (png.chunkTypes.back(), "IEND");
    for (size_t i = 1; i + 1 < png.chunkTypes.size(); ++i)
        EXPECT_EQ (png.chunkTypes[i], "IDAT") << "chunk " << i;

    EXPECT_EQ (png.header.width, static_cast<std::uint32_t> (picture.width));
    EXPECT_EQ (png.header.height, static_cast<std::uint32_t> (picture.height));
    EXPECT_EQ (png.header.bitDepth, 8);
    EXPECT_EQ (png.header.colourType, picture.colourType);
    EXPECT_EQ (png.header.compression, 0);
    EXPECT_EQ (png.header.filter, 0);
    EXPECT_EQ (png.header.interlace, 0);
}

TEST_P (ArtworkFile, IsEmbeddedInThePedalByteForByte)
{
    const auto& picture = GetParam();
    const auto file = loadResource (picture.fileName);
    const auto embedded = picture.embedded (makePedalDefinition());
    ASSERT_GT (file.getSize(), 0u);
    EXPECT_EQ (embedded.getSize(), file.getSize());
    EXPECT_TRUE (embedded == file) << "the plug-in embeds a different " << picture.fileName << " from the one in resources/";
}

TEST_P (ArtworkFile, DecodesToItsSizeWithAlphaOnlyWhereTheEditorComposesIt)
{
    const auto& picture = GetParam();
    const auto embedded = picture.embedded (makePedalDefinition());
    const auto image = juce::ImageFileFormat::loadFrom (embedded.getData(), embedded.getSize());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), picture.width);
    EXPECT_EQ (image.getHeight(), picture.height);
    EXPECT_EQ (image.hasAlphaChannel(), picture.hasAlpha);
}

std::string pictureName (const ::testing::TestParamInfo<Picture>& picture)
{
    const std::string fileName (picture.param.fileName);
    return fileName.substr (0, fileName.find ('.'));
}

INSTANTIATE_TEST_SUITE_P (Resources, ArtworkFile, ::testing::ValuesIn (pictures), pictureName);

//==============================================================================
// The lever frames are composed over the skin's switch body, so each must be see-through
// around the lever, and they must come in choice order: up, towards the viewer, down.

struct OpaqueExtent
{
    // Rows count from the top of the frame, not of the sprite. A top of -1 means no solid pixel
    // has been met yet.
    int count = 0, top = -1, bottom = -1;
};

TEST (LeverSprite, EachFrameIsALeverOnClearGroundInChoiceOrder)
{
    const auto definition = makePedalDefinition();
    ASSERT_FALSE (definition.modeSwitches.empty());
    const auto& modeSwitch = definition.modeSwitches.front();
    const auto sprite = juce::ImageFileFormat::loadFrom (modeSwitch.spriteData, static_cast<size_t> (modeSwitch.spriteSize));
    ASSERT_TRUE (sprite.isValid());

    const auto frameWidth = modeSwitch.spriteArea.getWidth();
    const auto frameHeight = modeSwitch.spriteArea.getHeight();
    ASSERT_EQ (modeSwitch.frameCount, 3);
    ASSERT_EQ (sprite.getWidth(), frameWidth);
    ASSERT_EQ (sprite.getHeight(), frameHeight * modeSwitch.frameCount);

    const juce::Image::BitmapData pixels (sprite, juce::Image::BitmapData::readOnly);
    std::vector<OpaqueExtent> extents;

    for (int frame = 0; frame < modeSwitch.frameCount; ++frame)
    {
        SCOPED_TRACE ("frame " + std::to_string (frame));
        const auto top = frame * frameHeight;

        // A 6 x 6 block in each corner of the frame shows the skin through.
        for (const auto& [cx, cy] : { std::pair { 0, 0 }, std::pair { frameWidth - 6, 0 }, std::pair { 0, frameHeight - 6 }, std::pair { frameWidth - 6, frameHeight - 6 } })
            for (int y = cy; y < cy + 6; ++y)
                for (int x = cx; x < cx + 6; ++x)
                    ASSERT_EQ (pixels.getPixelColour (x, top + y).getAlpha(), 0) << "at (" << x << ", " << y << ")";

        OpaqueExtent extent;
        // Rows are scanned downwards, so the first hit fixes top and the latest one is bottom.
        // Only full alpha counts, which keeps half-transparent edges from stretching the extent.
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x)
                if (pixels.getPixelColour (x, top + y).getAlpha() == 255)
                {
                    ++extent.count;
                    extent.top = extent.top < 0 ? y : extent.top;
                    extent.bottom = y;
                }
        EXPECT_GT (extent.count, 50) << "no solid lever in the frame";
        extents.push_back (extent);
    }

    // Up reaches well above the pivot in the middle of the frame and not below it; down the
    // other way round; towards the viewer stays around the pivot.
    const auto middle = frameHeight / 2;
    // The 420 rows of the sprite make frames of 140, so the middle is 70: the lever that is up
    // must start above row 40 and end before row 80, the middle one must stay between 50 and 90,
    // and the one that is down must start below row 60 and reach past 100.
    EXPECT_LT (extents[0].top, middle - 30);
    EXPECT_LT (extents[0].bottom, middle + 10);
    EXPECT_GT (extents[1].top, middle - 20);
    EXPECT_LT (extents[1].bottom, middle + 20);
    EXPECT_GT (extents[2].top, middle - 10);
    EXPECT_GT (extents[2].bottom, middle + 30);
}

} // namespace
