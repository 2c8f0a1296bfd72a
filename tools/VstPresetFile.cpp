/*
 * Reads and writes VST3 preset files held in memory, and builds the XML for their information
 * chunk. Parsing goes from the header to the chunk list and copies out the data each entry points
 * to. Writing puts down header, data and list in that order, then returns to the header to fill in
 * where the list begins. Both directions share the same size constants, so a change of layout has
 * to be made in both.
 */
#include "tools/VstPresetFile.h"

namespace
{
constexpr int classIdLength = 32;
// Comes to 48 bytes, the last 8 of which, from byte 40, hold the list's offset. Chunk data starts
// right after.
constexpr int headerSize = 4 + 4 + classIdLength + 8;
constexpr int listEntrySize = 4 + 8 + 8;
} // namespace

// Gives the first chunk with this id, or null if there is none. The pointer refers into the chunks
// vector, so it lasts only while the contents live and the vector is unchanged.
const VstPresetChunk* VstPresetContents::find (const juce::String& id) const
{
    for (const auto& chunk : chunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

std::optional<VstPresetContents> parseVstPreset (const juce::MemoryBlock& file)
{
    const auto size = static_cast<juce::int64> (file.getSize());
    // The size is tested first, so the fixed header fields read below are all present.
    if (size < headerSize || file.toString().substring (0, 4) != "VST3")
        return std::nullopt;

    // The stream reads the caller's bytes without copying them.
    juce::MemoryInputStream in (file, false);
    in.setPosition (4);
    if (in.readInt() != 1)
        return std::nullopt;

    char classId[classIdLength];
    in.read (classId, classIdLength);
    VstPresetContents contents;
    contents.classId = juce::String (classId, classIdLength);

    const auto listOffset = in.readInt64();
    if (listOffset < headerSize || listOffset + 8 > size)
        return std::nullopt;

    in.setPosition (listOffset);
    char listId[4];
    in.read (listId, 4);
    const auto count = in.readInt();
    // The count is widened before multiplying so that a large one cannot overflow an int. Two
    // entries in a list at offset 100 need 100 + 8 + 40 = 148 bytes.
    if (juce::String (listId, 4) != "List" || count < 0 || listOffset + 8 + static_cast<juce::int64> (count) * listEntrySize > size)
        return std::nullopt;

    for (int i = 0; i < count; ++i)
    {
        char id[4];
        in.read (id, 4);
        const auto offset = in.readInt64();
        const auto length = in.readInt64();
        if (offset < headerSize || length < 0 || offset + length > listOffset)
            return std::nullopt;
        // The data is copied, so the result does not depend on the input block. List order and
        // repeated ids are kept.
        contents.chunks.push_back ({ juce::String (id, 4),
                                     juce::MemoryBlock (file.begin() + offset, static_cast<size_t> (length)) });
    }
    return contents;
}

juce::MemoryBlock writeVstPreset (const juce::String& classId, const std::vector<VstPresetChunk>& chunks)
{
    // Exactly 32 bytes of the id are written below whatever its length, so the caller must pass 32
    // ASCII characters.
    jassert (classId.length() == classIdLength);

    juce::MemoryBlock file;
    juce::MemoryOutputStream out (file, false);
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), classIdLength);
    out.writeInt64 (0);  // the chunk list's offset, known at the end

    std::vector<std::pair<juce::int64, juce::int64>> places;
    for (const auto& chunk : chunks)
    {
        // The position is noted before the data is written; the first chunk's is 48.
        places.emplace_back (out.getPosition(), static_cast<juce::int64> (chunk.data.getSize()));
        out.write (chunk.data.getData(), chunk.data.getSize());
    }

    const auto listOffset = out.getPosition();
    out.write ("List", 4);
    out.writeInt (static_cast<int> (chunks.size()));
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        // Takes four bytes of the id, so it must have four ASCII characters.
        out.write (chunks[i].id.toRawUTF8(), 4);
        out.writeInt64 (places[i].first);
        out.writeInt64 (places[i].second);
    }

    // Goes back to byte 40 to replace the zero written there earlier.
    out.setPosition (headerSize - 8);
    out.writeInt64 (listOffset);
    // The stream allocates ahead of what it writes; flushing trims the block to the bytes actually
    // written.
    out.flush();
    return file;
}

juce::MemoryBlock presetMetaInfo (const juce::String& presetName, const juce::String& pluginName,
                                  const juce::String& pluginCategory, const juce::String& pluginVersion)
{
    juce::XmlElement info ("MetaInfo");
    // Adds one Attr element per value. XmlElement escapes special characters when writing, so
    // names may contain an ampersand or quotes.
    const auto add = [&info] (const char* id, const juce::String& value)
    {
        auto* attribute = info.createNewChildElement ("Attr");
        attribute->setAttribute ("id", id);
        attribute->setAttribute ("value", value);
        attribute->setAttribute ("type", "string");
        attribute->setAttribute ("flags", "writeProtected");
    };
    add ("MediaType", "VstPreset");
    add ("Name", presetName);
    add ("PlugInName", pluginName);
    add ("PlugInCategory", pluginCategory);
    add ("PlugInVersion", pluginVersion);

    juce::MemoryBlock text;
    juce::MemoryOutputStream out (text, false);
    juce::XmlElement::TextFormat format;
    format.customEncoding = "utf-8";
    info.writeTo (out, format);
    out.flush();
    return text;
}
