#include "tools/artwork/ArtShading.h"
#include "tools/artwork/Artwork.h"

#include <array>
#include <vector>

namespace artwork
{
namespace
{
constexpr int skinSize = 1254;
constexpr float pi = juce::MathConstants<float>::pi;

// The palette: a moss-green metallic powder coat printed in cream, with amber for the LED.
const Rgb powderCoat { 0.235f, 0.290f, 0.170f };
const Rgb creamInk { 0.93f, 0.885f, 0.765f };
const Rgb tableTop { 0.075f, 0.072f, 0.068f };

//==============================================================================
// Type

const juce::String labelFace ("URW Gothic");
const juce::String titleFace ("Z003");
const juce::String toggleFace ("C059");

juce::Font makeFont (const juce::String& family, const juce::String& style, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (family, style, height));
#else
    return juce::Font (family, style, height);
#endif
}

enum class Anchor { left, centre };

// The outline of one line of text with its baseline at `baselineY`, either starting at or
// centred on `x`.
juce::Path textOutline (const juce::Font& font, const juce::String& text, float x, float baselineY, Anchor anchor)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    const auto bounds = glyphs.getBoundingBox (0, -1, false);
    const auto left = anchor == Anchor::centre ? x - bounds.getCentreX() : x - bounds.getX();
    outline.applyTransform (juce::AffineTransform::translation (left, baselineY));
    return outline;
}

//==============================================================================
// Where everything sits, from the definition

struct Layout
{
    juce::Rectangle<float> enclosure;
    float cornerRadius = 58.0f;
    float bevelWidth = 15.0f;
    float knobPatchRadius = 68.0f;
    std::vector<juce::Point<float>> knobs;
    juce::StringArray knobLabels;
    juce::Point<float> footSwitch, led;
    float ledGlowRadius = 44.0f;
    juce::Point<float> toggle;
    juce::StringArray toggleLabels;
    std::vector<float> toggleLabelCentres;
    float toggleLabelLeft = 0.0f;
    std::vector<juce::Point<float>> screws;
};

const ParameterSpec* findParameter (const PedalDefinition& definition, const juce::String& id)
{
    for (const auto& parameter : definition.parameters)
        if (parameter.id == id)
            return &parameter;
    return nullptr;
}

Layout makeLayout (const PedalDefinition& definition)
{
    Layout layout;
    // The enclosure fills the shown part of the picture, with a few pixels of the table it
    // stands on around it so its rounded corners read as corners.
    layout.enclosure = definition.skinSourceArea.toFloat().reduced (6.0f);
    layout.knobPatchRadius = static_cast<float> (definition.knobRadius);

    for (const auto& knob : definition.knobs)
    {
        layout.knobs.push_back ({ static_cast<float> (knob.centreX), static_cast<float> (knob.centreY) });
        const auto* parameter = findParameter (definition, knob.parameterId);
        layout.knobLabels.add ((parameter != nullptr ? parameter->name : knob.parameterId).toUpperCase());
    }

    if (! definition.footSwitches.empty())
    {
        const auto& f = definition.footSwitches.front();
        layout.footSwitch = { static_cast<float> (f.centreX), static_cast<float> (f.centreY) };
        layout.led = { static_cast<float> (f.ledCentreX), static_cast<float> (f.ledCentreY) };
        layout.ledGlowRadius = static_cast<float> (f.ledGlowRadius);
    }

    if (! definition.modeSwitches.empty())
    {
        const auto& m = definition.modeSwitches.front();
        layout.toggle = m.spriteArea.toFloat().getCentre();
        layout.toggleLabelLeft = static_cast<float> (m.spriteArea.getRight()) + 10.0f;
        if (const auto* parameter = findParameter (definition, m.parameterId))
            layout.toggleLabels = parameter->choices;
        const auto band = static_cast<float> (m.hitArea.getHeight()) / static_cast<float> (juce::jmax (1, m.frameCount));
        for (int i = 0; i < layout.toggleLabels.size(); ++i)
            layout.toggleLabelCentres.push_back (static_cast<float> (m.hitArea.getY()) + (static_cast<float> (i) + 0.5f) * band);
    }

    const auto inset = 41.0f;
    const auto e = layout.enclosure;
    layout.screws = { { e.getX() + inset, e.getY() + inset },
                      { e.getRight() - inset, e.getY() + inset },
                      { e.getX() + inset, e.getBottom() - inset },
                      { e.getRight() - inset, e.getBottom() - inset } };
    return layout;
}

