#include "framework/KnobSprite.h"

#include "framework/ExactlyEqual.h"

#include <cmath>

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

    // Reached with Tab, never by a click: a click leaves the keys to the host (its space bar).
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

KnobSprite::~KnobSprite() = default;

float KnobSprite::getTurnAngle()
{
    const auto proportion = (float) valueToProportionOfLength (getValue());
    return ((proportion - 0.5f) * sweepDegrees + offsetDegrees) * 0.017453292f;
}

double KnobSprite::getKeyStep() const
{
    return (getMaximum() - getMinimum()) / 100.0;
}

void KnobSprite::setValueAsGesture (double newValue)
{
    // A key that cannot move the knob (down at its bottom, or by less than its smallest step) sends
    // the host nothing at all.
    const auto clamped = juce::jlimit (getMinimum(), getMaximum(), newValue);
    const auto change = std::abs (clamped - getValue());
    if (exactlyEqual (change, 0.0) || change < 0.5 * getInterval())
        return;

    const ScopedDragNotification gesture (*this);
    setValue (clamped, juce::sendNotificationSync);
}

void KnobSprite::turnBySteps (double steps)
{
    setValueAsGesture (getValue() + steps * getKeyStep());
}

void KnobSprite::mouseDown (const juce::MouseEvent& event)
{
    if (! menuPress.pressOpensMenu (event))
        juce::Slider::mouseDown (event);
}

void KnobSprite::mouseDrag (const juce::MouseEvent& event)
{
    if (! menuPress.isPressTakenByMenu())
        juce::Slider::mouseDrag (event);
}

void KnobSprite::mouseUp (const juce::MouseEvent& event)
{
    // A long touch is the slider's press all the same (it turned nothing), so the slider ends it.
    if (! menuPress.isPressTakenByMenu())
        juce::Slider::mouseUp (event);
    menuPress.releaseOpensMenu (event);
}

bool KnobSprite::keyPressed (const juce::KeyPress& key)
{
    if (menuPress.keyOpensMenu (key))
        return true;
    const auto modifiers = key.getModifiers();
    if (modifiers.isCommandDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    const auto code = key.getKeyCode();
    const auto fine = modifiers.isShiftDown() ? 0.1 : 1.0;

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        turnBySteps (fine);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        turnBySteps (-fine);
    else if (code == juce::KeyPress::pageUpKey)
        turnBySteps (10.0);
    else if (code == juce::KeyPress::pageDownKey)
        turnBySteps (-10.0);
    else if (code == juce::KeyPress::homeKey)
        setValueAsGesture (getMinimum());
    else if (code == juce::KeyPress::endKey)
        setValueAsGesture (getMaximum());
    else
        return false;

    return true;
}

namespace
{
// The slider as a screen reader sees it: its value as the slider's own text (the parameter's, once
// attached), and the arrow key's step as the step assistive technology takes.
class KnobAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit KnobAccessibilityHandler (KnobSprite& knobToWrap)
        : juce::AccessibilityHandler (knobToWrap, juce::AccessibilityRole::slider, juce::AccessibilityActions{},
                                      Interfaces { std::make_unique<Value> (knobToWrap) }),
          knob (knobToWrap)
    {
    }

    juce::String getHelp() const override { return knob.getTooltip(); }

private:
    class Value : public juce::AccessibilityValueInterface
    {
    public:
        explicit Value (KnobSprite& knobToWrap) : knob (knobToWrap) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return knob.getValue(); }
        void setValue (double newValue) override { knob.setValueAsGesture (newValue); }
        juce::String getCurrentValueAsString() const override { return knob.getTextFromValue (knob.getValue()); }
        void setValueAsString (const juce::String& newValue) override { setValue (knob.getValueFromText (newValue)); }

        AccessibleValueRange getRange() const override
        {
            return { { knob.getMinimum(), knob.getMaximum() }, knob.getKeyStep() };
        }

    private:
        KnobSprite& knob;
    };

    KnobSprite& knob;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> KnobSprite::createAccessibilityHandler()
{
    return std::make_unique<KnobAccessibilityHandler> (*this);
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
