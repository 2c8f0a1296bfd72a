#pragma once

// Small shading kit for the pedal artwork: vectors and colours in floats, deterministic noise,
// one key light shared by every part, and a pass that shades a rectangle of an image pixel by
// pixel with supersampling. Everything is deterministic, so redrawing the art with the same
// fonts gives the same pictures.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace artwork
{

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline Vec3 operator+ (Vec3 a, Vec3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
inline Vec3 operator- (Vec3 a, Vec3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline Vec3 operator* (Vec3 a, float k) { return { a.x * k, a.y * k, a.z * k }; }
inline float dot (Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vec3 normalised (Vec3 v)
{
    const auto length = std::sqrt (dot (v, v));
    return length > 0.0f ? v * (1.0f / length) : Vec3 { 0.0f, 0.0f, 1.0f };
}

// Screen axes: x to the right, y downwards, z out of the face towards the viewer.
inline Vec3 reflectView (Vec3 normal, Vec3 view) { return normal * (2.0f * dot (normal, view)) - view; }

struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

inline Rgb operator+ (Rgb a, Rgb b) { return { a.r + b.r, a.g + b.g, a.b + b.b }; }
inline Rgb operator* (Rgb a, float k) { return { a.r * k, a.g * k, a.b * k }; }
inline Rgb operator* (Rgb a, Rgb b) { return { a.r * b.r, a.g * b.g, a.b * b.b }; }
inline Rgb mix (Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }
inline Rgb grey (float v) { return { v, v, v }; }

inline Rgb rgbOf (juce::uint32 argb)
{
    const juce::Colour c (argb);
    return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue() };
}

inline float clamp01 (float v) { return std::clamp (v, 0.0f, 1.0f); }
inline float sq (float v) { return v * v; }

inline float smoothstep (float edge0, float edge1, float x)
{
    const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// The one key light of the photograph: a soft box high up to the upper left. Every part and
// the lever sprite use it, so highlights and cast shadows agree across the face.
inline Vec3 keyLight() { return normalised ({ -0.35f, -0.5f, 1.0f }); }

// How far a point at height h above the face throws its shadow, per unit of height.
inline float shadowShiftX() { return -keyLight().x / keyLight().z; }
inline float shadowShiftY() { return -keyLight().y / keyLight().z; }

// Integer hash to [0, 1): the grain of the powder coat and the flakes in it.
inline float hash01 (int x, int y, std::uint32_t seed)
{
    auto h = static_cast<std::uint32_t> (x) * 0x8da6b343u ^ static_cast<std::uint32_t> (y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return static_cast<float> (h >> 8) * (1.0f / 16777216.0f);
}

// Smooth value noise in [0, 1) with one lattice point per unit.
inline float valueNoise (float x, float y, std::uint32_t seed)
{
    const auto fx = std::floor (x), fy = std::floor (y);
    const auto ix = static_cast<int> (fx), iy = static_cast<int> (fy);
    const auto tx = x - fx, ty = y - fy;
    const auto sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    const auto top = hash01 (ix, iy, seed) * (1.0f - sx) + hash01 (ix + 1, iy, seed) * sx;
    const auto bottom = hash01 (ix, iy + 1, seed) * (1.0f - sx) + hash01 (ix + 1, iy + 1, seed) * sx;
    return top * (1.0f - sy) + bottom * sy;
}

// Polished metal: a mirror of the studio, a bright soft box up-left over a dim room with a window
// to the left, and a hot spot where the key light itself is reflected. Tint colours the
// reflection (nickel, chrome).
inline Rgb polishedMetal (Vec3 normal, Vec3 view, Rgb tint, float roughness = 0.0f)
{
    const auto r = reflectView (normal, view);
    const auto towardsBox = -0.78f * r.y - 0.42f * r.x + 0.12f * r.z;
    const auto softness = 0.18f + roughness;
    const auto box = smoothstep (-softness, softness, towardsBox - 0.08f);
    const auto floorGlow = 0.26f * smoothstep (0.1f, 0.8f, 0.8f * r.y + 0.2f * r.x) + 0.18f * smoothstep (0.4f, 1.0f, r.z);
    const auto facing = std::max (0.0f, dot (r, keyLight()));
    const auto hotSpot = std::pow (facing, 40.0f / (1.0f + 8.0f * roughness)) * 0.55f
                         + std::pow (facing, 400.0f / (1.0f + 30.0f * roughness)) * 0.9f;
    const auto sideWindow = 0.4f * smoothstep (0.3f, 0.75f + roughness, -r.x);
    const auto base = 0.10f + 0.62f * box + floorGlow + sideWindow;
    return tint * base + grey (hotSpot);
}

// Painted, plastic or printed surfaces: diffuse light normalised so a flat face shows its own
// colour, plus a broad and a tight gloss.
inline Rgb paintedSurface (Vec3 normal, Rgb albedo, float ambient, float broadGloss, float tightGloss, float tightPower = 120.0f)
{
    const auto light = keyLight();
    const auto halfway = normalised (light + Vec3 { 0.0f, 0.0f, 1.0f });
    const auto diffuse = std::max (0.0f, dot (normal, light)) / light.z;
    const auto nh = std::max (0.0f, dot (normal, halfway));
    const auto gloss = broadGloss * std::pow (nh, 16.0f) + tightGloss * std::pow (nh, tightPower);
    return albedo * (ambient + (1.0f - ambient) * diffuse) + grey (gloss);
}

// One shaded sample: colour with its coverage, plus light added on top (an LED's glow).
struct Sample
{
    Rgb colour;
    float alpha = 0.0f;
    Rgb glow;
};

inline Sample opaque (Rgb colour) { return { colour, 1.0f, {} }; }
inline Sample transparent() { return {}; }

// Shades `area` of `image` (in image pixels) and composes the result over what is there:
// `shader (x, y)` is called at oversample x oversample points per pixel, in image coordinates.
template <typename Shader>
void shadeOver (juce::Image& image, juce::Rectangle<int> area, int oversample, Shader&& shader)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;

    juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    juce::Image::BitmapData::readWrite);
    const auto samples = static_cast<float> (oversample * oversample);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            Rgb paint, glow;
            float coverage = 0.0f;

            for (int j = 0; j < oversample; ++j)
            {
                for (int i = 0; i < oversample; ++i)
                {
                    const auto px = static_cast<float> (area.getX() + x) + (static_cast<float> (i) + 0.5f) / static_cast<float> (oversample);
                    const auto py = static_cast<float> (area.getY() + y) + (static_cast<float> (j) + 0.5f) / static_cast<float> (oversample);
                    const auto s = shader (px, py);
                    paint = paint + s.colour * s.alpha;
                    coverage += s.alpha;
                    glow = glow + s.glow;
                }
            }

            paint = paint * (1.0f / samples);
            glow = glow * (1.0f / samples);
            coverage /= samples;

            const auto under = pixels.getPixelColour (x, y);
            const auto underAlpha = under.getFloatAlpha();
            const auto keep = (1.0f - coverage) * underAlpha;
            const auto outAlpha = coverage + keep;

            if (outAlpha <= 0.0f)
            {
                pixels.setPixelColour (x, y, juce::Colours::transparentBlack);
                continue;
            }

            const Rgb premultiplied = paint + Rgb { under.getFloatRed(), under.getFloatGreen(), under.getFloatBlue() } * keep + glow;
            const auto out = premultiplied * (1.0f / outAlpha);
            pixels.setPixelColour (x, y, juce::Colour::fromFloatRGBA (clamp01 (out.r), clamp01 (out.g), clamp01 (out.b), clamp01 (outAlpha)));
        }
    }
}

} // namespace artwork
