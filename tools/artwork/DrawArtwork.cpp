// vivivur-artwork: draws the pedal's skin and lever pictures and writes them as the plain PNG
// files the plug-in embeds. Run by hand when the art changes:
//
//     ./build/tools/vivivur-artwork resources/
//
// then rebuild, so the plug-in embeds the new pictures. The build also runs it with --icons to
// make the application icons the packages carry from the committed skin.

#include "pedal/VivivurPedal.h"
#include "tools/artwork/Artwork.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <map>

namespace
{
const char* const usage =
    "usage: vivivur-artwork [--help] [--preview FILE] DIRECTORY\n"
    "       vivivur-artwork --icons SKIN.png DIRECTORY\n"
    "\n"
    "Draws the pedal face (skin.png, 1254 x 1254 RGB) and the mode switch's lever\n"
    "(lever.png, three frames stacked, RGBA) and writes them into DIRECTORY, replacing\n"
    "files of those names. With --preview, also writes FILE: the shown part of the face\n"
    "once per lever position, side by side, with the knobs turned and the LED off as the\n"
    "editor draws them, to check the art in every state.\n"
    "\n"
    "With --icons, draws the application icon from the pedal face SKIN.png instead:\n"
    "DIRECTORY/hicolor/NxN/apps/vivivur-dezidori.png at the sizes desktops ask for and\n"
    "DIRECTORY/vivivur-dezidori.ico for Windows.\n";

// The name desktops look the icon up by: the standalone pedal's command.
const char* const iconName = "vivivur-dezidori";

// Returning the exit code lets main and writeIcons report a problem and stop in one statement,
// return fail (...). The message goes to the error stream, apart from the "wrote" lines on
// standard output.
int fail (const juce::String& message)
{
    std::cerr << "vivivur-artwork: " << message << std::endl;
    return 1;
}

// Writes through a temporary file beside the target, so a failed run leaves the old file.
bool writeWhole (const juce::File& target, const juce::MemoryBlock& bytes)
{
    juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

// What the editor makes of the pictures, at skin scale: one panel per lever position, the knobs
// turned from their lowest setting in the first panel to their highest in the last, and the
// LED switched off in every panel but the first.
juce::Image composePreview (const PedalDefinition& definition, const juce::Image& skin, const juce::Image& lever)
{
    const auto& shown = definition.skinSourceArea;
    // Reading front() needs at least one mode switch; main turns away a definition without one
    // before it gets here.
    const auto& modeSwitch = definition.modeSwitches.front();
    const auto area = modeSwitch.spriteArea;
    // drawLever clamps the count in the same way, so every panel drawn here has its frame in the
    // lever picture, even for a count of zero.
    const auto frames = juce::jmax (1, modeSwitch.frameCount);
    juce::Image preview (juce::Image::RGB, shown.getWidth() * frames, shown.getHeight(), true);
    juce::Graphics g (preview);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    for (int frame = 0; frame < frames; ++frame)
    {
        const auto left = frame * shown.getWidth();
        // Maps a skin position to the current panel. With a shown area that starts at x 100 and is
        // 1000 wide, skin x 150 lands at 50 in the first panel and at 1050 in the second.
        const auto toPanel = [&] (int x, int y) { return juce::Point<float> ((float) (left + x - shown.getX()), (float) (y - shown.getY())); };
        g.drawImage (skin, left, 0, shown.getWidth(), shown.getHeight(), shown.getX(), shown.getY(), shown.getWidth(), shown.getHeight());

        const auto r = definition.knobRadius;
        // Three frames give 0, 0.5 and 1. A single frame takes the middle setting, which also
        // avoids dividing by zero.
        const auto value = frames > 1 ? (float) frame / (float) (frames - 1) : 0.5f;
        for (const auto& knob : definition.knobs)
        {
            // The square around the knob has to lie wholly inside the skin: a clipped image is cut
            // at the picture's edge, and the pivot (r, r) used below would then no longer be the
            // knob's centre.
            const auto patch = skin.getClippedImage ({ knob.centreX - r, knob.centreY - r, 2 * r, 2 * r });
            const auto corner = toPanel (knob.centreX - r, knob.centreY - r);
            // The sweep is split evenly around the drawn position. With 300 degrees and no offset,
            // the three panels turn the knob by -150, 0 and 150 degrees.
            const auto degrees = (value - 0.5f) * knob.sweepDegrees + knob.offsetDegrees;
            // Restores the clip region at the end of each pass. Without it the circles would
            // intersect, and the next knob and everything drawn later would be clipped away.
            juce::Graphics::ScopedSaveState saved (g);
            juce::Path circle;
            circle.addEllipse (corner.x, corner.y, 2.0f * (float) r, 2.0f * (float) r);
            // Only the disc may turn; the corners of the rotated square would otherwise cover the
            // print around the knob.
            g.reduceClipRegion (circle);
            g.drawImageTransformed (patch, juce::AffineTransform::rotation (juce::degreesToRadians (degrees), (float) r, (float) r)
                                               .translated (corner.x, corner.y));
        }

        // The skin already shows the LED lit, so the first panel needs nothing and the others
        // cover it up.
        if (frame > 0)
        {
            for (const auto& f : definition.footSwitches)
            {
                const auto c = toPanel (f.ledCentreX, f.ledCentreY);
                const auto glow = (float) f.ledGlowRadius;
                // The shade is solid out to 65 percent of the glow radius and then fades to
                // nothing at its rim. With a radius of 44 the solid part reaches 28.6 pixels,
                // enough to hide the grommet that the skin draws out to 23.
                juce::ColourGradient shade (f.ledShadeColour, c.x, c.y, f.ledShadeColour.withAlpha (0.0f), c.x + glow, c.y, true);
                shade.addColour (0.65, f.ledShadeColour);
                g.setGradientFill (shade);
                g.fillEllipse (c.x - glow, c.y - glow, 2.0f * glow, 2.0f * glow);
                // A lens radius of zero or less means none was given, and the lens is then sized
                // from the glow: a glow of 44 gives about 25.5.
                const auto lens = f.ledLensRadius > 0 ? (float) f.ledLensRadius : 0.58f * glow;
                g.setColour (f.ledLensColour);
                g.fillEllipse (c.x - lens, c.y - lens, 2.0f * lens, 2.0f * lens);
                g.setColour (juce::Colour::fromRGBA ((juce::uint8) (f.ledLensColour.getRed() * 0.625f), (juce::uint8) (f.ledLensColour.getGreen() * 0.625f),
                                                     (juce::uint8) (f.ledLensColour.getBlue() * 0.625f), f.ledLensColour.getAlpha()));
                g.drawEllipse (c.x - lens, c.y - lens, 2.0f * lens, 2.0f * lens, juce::jmax (0.12f * lens, 1.0f));
            }
        }

        const auto sprite = toPanel (area.getX(), area.getY());
        // The frames are stacked from top to bottom, so the row offset picks the lever position:
        // with an area 80 high, the third frame starts at row 160. Source and target have the same
        // size, so nothing is rescaled.
        g.drawImage (lever, (int) sprite.x, (int) sprite.y, area.getWidth(), area.getHeight(),
                     0, frame * area.getHeight(), area.getWidth(), area.getHeight());
    }
    return preview;
}

// Cuts the icons from an existing skin picture, so this path draws no text and does not need the
// typefaces. It stops at the first file it cannot write, leaving the sizes already written in
// place, and returns the process's exit code.
int writeIcons (const juce::File& skinFile, const juce::File& directory)
{
    const auto skin = juce::ImageFileFormat::loadFrom (skinFile);
    if (! skin.isValid())
        return fail ("cannot read the pedal face " + skinFile.getFullPathName().quoted());

    const auto definition = makePedalDefinition();
    // The enclosure outline lies inside this area, so the check ensures that drawIcon finds skin
    // pixels under the whole outline.
    if (! skin.getBounds().contains (definition.skinSourceArea))
        return fail ("the pedal face " + skinFile.getFullPathName().quoted() + " is smaller than the area the editor shows");

    // Keeps each drawn size for the Windows file below. A size used there must also be in this
    // loop, because looking up a missing key would insert an empty image.
    std::map<int, juce::Image> icons;
    for (const auto size : { 16, 22, 24, 32, 48, 64, 128, 256 })
    {
        icons[size] = artwork::drawIcon (skin, definition, size);
        const auto file = directory.getChildFile ("hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/"
                                                  + iconName + ".png");
        // The directory comes first, since the temporary file is created beside the target;
        // missing parent directories are made as well.
        if (! file.getParentDirectory().createDirectory() || ! writeWhole (file, artwork::encodePlainPng (icons[size])))
            return fail ("cannot write " + file.getFullPathName().quoted());
    }

    // The sizes Windows shows in lists, dialogs and large views.
    const auto ico = directory.getChildFile (juce::String (iconName) + ".ico");
    if (! writeWhole (ico, artwork::encodeIco ({ icons[16], icons[24], icons[32], icons[48], icons[256] })))
        return fail ("cannot write " + ico.getFullPathName().quoted());

    std::cout << "wrote " << icons.size() << " icon sizes into " << directory.getFullPathName() << " and " << ico.getFileName() << std::endl;
    return 0;
}
} // namespace

// Help wins wherever it appears, --icons counts only as the first argument, and anything else
// draws the skin and lever. The exit code is 0 on success and 1 for every failure reported through
// fail.
int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    // Indexing an empty StringArray yields an empty string, so a call without arguments passes
    // this test and ends at the missing directory message below.
    if (arguments[0] == "--icons")
    {
        if (arguments.size() != 3)
            return fail ("--icons needs the pedal face and an output directory (see --help)");
        // getChildFile returns an absolute path unchanged, so relative and absolute arguments both
        // work here and below.
        const auto directory = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[2]);
        if (! directory.createDirectory())
            return fail ("cannot create the output directory " + directory.getFullPathName().quoted());
        return writeIcons (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]), directory);
    }

    juce::String previewPath, directoryPath;
    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--preview")
        {
            if (i + 1 >= arguments.size())
                return fail ("--preview needs a file name");
            // Stepping the index past the file name keeps the loop from taking it for the output
            // directory. If the option is repeated, the last name counts.
            previewPath = arguments[++i];
        }
        else if (arguments[i].startsWith ("-"))
            return fail ("unknown option " + arguments[i].quoted() + " (see --help)");
        else if (directoryPath.isEmpty())
            directoryPath = arguments[i];
        else
            return fail ("more than one output directory given: " + arguments[i].quoted());
    }

    if (directoryPath.isEmpty())
        return fail ("no output directory given (see --help)");

    const auto directory = juce::File::getCurrentWorkingDirectory().getChildFile (directoryPath);
    // Unlike --icons, this mode does not create its directory, so a mistyped path ends here before
    // anything is drawn.
    if (! directory.isDirectory())
        return fail ("output directory " + directory.getFullPathName().quoted() + " does not exist");

    // Must come before the font and drawing work. Being declared ahead of the images below, it is
    // also destroyed after them when main returns.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const auto installed = juce::Font::findAllTypefaceNames();
    for (const auto& face : artwork::requiredTypefaces())
        if (! installed.contains (face))
            return fail ("typeface " + face.quoted() + " is not installed (Debian package fonts-urw-base35)");

    const auto definition = makePedalDefinition();
    // drawSkin can cope with either list being empty, but the front() calls here and in
    // composePreview cannot.
    if (definition.modeSwitches.empty() || definition.footSwitches.empty())
        return fail ("the pedal definition has no mode switch or no footswitch to draw");

    const auto skin = artwork::drawSkin (definition, JucePlugin_Manufacturer);
    const auto lever = artwork::drawLever (definition.modeSwitches.front());

    const auto skinPng = artwork::encodePlainPng (skin);
    const auto leverPng = artwork::encodePlainPng (lever);
    // Both pictures are encoded before either is written, so a failed encoding leaves both old
    // files untouched.
    if (skinPng.isEmpty() || leverPng.isEmpty())
        return fail ("PNG encoding failed");

    const auto skinFile = directory.getChildFile ("skin.png");
    const auto leverFile = directory.getChildFile ("lever.png");
    if (! writeWhole (skinFile, skinPng))
        return fail ("cannot write " + skinFile.getFullPathName().quoted());
    if (! writeWhole (leverFile, leverPng))
        return fail ("cannot write " + leverFile.getFullPathName().quoted());

    std::cout << "wrote " << skinFile.getFullPathName() << " (" << skinPng.getSize() << " bytes) and "
              << leverFile.getFullPathName() << " (" << leverPng.getSize() << " bytes)" << std::endl;

    // The preview is composed from the images in memory, after the skin and lever are on disk; if
    // it fails, the exit code is 1 but those two files are already replaced.
    if (previewPath.isNotEmpty())
    {
        const auto previewFile = juce::File::getCurrentWorkingDirectory().getChildFile (previewPath);
        const auto previewPng = artwork::encodePlainPng (composePreview (definition, skin, lever));
        if (previewPng.isEmpty() || ! writeWhole (previewFile, previewPng))
            return fail ("cannot write " + previewFile.getFullPathName().quoted());
        std::cout << "wrote " << previewFile.getFullPathName() << std::endl;
    }
    return 0;
}