//==============================================================================
// The print: everything screen-printed on the enclosure, drawn with JUCE into a transparent
// layer that the enclosure shading then lays on the powder coat.

void drawKnobScale (juce::Graphics& g, juce::Point<float> centre, float patchRadius)
{
    // Tick marks over the knob's 300 degree sweep, outside the circle that turns with the knob.
    const auto inner = patchRadius + 5.0f;
    for (int i = 0; i <= 10; ++i)
    {
        const auto degrees = -150.0f + 30.0f * static_cast<float> (i);
        const auto angle = degrees * pi / 180.0f;
        const auto major = i == 0 || i == 5 || i == 10;
        const auto outer = inner + (major ? 13.0f : 8.0f);
        const auto dx = std::sin (angle), dy = -std::cos (angle);
        juce::Path tick;
        tick.startNewSubPath (centre.x + dx * inner, centre.y + dy * inner);
        tick.lineTo (centre.x + dx * outer, centre.y + dy * outer);
        g.strokePath (tick, juce::PathStrokeType (major ? 3.4f : 2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// The emblem in the middle of the face: a branching tree of descent inside a double ring,
// eight species at its tips for the eight genomes the pedal breeds, one of them the fittest.
void drawEmblem (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.drawEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre), 3.2f);
    g.drawEllipse (juce::Rectangle<float> (2.0f * radius - 22.0f, 2.0f * radius - 22.0f).withCentre (centre), 1.4f);

    constexpr int tipCount = 8;
    const auto root = centre + juce::Point<float> (0.0f, radius * 0.58f);
    std::array<juce::Point<float>, tipCount> tips;
    for (int i = 0; i < tipCount; ++i)
    {
        const auto angle = (-66.0f + 132.0f * static_cast<float> (i) / static_cast<float> (tipCount - 1)) * pi / 180.0f;
        const auto reach = radius * (0.62f + 0.05f * std::cos (3.1f * static_cast<float> (i)));
        tips[(size_t) i] = centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * reach;
    }

    // A node of the tree over tips [first, first + count): placed along the way from the root
    // to the middle of its tips, further out the deeper it lies.
    auto nodeAt = [&] (int first, int count, float depth)
    {
        auto middle = juce::Point<float>();
        for (int i = first; i < first + count; ++i)
            middle += tips[(size_t) i];
        middle /= static_cast<float> (count);
        return root + (middle - root) * depth;
    };

    const std::array<float, 4> depthOfLevel { 0.0f, 0.36f, 0.64f, 1.0f };
    const std::array<float, 4> strokeOfLevel { 5.6f, 4.4f, 3.3f, 2.4f };

    // Each branch leaves its parent in the direction the parent grew and bends smoothly
    // towards its child, so the tree reads as grown rather than plotted.
    struct Node
    {
        juce::Point<float> position, heading;
    };

    auto grow = [&] (Node from, juce::Point<float> to, float thickness)
    {
        const auto reach = from.position.getDistanceFrom (to);
        const auto pull = from.position + from.heading * (reach * 0.45f);
        auto heading = to - pull;
        heading /= std::max (1.0e-3f, heading.getDistanceFromOrigin());
        juce::Path path;
        path.startNewSubPath (from.position);
        path.cubicTo (pull, to - heading * (reach * 0.3f), to);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return Node { to, heading };
    };

    const Node base { root + juce::Point<float> (0.0f, radius * 0.24f), { 0.0f, -1.0f } };
    const auto trunk = grow (base, root, strokeOfLevel[0]);

    std::array<Node, tipCount> grown;  // the latest node grown over each tip
    grown.fill (trunk);
    for (int level = 1; level <= 3; ++level)
    {
        const auto span = tipCount >> level;
        for (int first = 0; first < tipCount; first += span)
        {
            const auto to = level == 3 ? tips[(size_t) first] : nodeAt (first, span, depthOfLevel[(size_t) level]);
            const auto node = grow (grown[(size_t) first], to, strokeOfLevel[(size_t) level]);
            for (int i = first; i < first + span; ++i)
                grown[(size_t) i] = node;
        }
    }

    constexpr int fittest = 5;
    for (int i = 0; i < tipCount; ++i)
    {
        const auto size = i == fittest ? 17.0f : 9.0f + 3.0f * hash01 (i, 3, 17u);
        g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (tips[(size_t) i]));
    }
    g.drawEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (tips[(size_t) fittest]), 1.6f);
}

