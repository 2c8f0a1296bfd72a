#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The VST3 preset file: the header ("VST3", version 1, the audio component's class id as 32 ASCII
// hex characters, the offset of the chunk list), the chunks' data one after another, and the chunk
// list ("List", the number of entries, and each chunk's id, offset and size). Numbers are little-endian.
struct VstPresetChunk
{
    juce::String id;  // four characters: "Comp" (the component's state), "Cont" (the controller's), "Info"
    juce::MemoryBlock data;
};

struct VstPresetContents
{
    juce::String classId;
    std::vector<VstPresetChunk> chunks;

    const VstPresetChunk* find (const juce::String& id) const;
};

// The file's contents, or nothing if the bytes are not a well-formed preset file.
std::optional<VstPresetContents> parseVstPreset (const juce::MemoryBlock& file);

juce::MemoryBlock writeVstPreset (const juce::String& classId, const std::vector<VstPresetChunk>& chunks);

// The "Info" chunk: the XML meta-information hosts show, naming the preset and the plug-in it is for.
juce::MemoryBlock presetMetaInfo (const juce::String& presetName, const juce::String& pluginName,
                                  const juce::String& pluginCategory, const juce::String& pluginVersion);
