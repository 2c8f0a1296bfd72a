// vivivur-snapshots: pictures of the pedal's editor, drawn by the editor itself, as a build step.
//   vivivur-snapshots bundle FOLDER CLASSID   the plug-in browser pictures a VST3 bundle carries:
//                                             CLASSID_snapshot.png at the default size and
//                                             CLASSID_snapshot_2.0x.png at twice that
//   vivivur-snapshots presets FILE.png        every factory preset on the pedal, side by side

#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"
#include "tools/CommandLineTool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <memory>

namespace
{
constexpr const char* programName = "vivivur-snapshots";

juce::String quoted (const juce::String& text) { return "'" + text + "'"; }

// Any failure leaves as a ToolFailure, so a normal return means the picture was written and its
// path printed.
void writePng (const juce::Image& image, const juce::File& file)
{
    // Creates missing parent folders too, so the output path need not exist beforehand.
    file.getParentDirectory().createDirectory();
    // A FileOutputStream opens an existing file at its end, so without this delete the new PNG
    // would be appended after the old bytes.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // The stream is tested first, so the encoder never runs on a file that did not open.
    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        throw ToolFailure { "cannot write " + quoted (file.getFullPathName()) };
    std::cout << "    " << file.getFullPathName() << std::endl;
}

// The editor at its default size with the pedal's current settings, at the given pixel scale.
juce::Image editorPicture (PedalPluginProcessor& pedal, float scale)
{
    // createEditor hands over ownership, and an editor refers to its processor, so this one is
    // destroyed here while the caller's pedal is still alive. Each picture gets a new editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (pedal.createEditor());
    // The scale multiplies the pixel size, not the layout: an editor 400 wide gives an image 800
    // wide at 2.0 and 200 wide at 0.5.
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
}

// No preset is applied, so both pictures show the settings a newly made processor starts with.
// They differ only in pixel scale.
void writeBundleSnapshots (const juce::File& folder, const juce::String& classId)
{
    PedalPluginProcessor pedal (makePedalDefinition());
    writePng (editorPicture (pedal, 1.0f), folder.getChildFile (classId + "_snapshot.png"));
    writePng (editorPicture (pedal, 2.0f), folder.getChildFile (classId + "_snapshot_2.0x.png"));
}

// JUCE 8 deprecates the Font constructor taking a height and style in favour of FontOptions, which
// earlier major versions lack, hence the two branches.
juce::Font labelFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, juce::Font::bold));
#else
    return juce::Font (height, juce::Font::bold);
#endif
}

// Five pedals to a row at half size, each with its preset's name beneath.
void writePresetSheet (const juce::File& file)
{
    PedalPluginProcessor pedal (makePedalDefinition());
    const auto& presets = pedal.getDefinition().factoryPresets;
    // With no presets the row count below would be 0 and the sheet a blank strip one gap high, so
    // this is reported as a failure instead.
    if (presets.empty())
        throw ToolFailure { "the pedal has no factory presets" };

    constexpr float scale = 0.5f;
    constexpr int columns = 5, gap = 16, labelHeight = 28;
    // Drawn before any preset is applied and used only for its size, which then stands for every
    // cell.
    const auto first = editorPicture (pedal, scale);
    const int cellWidth = first.getWidth(), cellHeight = first.getHeight() + labelHeight;
    // Rounds up so that a part-filled last row still gets its space: 12 presets give (12 + 4) / 5
    // = 3 rows, 10 give 14 / 5 = 2.
    const int rows = (static_cast<int> (presets.size()) + columns - 1) / columns;

    // One gap comes before the first cell and one after each cell, so the margin is equal on all
    // sides. Cells 200 wide give 16 + 5 * 216 = 1096 pixels.
    juce::Image sheet (juce::Image::RGB, gap + columns * (cellWidth + gap), gap + rows * (cellHeight + gap), true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff202020));
    g.setFont (labelFont (16.0f));

    for (size_t i = 0; i < presets.size(); ++i)
    {
        // The same pedal takes each preset in turn, so it must be applied before the picture is
        // drawn. A failure here leaves before writePng, so an earlier sheet on disk stays as it
        // was.
        if (! pedal.applyPreset (presets[i]))
            throw ToolFailure { "preset " + quoted (presets[i].name) + " sets a parameter the pedal does not have" };

        // Cells fill from left to right, then downwards: preset 7 (counting from 0) lands in
        // column 2 of row 1.
        const int x = gap + static_cast<int> (i % columns) * (cellWidth + gap);
        const int y = gap + static_cast<int> (i / columns) * (cellHeight + gap);
        g.drawImageAt (editorPicture (pedal, scale), x, y);
        g.setColour (juce::Colours::white);
        // The label takes the bottom labelHeight pixels of the cell, directly under the picture.
        g.drawText (presets[i].name, x, y + cellHeight - labelHeight, cellWidth, labelHeight, juce::Justification::centred);
    }

    writePng (sheet, file);
}

const char* const usage = "Usage: vivivur-snapshots bundle FOLDER CLASSID\n"
                          "       vivivur-snapshots presets FILE.png\n"
                          "Draws the pedal's editor: the VST3 browser pictures CLASSID_snapshot.png (default size)\n"
                          "and CLASSID_snapshot_2.0x.png (twice that) into FOLDER, or every factory preset on\n"
                          "the pedal, side by side, into FILE.png.\n";
} // namespace

int main (int argc, char** argv)
{
    return runCommandLineTool (programName, usage, argc, argv, [] (const juce::StringArray& arguments)
    {
        // Relative paths are resolved against the working directory; getChildFile takes an
        // absolute path as it is.
        const auto here = juce::File::getCurrentWorkingDirectory();
        if (arguments.size() == 3 && arguments[0] == "bundle")
        {
            // Lower-case hex digits are refused as well, because the id goes unchanged into the
            // file names. The 2 marks a mistake in the arguments, as in the final branch below.
            if (arguments[2].length() != 32 || ! arguments[2].containsOnly ("0123456789ABCDEF"))
                throw ToolFailure { quoted (arguments[2]) + " is not a class id of 32 hex digits", 2 };
            writeBundleSnapshots (here.getChildFile (arguments[1]), arguments[2]);
        }
        else if (arguments.size() == 2 && arguments[0] == "presets")
        {
            writePresetSheet (here.getChildFile (arguments[1]));
        }
        else
        {
            throw ToolFailure { "expected 'bundle FOLDER CLASSID' or 'presets FILE.png'", 2 };
        }
    });
}