juce::Image drawPrint (const Layout& layout, const PedalDefinition& definition, const juce::String& makerName)
{
    // Only the layer's coverage counts: the enclosure shading lays cream ink where it is set.
    juce::Image print (juce::Image::ARGB, skinSize, skinSize, true);
    juce::Graphics g (print);
    g.setColour (juce::Colours::white);

    const auto labelFont = makeFont (labelFace, "Demi", 25.0f).withExtraKerningFactor (0.16f);
    for (size_t i = 0; i < layout.knobs.size(); ++i)
    {
        const auto centre = layout.knobs[i];
        drawKnobScale (g, centre, layout.knobPatchRadius);
        g.fillPath (textOutline (labelFont, layout.knobLabels[(int) i], centre.x, centre.y + layout.knobPatchRadius + 44.0f, Anchor::centre));
    }

    // The mode switch: one label per position, level with its band of the switch.
    const auto toggleFont = makeFont (toggleFace, "Italic", 29.0f);
    for (size_t i = 0; i < layout.toggleLabelCentres.size(); ++i)
    {
        const auto y = layout.toggleLabelCentres[i];
        g.fillEllipse (layout.toggleLabelLeft - 1.0f, y - 2.5f, 5.0f, 5.0f);
        g.fillPath (textOutline (toggleFont, layout.toggleLabels[(int) i], layout.toggleLabelLeft + 12.0f, y + 8.5f, Anchor::left));
    }

    drawEmblem (g, { layout.enclosure.getCentreX(), 545.0f }, 148.0f);

    // The name in the lower third, under the footswitch, and the maker's name below it.
    const auto centreX = layout.enclosure.getCentreX();
    const auto titleFont = makeFont (titleFace, "Medium Italic", 118.0f);
    g.fillPath (textOutline (titleFont, definition.displayName, centreX, 1062.0f, Anchor::centre));

    const auto makerFont = makeFont (labelFace, "Book", 27.0f).withExtraKerningFactor (0.22f);
    const auto maker = textOutline (makerFont, makerName, centreX, 1128.0f, Anchor::centre);
    g.fillPath (maker);
    const auto makerBounds = maker.getBounds();
    g.fillRect (juce::Rectangle<float> (makerBounds.getX() - 92.0f, makerBounds.getCentreY() - 1.0f, 70.0f, 2.0f));
    g.fillRect (juce::Rectangle<float> (makerBounds.getRight() + 22.0f, makerBounds.getCentreY() - 1.0f, 70.0f, 2.0f));

    return print;
}

//==============================================================================
// The enclosure: a die-cast box with a rolled edge, in metallic powder coat, standing on a
// dark table.

struct BoxDistance
{
    float distance;  // negative inside
    float gradX, gradY;  // unit direction of increasing distance
};

BoxDistance roundedBoxDistance (juce::Rectangle<float> box, float radius, float x, float y)
{
    const auto cx = box.getCentreX(), cy = box.getCentreY();
    const auto px = x - cx, py = y - cy;
    const auto qx = std::abs (px) - (box.getWidth() * 0.5f - radius);
    const auto qy = std::abs (py) - (box.getHeight() * 0.5f - radius);
    const auto sx = px < 0.0f ? -1.0f : 1.0f, sy = py < 0.0f ? -1.0f : 1.0f;

    if (qx > 0.0f && qy > 0.0f)
    {
        const auto length = std::sqrt (qx * qx + qy * qy);
        return { length - radius, sx * qx / length, sy * qy / length };
    }
    if (qx > qy)
        return { qx - radius, sx, 0.0f };
    return { qy - radius, 0.0f, sy };
}

