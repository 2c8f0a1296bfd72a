#include "tools/artwork/ArtShading.h"
#include "tools/artwork/Artwork.h"

namespace artwork
{
namespace
{
// A chrome bat-handle lever standing in the middle of the frame, where the skin shows the
// switch's bushing. It leans towards the top of the pedal in the first position, stands
// straight out at the viewer in the middle one and leans down in the last.
struct Lever
{
    float lean = 0.0f;            // radians from straight out; positive leans to the top
    float length = 60.0f;         // pivot to the centre of the rounded tip
    float baseHeight = 9.0f;      // the pivot sits this far above the face, inside the bushing
    float shaftRadius = 3.8f;
    float batRadius = 8.6f;

    juce::Point<float> tip() const { return { 0.0f, -std::sin (lean) * length }; }
    float tipHeight() const { return baseHeight + std::cos (lean) * length; }

    // Thin shaft widening into the bat towards the tip.
    float radiusAt (float t) const { return shaftRadius + (batRadius - shaftRadius) * smoothstep (0.35f, 0.9f, t); }
};

struct AlongSegment
{
    float t;        // 0 at the start, 1 at the end, not clamped
    float across;   // signed distance from the line
};

AlongSegment project (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    const auto ab = b - a;
    const auto lengthSquared = ab.x * ab.x + ab.y * ab.y;
    if (lengthSquared <= 1.0e-6f)
        return { 1.0f, 0.0f };
    const auto ap = p - a;
    const auto t = (ap.x * ab.x + ap.y * ab.y) / lengthSquared;
    const auto across = (ap.x * ab.y - ap.y * ab.x) / std::sqrt (lengthSquared);
    return { t, across };
}

Sample leverSample (const Lever& lever, float lx, float ly, float distanceToFrameEdge)
{
    const Rgb chrome { 0.95f, 0.96f, 0.98f };
    const Vec3 view { 0.0f, 0.0f, 1.0f };
    const juce::Point<float> p (lx, ly);
    const auto tip = lever.tip();

    // The rounded tip, always in front.
    const auto tipDistance = p.getDistanceFrom (tip);
    if (tipDistance < lever.batRadius)
    {
        const auto n = normalised ({ lx - tip.x, ly - tip.y, std::sqrt (sq (lever.batRadius) - sq (tipDistance)) });
        const auto rim = 1.0f - 0.3f * smoothstep (lever.batRadius - 1.5f, lever.batRadius, tipDistance);
        return opaque (polishedMetal (n, view, chrome) * rim);
    }

    // The shaft and bat, a tapered cylinder from the pivot to the tip.
    const auto along = project (p, {}, tip);
    const auto shaftShows = tip.getDistanceFromOrigin() > 0.5f;  // end-on, the tip hides it
    if (shaftShows && along.t >= 0.0f && along.t <= 1.0f)
    {
        const auto radius = lever.radiusAt (along.t);
        if (std::abs (along.across) < radius)
        {
            const auto side = along.across / radius;
            const auto facing = std::sqrt (std::max (0.0f, 1.0f - side * side));
            const auto towardsViewer = lever.lean >= 0.0f ? 1.0f : -1.0f;
            const auto c = towardsViewer * std::cos (lever.lean), s = towardsViewer * std::sin (lever.lean);
            // Across the cylinder the normal swings from one side through the face turned to
            // the viewer; that face looks down the pedal when the lever leans up, and up
            // towards the light when it leans down.
            const auto n = normalised ({ side, c * facing, s * facing });
            const auto inBushing = 0.55f + 0.45f * smoothstep (0.05f, 0.22f, along.t);
            return opaque (polishedMetal (n, view, chrome) * inBushing);
        }
    }

    // The lever's shadow on the face: each point of the lever throws its shadow further the
    // higher it stands, and the shadow grows softer and fainter with the height.
    const auto baseShadow = juce::Point<float> (shadowShiftX(), shadowShiftY()) * lever.baseHeight;
    const auto tipShadow = tip + juce::Point<float> (shadowShiftX(), shadowShiftY()) * lever.tipHeight();
    const auto onShadow = project (p, baseShadow, tipShadow);
    const auto t = juce::jlimit (0.0f, 1.0f, onShadow.t);
    const auto closest = baseShadow + (tipShadow - baseShadow) * t;
    const auto distance = p.getDistanceFrom (closest) - lever.radiusAt (std::max (t, 0.0f));
    const auto softness = 1.0f + 4.0f * t;
    const auto strength = 0.55f - 0.2f * t;
    const auto shade = strength * (1.0f - smoothstep (-softness, softness, distance)) * smoothstep (0.0f, 8.0f, distanceToFrameEdge);
    return { grey (0.0f), shade, {} };
}
} // namespace

juce::Image drawLever (const ModeSwitchLayout& modeSwitch)
{
    const auto frameWidth = modeSwitch.spriteArea.getWidth();
    const auto frameHeight = modeSwitch.spriteArea.getHeight();
    const auto frames = juce::jmax (1, modeSwitch.frameCount);
    juce::Image sprite (juce::Image::ARGB, frameWidth, frameHeight * frames, true);

    const auto fullLean = 0.92f;
    for (int frame = 0; frame < frames; ++frame)
    {
        Lever lever;
        lever.lean = frames > 1 ? fullLean * (1.0f - 2.0f * static_cast<float> (frame) / static_cast<float> (frames - 1)) : 0.0f;
        const auto top = static_cast<float> (frame * frameHeight);
        const auto cx = static_cast<float> (frameWidth) * 0.5f;
        const auto cy = top + static_cast<float> (frameHeight) * 0.5f;
        const auto w = static_cast<float> (frameWidth), h = static_cast<float> (frameHeight);

        shadeOver (sprite, { 0, frame * frameHeight, frameWidth, frameHeight }, 4,
                   [&] (float x, float y)
                   {
                       const auto edge = std::min ({ x, w - x, y - top, top + h - y });
                       return leverSample (lever, x - cx, y - cy, edge);
                   });
    }
    return sprite;
}

} // namespace artwork
