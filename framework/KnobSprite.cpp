#include "framework/KnobSprite.h"

KnobSprite::KnobSprite (juce::Image image, float sweep, float offset)
    : knobImage (std::move (image)),
      sweepDegrees (sweep),
      offsetDegrees (offset)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    // A 220-pixel drag spans the whole range: a knob turned from the middle reaches its end
    // within a comfortable wrist movement.
    setMouseDragSensitivity (220);

    // The skin component replaces this with the parameter's own default once it is attached.
    setDoubleClickReturnValue (true, 0.5, juce::ModifierKeys::altModifier);

    // There is no text box, so the bubble is the only place the value can be read.
    setPopupDisplayEnabled (true, true, nullptr, 2000);
}

KnobSprite::~KnobSprite() = default;

float KnobSprite::getTurnAngle()
{
    const auto proportion = (float) valueToProportionOfLength (getValue());
    return ((proportion - 0.5f) * sweepDegrees + offsetDegrees) * 0.017453292f;
}

void KnobSprite::paint (juce::Graphics& g)
{
    if (! isDrawnByParent)
        paintTurned (g);
}

void KnobSprite::paintTurned (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    // Only the knob's circle turns; the patch corners stay as the skin paints them underneath.
    juce::Path circle;
    circle.addEllipse (0.0f, 0.0f, width, height);
    g.reduceClipRegion (circle, juce::AffineTransform());

    const auto angle = getTurnAngle();

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // An artwork that failed to decode leaves the knob invisible but still working.
    if (! knobImage.isValid())
        return;

    const auto scale = width / (float) knobImage.getWidth();
    const auto transform = juce::AffineTransform::scale (scale).rotated (angle, width * 0.5f, height * 0.5f);
    g.drawImageTransformed (knobImage, transform, false);
}
