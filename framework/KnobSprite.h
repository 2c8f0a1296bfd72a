#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One rotary knob of the pedal face. It draws no slider graphics: it turns the photographed knob
// itself, a square patch of the skin artwork, about its centre and clips it to the knob's circle,
// so the picture seems to rotate with the value. Dragging, double-click reset and the value bubble
// are the slider's own behaviour.
class KnobSprite : public juce::Slider
{
public:
    // The patch shows the knob at its middle value (pointer straight up); the sweep is the total
    // turn from the lowest to the highest value and the offset is added at every value.
    KnobSprite (juce::Image knobImage, float sweepDegrees, float offsetDegrees);
    ~KnobSprite() override;

    void paint (juce::Graphics& g) override;

    const juce::Image& getKnobImage() const noexcept { return knobImage; }

    // The turn of the patch at the current value, in radians clockwise.
    float getTurnAngle();

    // What paint draws: the patch turned by the current angle, clipped to the knob's circle.
    void paintTurned (juce::Graphics& g);

    // A parent that keeps the turned knob in a cached picture of its own tells the knob to draw
    // nothing itself (until told otherwise).
    void setDrawnByParent (bool drawnByParent) noexcept { isDrawnByParent = drawnByParent; }

private:
    juce::Image knobImage;
    float sweepDegrees;
    float offsetDegrees;
    bool isDrawnByParent = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSprite)
};
