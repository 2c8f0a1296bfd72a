#include "tools/artwork/Artwork.h"

#include <array>
#include <cstring>

namespace artwork
{
namespace
{
constexpr std::array<unsigned char, 8> pngSignature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

std::uint32_t readBigEndian32 (const unsigned char* p)
{
    return (static_cast<std::uint32_t> (p[0]) << 24) | (static_cast<std::uint32_t> (p[1]) << 16)
           | (static_cast<std::uint32_t> (p[2]) << 8) | static_cast<std::uint32_t> (p[3]);
}

bool isCriticalImageChunk (const unsigned char* type)
{
    return std::memcmp (type, "IHDR", 4) == 0 || std::memcmp (type, "IDAT", 4) == 0 || std::memcmp (type, "IEND", 4) == 0;
}
} // namespace

juce::MemoryBlock encodePlainPng (const juce::Image& image)
{
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, encoded))
        return {};

    // JUCE's writer adds a significant-bits chunk; the plug-in embeds the files as they are, so
    // everything that is not needed to decode the pixels is dropped. Chunks are copied whole,
    // their checksums stay valid.
    const auto* data = static_cast<const unsigned char*> (encoded.getData());
    const auto size = encoded.getDataSize();
    if (size < pngSignature.size() || std::memcmp (data, pngSignature.data(), pngSignature.size()) != 0)
        return {};

    juce::MemoryBlock plain (pngSignature.data(), pngSignature.size());
    auto position = pngSignature.size();
    bool ended = false;

    while (! ended && position + 12 <= size)
    {
        const auto length = static_cast<size_t> (readBigEndian32 (data + position));
        const auto* type = data + position + 4;
        const auto chunkSize = length + 12;
        if (position + chunkSize > size)
            return {};

        if (isCriticalImageChunk (type))
            plain.append (data + position, chunkSize);

        ended = std::memcmp (type, "IEND", 4) == 0;
        position += chunkSize;
    }

    return ended ? plain : juce::MemoryBlock();
}

} // namespace artwork