class EnclosureShader
{
public:
    EnclosureShader (const Layout& l, const juce::Image& printLayer)
        : layout (l), print (printLayer, juce::Image::BitmapData::readOnly)
    {
    }

    Sample operator() (float x, float y) const
    {
        const auto box = roundedBoxDistance (layout.enclosure, layout.cornerRadius, x, y);
        if (box.distance > 0.0f)
            return opaque (table (x, y));
        return opaque (face (x, y, box));
    }

private:
    Rgb table (float x, float y) const
    {
        // The box throws a soft shadow down and to the right onto the table.
        const auto shadowBox = roundedBoxDistance (layout.enclosure.translated (9.0f, 13.0f), layout.cornerRadius, x, y);
        const auto shadow = 1.0f - 0.85f * (1.0f - smoothstep (-10.0f, 34.0f, shadowBox.distance));
        const auto falloff = 0.8f + 0.4f * (1.0f - std::min (1.0f, std::hypot (x - 500.0f, y - 450.0f) / 1100.0f));
        const auto grain = 0.94f + 0.12f * hash01 ((int) x, (int) y, 91u);
        return tableTop * (shadow * falloff * grain);
    }

    // The broad light across the face: brighter to the upper left. Around each knob the
    // light is held at its value at the knob's centre, because that circle of the picture is
    // redrawn rotated and a gradient in it would turn with the knob.
    float broadLight (float x, float y) const
    {
        auto light = [this] (float px, float py)
        {
            const auto u = (px - layout.enclosure.getCentreX()) / layout.enclosure.getWidth();
            const auto v = (py - layout.enclosure.getCentreY()) / layout.enclosure.getHeight();
            return 1.0f - 0.07f * u - 0.11f * v - 0.08f * (u * u + v * v);
        };

        auto value = light (x, y);
        for (const auto& knob : layout.knobs)
        {
            const auto distance = std::hypot (x - knob.x, y - knob.y);
            const auto hold = 1.0f - smoothstep (layout.knobPatchRadius, layout.knobPatchRadius + 18.0f, distance);
            value += (light (knob.x, knob.y) - value) * hold;
        }
        return value;
    }

    static float peel (float x, float y)
    {
        return 0.6f * valueNoise (x / 2.4f, y / 2.4f, 11u) + 0.4f * valueNoise (x / 6.5f, y / 6.5f, 12u);
    }

    Rgb face (float x, float y, BoxDistance box) const
    {
        // The rolled edge: a quarter round of `bevelWidth`, rising from the outline inwards.
        const auto depth = -box.distance;
        Vec3 normal { 0.0f, 0.0f, 1.0f };
        if (depth < layout.bevelWidth)
        {
            const auto u = 1.0f - depth / layout.bevelWidth;
            const auto slope = std::min (u / std::sqrt (std::max (1.0e-4f, 1.0f - u * u)), 8.0f);
            normal = { slope * box.gradX, slope * box.gradY, 1.0f };
        }

        // Orange peel: the slight waviness of a powder coat, seen in how it catches the light.
        const auto bump = 0.45f;
        normal.x -= bump * (peel (x + 0.5f, y) - peel (x - 0.5f, y));
        normal.y -= bump * (peel (x, y + 0.5f) - peel (x, y - 0.5f));
        normal = normalised (normal);

        const auto ix = (int) std::floor (x), iy = (int) std::floor (y);
        const auto ink = print.getPixelColour (ix, iy);
        const auto inkCover = ink.getFloatAlpha();

        auto albedo = powderCoat * (0.955f + 0.09f * hash01 (ix, iy, 5u));
        albedo = mix (albedo, creamInk, inkCover);

        auto colour = paintedSurface (normal, albedo, 0.42f, 0.05f, 0.10f, 90.0f) * broadLight (x, y);

        // Metallic flakes in the coat glint where they happen to face the light.
        const auto flake = hash01 (ix, iy, 7u);
        if (flake > 0.972f && inkCover < 0.5f)
        {
            const auto strength = (flake - 0.972f) / 0.028f;
            colour = colour + Rgb { 0.16f, 0.17f, 0.12f } * (strength * hash01 (ix, iy, 8u));
        }

        // The rolled edge darkens where it turns away into the side of the box.
        colour = colour * (0.55f + 0.45f * smoothstep (-0.5f, 4.0f, depth));
        return colour;
    }

