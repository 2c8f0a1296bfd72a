#pragma once

#include "framework/ControlMenuPress.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One rotary knob of the pedal face. It draws no slider graphics: it turns the photographed knob
// itself, a square patch of the skin artwork, about its centre and clips it to the knob's circle,
// so the picture seems to rotate with the value. Dragging, double-click reset and the value bubble
// are the slider's own behaviour. From the keyboard, the arrow keys turn it by a hundredth of its
// travel (a thousandth with Shift), Page Up and Page Down by a tenth, Home and End to its ends;
// each key press reaches the host as one gesture. A screen reader finds a slider named by the
// component's title, reading the value as the slider's text and stepping it as the arrows do.
class KnobSprite : public juce::Slider
{
public:
    // The patch shows the knob at its middle value (pointer straight up); the sweep is the total
    // turn from the lowest to the highest value and the offset is added at every value.
    KnobSprite (juce::Image knobImage, float sweepDegrees, float offsetDegrees);
    ~KnobSprite() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    // The knob's own menu, where the face gives it one.
    ControlMenuPress menuPress;

    // A value set from the keyboard or by assistive technology: clamped to the range and sent to the
    // host as one gesture, as a drag would be.
    void setValueAsGesture (double newValue);

    // The value moved by a number of arrow-key steps (negative turns it down), as one gesture.
    void turnBySteps (double steps);

    // What one arrow key press turns the knob by.
    double getKeyStep() const;

    const juce::Image& getKnobImage() const noexcept { return knobImage; }

    // The turn of the patch at the current value, in radians clockwise.
    float getTurnAngle();

    // What paint draws: the patch turned by the current angle, clipped to the knob's circle.
    void paintTurned (juce::Graphics& g);

    // A parent that keeps the turned knob in a cached picture of its own tells the knob to draw
    // nothing itself (until told otherwise).
    void setDrawnByParent (bool drawnByParent) noexcept { isDrawnByParent = drawnByParent; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Image knobImage;
    float sweepDegrees;
    float offsetDegrees;
    bool isDrawnByParent = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSprite)
};