    const Layout& layout;
    juce::Image::BitmapData print;
};

//==============================================================================
// Knob: a black skirted knob with a knurled grip and a spun aluminium cap. The picture turns
// with the knob, so it is lit evenly all round and its shadow lies in a ring under it.

Rgb blackPlastic (Vec3 normal, float occlusion)
{
    const auto view = Vec3 { 0.0f, 0.0f, 1.0f };
    const auto diffuse = paintedSurface (normal, grey (0.045f), 0.55f, 0.05f, 0.35f, 70.0f);
    return (diffuse + polishedMetal (normal, view, grey (0.09f), 0.25f)) * occlusion;
}

Sample knobSample (float lx, float ly)
{
    const auto rho = std::hypot (lx, ly);
    if (rho >= 63.0f)
        return transparent();

    if (rho > 54.5f)
    {
        const auto shade = std::pow (1.0f - smoothstep (54.0f, 63.0f, rho), 1.5f);
        return { grey (0.0f), 0.7f * shade, {} };
    }

    const auto ux = rho > 0.0f ? lx / rho : 0.0f, uy = rho > 0.0f ? ly / rho : -1.0f;
    const auto tx = -uy, ty = ux;
    auto tilted = [&] (float angle, float twist = 0.0f)
    {
        return normalised ({ ux * std::sin (angle) + tx * twist, uy * std::sin (angle) + ty * twist, std::cos (angle) });
    };

    const auto pointerOnSkirt = std::abs (lx) < 2.6f && ly < 0.0f && rho > 43.0f && rho < 54.0f;

    if (rho > 52.0f)  // rounded rim of the skirt
    {
        const auto t = (rho - 52.0f) / 2.5f;
        if (pointerOnSkirt)
            return opaque (paintedSurface (tilted (0.45f + 0.95f * t), grey (0.88f), 0.5f, 0.05f, 0.2f) * (1.0f - 0.35f * t));
        return opaque (blackPlastic (tilted (0.45f + 0.95f * t), 1.0f - 0.35f * t));
    }
    if (rho > 44.5f)  // sloping top of the skirt, with the white pointer line
    {
        const auto n = tilted (0.30f);
        if (pointerOnSkirt)
            return opaque (paintedSurface (n, grey (0.9f), 0.5f, 0.05f, 0.25f));
        return opaque (blackPlastic (n, 0.85f + 0.15f * smoothstep (44.5f, 47.0f, rho)));
    }
    if (pointerOnSkirt)
        return opaque (paintedSurface (tilted (-0.3f), grey (0.7f), 0.5f, 0.05f, 0.2f));
    if (rho > 42.5f)  // where the grip meets the skirt
        return opaque (blackPlastic (tilted (-0.3f), 0.55f));
    if (rho > 35.0f)  // knurled grip: 36 rounded flutes on a steep cone
    {
        const auto phi = std::atan2 (lx, -ly);
        const auto flute = std::sin (36.0f * phi);
        const auto valley = 0.72f + 0.28f * std::abs (std::cos (18.0f * phi));
        return opaque (blackPlastic (tilted (1.0f, 0.65f * flute), valley));
    }
    if (rho > 30.5f)  // rounded top edge of the grip
        return opaque (blackPlastic (tilted (1.0f * smoothstep (30.5f, 35.0f, rho)), 1.0f));
    if (rho > 25.5f)  // flat top
        return opaque (blackPlastic (tilted (0.0f), 1.0f));
    if (rho > 24.0f)  // seam around the cap
        return opaque (blackPlastic (tilted (-0.4f), 0.4f));

    // Spun aluminium cap: fine concentric grooves light up in a bar through the centre along
    // the light; an engraved pointer line runs from the centre straight up.
    const auto n = tilted (0.06f * std::sin (rho * 3.3f) + 0.02f);
    auto metal = polishedMetal (n, { 0.0f, 0.0f, 1.0f }, grey (0.78f), 0.45f) * 0.8f + grey (0.14f);
    const auto lightDir = juce::Point<float> (keyLight().x, keyLight().y);
    const auto along = std::abs (ux * lightDir.x + uy * lightDir.y) / lightDir.getDistanceFromOrigin();
    metal = metal + grey (0.16f * std::pow (along, 10.0f) * smoothstep (3.0f, 9.0f, rho));
    metal = metal * (0.75f + 0.25f * smoothstep (24.0f, 22.5f, rho));

    if (std::abs (lx) < 1.7f && ly < -5.0f && ly > -22.0f)
        metal = metal * 0.12f;
    return opaque (metal);
}

//==============================================================================
// Footswitch: polished plunger in a threaded bushing, a chrome hex nut and a washer.

float hexDistance (float x, float y, float inRadius)
{
    // Largest projection on the six face normals (flats at the top and bottom).
    auto largest = 0.0f;
    for (int k = 0; k < 6; ++k)
    {
        const auto a = pi / 6.0f + static_cast<float> (k) * pi / 3.0f;
        largest = std::max (largest, x * std::cos (a) + y * std::sin (a));
    }
    return largest - inRadius;
}

struct NutSizes
{
    float plunger, bushing, nutInRadius, nutFace, washer, shadowReach;
};

Sample hardwareSample (float lx, float ly, const NutSizes& size, bool plungerCap)
{
    const auto rho = std::hypot (lx, ly);
    const auto view = normalised ({ -lx / 700.0f, -ly / 700.0f, 1.0f });
    const auto ux = rho > 0.0f ? lx / rho : 0.0f, uy = rho > 0.0f ? ly / rho : 0.0f;
    auto tilted = [&] (float angle)
    { return normalised ({ ux * std::sin (angle), uy * std::sin (angle), std::cos (angle) }); };
    const Rgb chrome { 0.95f, 0.96f, 0.98f };

    if (plungerCap && rho < size.plunger)
    {
        const auto dome = size.plunger * 1.6f;
        const auto n = normalised ({ lx, ly, std::sqrt (dome * dome - rho * rho) });
        const auto edge = 1.0f - 0.45f * smoothstep (size.plunger - 2.0f, size.plunger, rho);
        return opaque (polishedMetal (n, view, chrome) * edge);
    }
    if (rho < size.plunger + 2.0f)
        return opaque (grey (plungerCap ? 0.04f : 0.02f));
    if (rho < size.bushing)
    {
        // Top of the threaded bushing: turned steel, its outer edge rounded off.
        const auto inner = smoothstep (size.plunger + 2.0f, size.plunger + 3.5f, rho);
        const auto rounding = smoothstep (size.bushing - 3.0f, size.bushing, rho);
        const auto n = tilted (-0.6f * (1.0f - inner) + 0.9f * rounding + 0.03f * std::sin (rho * 2.2f));
        return opaque (polishedMetal (n, view, Rgb { 0.80f, 0.80f, 0.82f }, 0.35f) * (0.8f + 0.2f * inner));
    }

    const auto hex = hexDistance (lx, ly, size.nutInRadius);
    if (hex < 0.0f)
    {
        // Chrome nut: flat top within the chamfer circle, a chamfered rim, dark corners where
        // the chamfer cuts the flats.
        const auto chamfer = smoothstep (size.nutFace - 1.0f, size.nutFace + 1.0f, rho);
        const auto n = tilted (0.55f * chamfer + 0.9f * smoothstep (-1.6f, 0.0f, hex) * chamfer);
        const auto occlusion = 1.0f - 0.35f * smoothstep (size.bushing + 2.0f, size.bushing, rho);
        return opaque (polishedMetal (n, view, chrome, 0.05f) * occlusion * (1.0f - 0.25f * chamfer));
    }
    if (rho < size.washer)
    {
        const auto rounding = smoothstep (size.washer - 2.5f, size.washer, rho);
        const auto n = tilted (1.1f * rounding + 0.02f * std::sin (rho * 1.7f));
        const auto occlusion = 0.7f + 0.3f * smoothstep (0.0f, 4.0f, hex);
        return opaque (polishedMetal (n, view, Rgb { 0.66f, 0.66f, 0.68f }, 0.6f) * occlusion);
    }

    // The assembly stands a little proud of the face: its shadow falls down and to the right.
    const auto washerHeight = 5.0f;
    const auto sx = lx - shadowShiftX() * washerHeight, sy = ly - shadowShiftY() * washerHeight;
    const auto shadowRho = std::hypot (sx, sy);
    const auto shade = 1.0f - smoothstep (size.washer - 4.0f, size.shadowReach, shadowRho);
    return { grey (0.0f), 0.6f * shade * (1.0f - smoothstep (size.shadowReach - 2.0f, size.shadowReach + 1.0f, rho)), {} };
}

//==============================================================================
// LED: an amber lens in a dark grommet, lit, with its glow on the coat. The editor covers the
// grommet with a dark shade and an unlit lens when the pedal is off, so the grommet is drawn
// in the same dark brown and stays inside the shade's solid part.

Sample ledSample (float lx, float ly, float glowRadius)
{
    const auto rho = std::hypot (lx, ly);
    if (rho >= glowRadius)
        return transparent();

    const Rgb amber { 1.0f, 0.42f, 0.04f };
    const auto glowFade = 1.0f - smoothstep (glowRadius * 0.55f, glowRadius, rho);
    const auto glow = amber * ((0.7f * std::exp (-sq (rho / 12.5f)) + 0.09f) * glowFade);

    const auto ux = rho > 0.0f ? lx / rho : 0.0f, uy = rho > 0.0f ? ly / rho : 0.0f;
    if (rho < 13.5f)
    {
        const auto n = normalised ({ lx, ly, std::sqrt (sq (22.0f) - rho * rho) });
        const auto core = std::exp (-sq (rho / 6.5f));
        auto lens = mix (Rgb { 0.93f, 0.36f, 0.03f }, Rgb { 1.0f, 0.93f, 0.70f }, core);
        lens = lens * (1.0f - 0.3f * smoothstep (9.0f, 13.5f, rho));
        const auto glint = std::pow (std::max (0.0f, dot (reflectView (n, { 0.0f, 0.0f, 1.0f }), keyLight())), 90.0f);
        return { lens + grey (0.8f * glint), 1.0f, {} };
    }
    if (rho < 23.0f)
    {
        const Rgb grommet = rgbOf (0xff2e2615);
        const auto rise = rho < 15.0f ? -0.8f : (rho > 20.0f ? 0.9f * smoothstep (20.0f, 23.0f, rho) : 0.0f);
        const auto n = normalised ({ ux * std::sin (rise), uy * std::sin (rise), std::cos (rise) });
        auto colour = paintedSurface (n, grommet, 0.5f, 0.08f, 0.25f, 50.0f);
        const auto spill = amber * (0.35f * std::exp (-sq ((rho - 13.5f) / 4.0f)));
        const auto coverage = 1.0f - smoothstep (22.0f, 23.0f, rho);
        return { colour + spill, coverage, glow * (1.0f - coverage) };
    }
    return { grey (0.0f), 0.25f * (1.0f - smoothstep (23.0f, 27.0f, rho)), glow };
}

//==============================================================================
// Corner screws: stainless pan heads with a cross recess, each turned a little differently.

Sample screwSample (float lx, float ly, float turn)
{
    const auto rho = std::hypot (lx, ly);
    const auto radius = 12.5f;
    if (rho > radius + 6.0f)
        return transparent();
    if (rho > radius)
        return { grey (0.0f), 0.55f * (1.0f - smoothstep (radius, radius + 6.0f, rho)), {} };

    const auto view = normalised ({ -lx / 700.0f, -ly / 700.0f, 1.0f });
    const auto dome = 19.0f;
    auto n = normalised ({ lx, ly, std::sqrt (dome * dome - rho * rho) });
    const auto c = std::cos (turn), s = std::sin (turn);
    const auto ax = c * lx + s * ly, ay = -s * lx + c * ly;
    const auto inCross = (std::abs (ax) < 1.6f && std::abs (ay) < 7.5f) || (std::abs (ay) < 1.6f && std::abs (ax) < 7.5f);
    auto colour = polishedMetal (n, view, Rgb { 0.82f, 0.82f, 0.84f }, 0.3f);
    if (inCross)
        colour = colour * (0.25f + 0.15f * smoothstep (7.5f, 2.0f, rho));
    colour = colour * (1.0f - 0.4f * smoothstep (radius - 1.5f, radius, rho));
    return opaque (colour);
}

} // namespace

//==============================================================================

juce::StringArray requiredTypefaces()
{
    return { labelFace, titleFace, toggleFace };
}

juce::Path enclosureOutline (const PedalDefinition& definition)
{
    const auto layout = makeLayout (definition);
    juce::Path outline;
    outline.addRoundedRectangle (layout.enclosure, layout.cornerRadius);
    return outline;
}

juce::Image drawSkin (const PedalDefinition& definition, const juce::String& makerName)
{
    const auto layout = makeLayout (definition);
    juce::Image skin (juce::Image::RGB, skinSize, skinSize, true);

    const auto print = drawPrint (layout, definition, makerName);
    shadeOver (skin, skin.getBounds(), 2, EnclosureShader (layout, print));

    for (size_t i = 0; i < layout.screws.size(); ++i)
    {
        const auto c = layout.screws[i];
        const auto turn = 0.35f + 0.9f * static_cast<float> (i);
        shadeOver (skin, juce::Rectangle<float> (c.x - 20.0f, c.y - 20.0f, 40.0f, 40.0f).toNearestInt(), 4,
                   [c, turn] (float x, float y) { return screwSample (x - c.x, y - c.y, turn); });
    }

    for (const auto& c : layout.knobs)
        shadeOver (skin, juce::Rectangle<float> (c.x - 64.0f, c.y - 64.0f, 128.0f, 128.0f).toNearestInt(), 4,
                   [c] (float x, float y) { return knobSample (x - c.x, y - c.y); });

    const NutSizes footSwitchSizes { 19.5f, 29.0f, 41.5f, 39.0f, 53.0f, 64.0f };
    const auto f = layout.footSwitch;
    shadeOver (skin, juce::Rectangle<float> (f.x - 68.0f, f.y - 68.0f, 136.0f, 136.0f).toNearestInt(), 4,
               [f, footSwitchSizes] (float x, float y) { return hardwareSample (x - f.x, y - f.y, footSwitchSizes, true); });

    const auto led = layout.led;
    const auto glowRadius = layout.ledGlowRadius;
    shadeOver (skin, juce::Rectangle<float> (led.x - glowRadius, led.y - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius).toNearestInt(), 4,
               [led, glowRadius] (float x, float y) { return ledSample (x - led.x, y - led.y, glowRadius); });

    // The toggle's bushing and nut; the lever itself comes from the sprite.
    const NutSizes toggleSizes { 6.5f, 15.0f, 24.0f, 22.5f, 33.0f, 42.0f };
    const auto t = layout.toggle;
    shadeOver (skin, juce::Rectangle<float> (t.x - 46.0f, t.y - 46.0f, 92.0f, 92.0f).toNearestInt(), 4,
               [t, toggleSizes] (float x, float y) { return hardwareSample (x - t.x, y - t.y, toggleSizes, false); });

    return skin;
}

} // namespace artwork
