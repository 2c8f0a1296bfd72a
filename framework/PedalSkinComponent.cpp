#include "framework/PedalSkinComponent.h"

#include "framework/ExactlyEqual.h"

#include <algorithm>
#include <limits>

namespace
{
// The short description the definition gives the parameter of a control, for screen readers.
juce::String describeParameter (const PedalDefinition& definition, const juce::String& parameterId)
{
    for (const auto& spec : definition.parameters)
        if (spec.id == parameterId)
            return spec.description;
    return {};
}
} // namespace

PedalSkinComponent::PedalSkinComponent (const PedalDefinition& definitionToUse,
                                        juce::AudioProcessorValueTreeState& tree,
                                        const juce::String& prefix)
    : definition (definitionToUse),
      parameterTree (tree),
      parameterIdPrefix (prefix)
{
    // Decoded through the image cache, keyed by the address of the embedded bytes, so a reopened
    // or second editor reuses the pixels instead of decoding the picture again.
    skinImage = juce::ImageCache::getFromMemory (definition.skinImageData, definition.skinImageSize);

    const auto radius = definition.knobRadius;

    for (const auto& layout : definition.knobs)
    {
        // The patch is a view into the skin's pixels: each knob is the photographed knob itself.
        auto patch = skinImage.getClippedImage ({ layout.centreX - radius, layout.centreY - radius,
                                                  radius + radius, radius + radius });
        auto* knob = knobControls.add (new KnobSprite (std::move (patch), layout.sweepDegrees, layout.offsetDegrees));
        addAndMakeVisible (knob);

        // Without a parameter of that id the attachment stays inert and the knob drives nothing.
        const auto id = fullParameterId (layout.parameterId);
        knobAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameterTree, id, *knob));

        if (auto* parameter = parameterTree.getParameter (id))
        {
            knob->setDoubleClickReturnValue (true, knob->proportionOfLengthToValue (parameter->getDefaultValue()),
                                             juce::ModifierKeys::altModifier);
            knob->setTitle (parameter->getName (64));
        }
        knob->setDescription (describeParameter (definition, layout.parameterId));
    }

    for (const auto& layout : definition.footSwitches)
    {
        auto* area = footSwitchControls.add (new FootSwitchArea());
        area->setMouseCursor (juce::MouseCursor::PointingHandCursor);

        // A stomp is a bare value change: the host records no touch gesture for it.
        const auto id = fullParameterId (layout.parameterId);
        area->onClick = [this, id]
        {
            if (auto* parameter = parameterTree.getParameter (id))
                parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        };
        area->isOn = [this, id]
        {
            const auto* value = parameterTree.getRawParameterValue (id);
            return value != nullptr && ! (value->load() < 0.5f);
        };
        area->valueText = [this, id]
        {
            auto* parameter = parameterTree.getParameter (id);
            return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
        };

        if (auto* parameter = parameterTree.getParameter (id))
            area->setTitle (parameter->getName (64));
        area->setDescription (describeParameter (definition, layout.parameterId));

        addAndMakeVisible (area);
    }

    for (const auto& layout : definition.modeSwitches)
    {
        // Kept even when it fails to decode, so sprite i still belongs to switch i.
        spriteImages.push_back (juce::ImageCache::getFromMemory (layout.spriteData, layout.spriteSize));

        auto* area = modeSwitchControls.add (new ModeSwitchArea());
        area->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        area->setNumPositions (layout.frameCount);

        // Each choice is one touch gesture, so host automation records the switch as a move.
        // The value is sent even when it is already the current one.
        const auto id = fullParameterId (layout.parameterId);
        area->onPositionChosen = [this, id] (int index)
        {
            if (auto* parameter = parameterTree.getParameter (id))
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
                parameter->endChangeGesture();
            }
        };
        // The position the lever shows.
        area->currentPosition = [this, id, lastFrame = layout.frameCount - 1]
        {
            const auto* value = parameterTree.getRawParameterValue (id);
            return value != nullptr ? juce::jlimit (0, lastFrame, juce::roundToInt (value->load())) : -1;
        };
        area->updateTabStop();

        // The positions are read by the parameter's own names for its values.
        if (auto* parameter = parameterTree.getParameter (id))
        {
            juce::StringArray names;
            for (int position = 0; position < layout.frameCount; ++position)
                names.add (parameter->getText (parameter->convertTo0to1 ((float) position), 64));
            area->setPositionNames (names);
            area->setTitle (parameter->getName (64));
        }
        area->setDescription (describeParameter (definition, layout.parameterId));

        addAndMakeVisible (area);
    }

    footSwitchStatesHeard.assign ((size_t) footSwitchControls.size(), -1);
    modePositionsHeard.assign ((size_t) modeSwitchControls.size(), -1);

    // The face itself takes the keyboard focus when its window gets it, and passes it on to the
    // first or last control with Tab or Shift+Tab; Tab then stays among the face's controls.
    setTitle (definition.displayName);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    orderControlsForFocus();

    // Every key press and mouse press anywhere on the face, whoever handles it, tells whether the
    // keyboard is in use.
    addKeyListener (this);
    for (auto* control : getControlsInFocusOrder())
    {
        control->addKeyListener (this);
        for (auto* part : control->getChildren())
            part->addKeyListener (this);
    }
    addMouseListener (this, true);

    startTimer (50);
}

PedalSkinComponent::~PedalSkinComponent()
{
    removeMouseListener (this);
}

void PedalSkinComponent::orderControlsForFocus()
{
    struct Place
    {
        juce::Component* control;
        juce::Point<int> centre;  // in skin pixels
    };

    std::vector<Place> places;
    for (int i = 0; i < knobControls.size(); ++i)
        places.push_back ({ knobControls[i], { definition.knobs[(size_t) i].centreX, definition.knobs[(size_t) i].centreY } });
    for (int i = 0; i < modeSwitchControls.size(); ++i)
        places.push_back ({ modeSwitchControls[i], definition.modeSwitches[(size_t) i].hitArea.getCentre() });
    for (int i = 0; i < footSwitchControls.size(); ++i)
        places.push_back ({ footSwitchControls[i], { definition.footSwitches[(size_t) i].centreX, definition.footSwitches[(size_t) i].centreY } });

    // Rows first: a control less than a knob's radius below the first of its row belongs to it
    // (a knob drawn a pixel higher than its neighbours is still in their row).
    std::stable_sort (places.begin(), places.end(), [] (const Place& a, const Place& b) { return a.centre.y < b.centre.y; });
    auto rowStart = places.begin();
    while (rowStart != places.end())
    {
        const auto rowEnd = std::find_if (rowStart, places.end(), [&] (const Place& p) {
            return p.centre.y - rowStart->centre.y >= juce::jmax (1, definition.knobRadius);
        });
        std::stable_sort (rowStart, rowEnd, [] (const Place& a, const Place& b) { return a.centre.x < b.centre.x; });
        rowStart = rowEnd;
    }

    int order = 0;
    for (const auto& place : places)
        place.control->setExplicitFocusOrder (++order);
}

std::vector<juce::Component*> PedalSkinComponent::getControlsInFocusOrder() const
{
    std::vector<juce::Component*> controls;
    for (auto* knob : knobControls)
        controls.push_back (knob);
    for (auto* area : footSwitchControls)
        controls.push_back (area);
    for (auto* area : modeSwitchControls)
        controls.push_back (area);

    std::stable_sort (controls.begin(), controls.end(), [] (const juce::Component* a, const juce::Component* b) {
        return a->getExplicitFocusOrder() < b->getExplicitFocusOrder();
    });
    return controls;
}

juce::Component* PedalSkinComponent::focusedControl() const
{
    // (The mode switch's focus is on the button of its current position, inside it.)
    for (auto* control : getControlsInFocusOrder())
        if (control->hasKeyboardFocus (true))
            return control;
    return nullptr;
}

void PedalSkinComponent::setKeyboardInUse (bool inUse)
{
    if (keyboardInUse == inUse)
        return;

    keyboardInUse = inUse;
    repaint();
}

bool PedalSkinComponent::keyPressed (const juce::KeyPress&, juce::Component*)
{
    setKeyboardInUse (true);
    return false;  // only watching: the key goes on to whoever handles it
}

bool PedalSkinComponent::keyPressed (const juce::KeyPress& key)
{
    // With the face itself focused, Tab enters the controls; from a control JUCE moves the focus.
    if (! key.isKeyCode (juce::KeyPress::tabKey) || ! hasKeyboardFocus (false))
        return false;

    const auto controls = getControlsInFocusOrder();
    if (controls.empty())
        return false;

    auto* target = key.getModifiers().isShiftDown() ? controls.back() : controls.front();
    target->grabKeyboardFocus();
    return true;
}

void PedalSkinComponent::setControlMenu (MakeControlMenu make, ControlMenuChosen chosen)
{
    makeControlMenu = std::move (make);
    controlMenuChosen = std::move (chosen);

    const auto opener = [this] (juce::Component& control, const juce::String& parameterId) -> std::function<void()>
    {
        if (makeControlMenu == nullptr)
            return {};
        return [this, &control, parameterId]
        {
            makeControlMenu (parameterId).showMenuAsync (
                juce::PopupMenu::Options().withTargetComponent (&control),
                [face = juce::Component::SafePointer<PedalSkinComponent> (this), parameterId] (int itemId)
                {
                    if (face != nullptr && itemId != 0 && face->controlMenuChosen != nullptr)
                        face->controlMenuChosen (parameterId, itemId);
                });
        };
    };

    for (size_t i = 0; i < definition.knobs.size(); ++i)
        knobControls[(int) i]->menuPress.open = opener (*knobControls[(int) i], definition.knobs[i].parameterId);
    for (size_t i = 0; i < definition.footSwitches.size(); ++i)
        footSwitchControls[(int) i]->menuPress.open = opener (*footSwitchControls[(int) i], definition.footSwitches[i].parameterId);
    for (size_t i = 0; i < definition.modeSwitches.size(); ++i)
        modeSwitchControls[(int) i]->menuPress.open = opener (*modeSwitchControls[(int) i], definition.modeSwitches[i].parameterId);
}

void PedalSkinComponent::mouseDown (const juce::MouseEvent&)
{
    setKeyboardInUse (false);
}

void PedalSkinComponent::focusGained (FocusChangeType) { repaint(); }
void PedalSkinComponent::focusLost (FocusChangeType) { repaint(); }
void PedalSkinComponent::focusOfChildComponentChanged (FocusChangeType) { repaint(); }

void PedalSkinComponent::paintOverChildren (juce::Graphics& g)
{
    if (! isShowingFocusMark())
        return;

    auto* control = focusedControl();
    const auto s = skinScale();
    const auto thickness = juce::jmax (2.0f, 5.0f * s);
    const bool round = dynamic_cast<ModeSwitchArea*> (control) == nullptr;

    // A bright ring with a dark edge shows on the light enclosure and the dark knobs alike. The
    // switch's frame keeps clear of the names printed beside the lever.
    juce::Path mark;
    if (round)
        mark.addEllipse (control->getBounds().toFloat().expanded (thickness * 1.5f));
    else
        mark.addRoundedRectangle (control->getBounds().toFloat().expanded (thickness * 3.0f), 4.0f * thickness);

    g.setColour (juce::Colour (0xc0000000));
    g.strokePath (mark, juce::PathStrokeType (thickness + 2.0f));
    g.setColour (juce::Colour (0xffffb000));
    g.strokePath (mark, juce::PathStrokeType (thickness));
}

juce::String PedalSkinComponent::fullParameterId (const juce::String& layoutParameterId) const
{
    return parameterIdPrefix + layoutParameterId;
}

float PedalSkinComponent::skinScale() const noexcept
{
    // Only the width sets the scale; the editor keeps the visible area's aspect ratio.
    return (float) getWidth() / (float) definition.skinSourceArea.getWidth();
}

void PedalSkinComponent::resized()
{
    faceCache = {};
    knobsClearOfIndicators = true;

    const auto area = definition.skinSourceArea;
    const auto s = skinScale();
    const auto radius = definition.knobRadius;

    for (int i = 0; i < knobControls.size(); ++i)
    {
        const auto& layout = definition.knobs[(size_t) i];
        const auto side = juce::roundToInt ((float) (radius + radius) * s);
        knobControls[i]->setBounds (juce::roundToInt ((float) (layout.centreX - area.getX()) * s - (float) radius * s),
                                    juce::roundToInt ((float) (layout.centreY - area.getY()) * s - (float) radius * s),
                                    side, side);
    }

    for (int i = 0; i < footSwitchControls.size(); ++i)
    {
        const auto& layout = definition.footSwitches[(size_t) i];
        const auto side = juce::roundToInt ((float) (layout.radius + layout.radius) * s);
        footSwitchControls[i]->setBounds (juce::roundToInt ((float) (layout.centreX - area.getX()) * s - (float) layout.radius * s),
                                          juce::roundToInt ((float) (layout.centreY - area.getY()) * s - (float) layout.radius * s),
                                          side, side);
    }

    for (int i = 0; i < modeSwitchControls.size(); ++i)
    {
        const auto hit = definition.modeSwitches[(size_t) i].hitArea;
        modeSwitchControls[i]->setBounds (juce::roundToInt ((float) (hit.getX() - area.getX()) * s),
                                          juce::roundToInt ((float) (hit.getY() - area.getY()) * s),
                                          juce::roundToInt ((float) hit.getWidth() * s),
                                          juce::roundToInt ((float) hit.getHeight() * s));
    }

    // The knobs paint over the LED and the lever; drawn into the cached face they would end up
    // below them, so where they meet the knobs keep drawing themselves.
    juce::RectangleList<float> indicators;
    for (const auto& layout : definition.footSwitches)
    {
        const auto glowRadius = (float) layout.ledGlowRadius * s;
        indicators.add (juce::Rectangle<float> ((float) (layout.ledCentreX - area.getX()) * s - glowRadius,
                                                (float) (layout.ledCentreY - area.getY()) * s - glowRadius,
                                                glowRadius + glowRadius, glowRadius + glowRadius)
                            .expanded (1.0f));
    }
    for (const auto& layout : definition.modeSwitches)
        indicators.add ((layout.spriteArea - area.getPosition()).toFloat().transformedBy (juce::AffineTransform::scale (s)).expanded (1.0f));
    for (auto* knob : knobControls)
        if (indicators.intersects (knob->getBounds().toFloat()))
            knobsClearOfIndicators = false;
}

void PedalSkinComponent::setFaceCaching (bool shouldCache)
{
    faceCaching = shouldCache;
    faceCache = {};
    repaint();
}

void PedalSkinComponent::paintFace (juce::Graphics& g) const
{
    const auto area = definition.skinSourceArea;

    // A skin that failed to decode leaves a black face with working controls.
    g.fillAll (juce::Colour (0xff000000));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (skinImage, 0, 0, getWidth(), getHeight(), area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

void PedalSkinComponent::paint (juce::Graphics& g)
{
    if (! faceCaching)
    {
        for (auto* knob : knobControls)
            knob->setDrawnByParent (false);
        paintFace (g);
        paintIndicators (g);
        return;
    }

    // Resampling the artwork is most of a paint and its result only changes with the size (or the
    // display's pixel density), so it is kept in physical pixels and copied one to one.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::roundToInt ((float) getWidth() * pixelScale);
    const auto height = juce::roundToInt ((float) getHeight() * pixelScale);
    if (width <= 0 || height <= 0)
        return;

    // Turned knobs are drawn into the cache only where a cached pixel is a window pixel: at a
    // scaled drawing they would be resampled differently, so there they draw themselves.
    const bool withKnobs = exactlyEqual (pixelScale, 1.0f) && knobsClearOfIndicators;
    updateFaceCache (width, height, withKnobs);
    for (auto* knob : knobControls)
        knob->setDrawnByParent (withKnobs);

    {
        juce::Graphics::ScopedSaveState unscaled (g);
        g.addTransform (juce::AffineTransform::scale ((float) getWidth() / (float) width, (float) getHeight() / (float) height));
        g.drawImageAt (faceCache, 0, 0);
    }

    paintIndicators (g);
}

void PedalSkinComponent::updateFaceCache (int width, int height, bool withKnobs)
{
    if (faceCache.getWidth() != width || faceCache.getHeight() != height || knobsInFaceCache != withKnobs)
    {
        // Opaque, so that each repaint copies its pixels instead of blending them.
        faceCache = juce::Image (juce::Image::RGB, width, height, false);
        juce::Graphics cacheGraphics (faceCache);
        cacheGraphics.addTransform (juce::AffineTransform::scale ((float) width / (float) getWidth(),
                                                                  (float) height / (float) getHeight()));
        paintFace (cacheGraphics);

        knobsInFaceCache = withKnobs;
        faceUnderKnobs.clear();
        knobTurnsInFaceCache.assign ((size_t) knobControls.size(), std::numeric_limits<float>::quiet_NaN());
        if (withKnobs)
            for (auto* knob : knobControls)
                faceUnderKnobs.push_back (faceCache.getClippedImage (knob->getBounds()).createCopy());
    }

    if (! withKnobs)
        return;

    // A knob whose turn changed is drawn afresh onto the face under it, with the clip and the
    // origin it gets as a child, so that its pixels are those it would paint itself.
    for (int i = 0; i < knobControls.size(); ++i)
    {
        auto& knob = *knobControls[i];
        const auto turn = knob.getTurnAngle();
        if (exactlyEqual (turn, knobTurnsInFaceCache[(size_t) i]) || ! knob.isVisible())
            continue;

        juce::Graphics cacheGraphics (faceCache);
        const auto bounds = knob.getBounds();
        cacheGraphics.drawImageAt (faceUnderKnobs[(size_t) i], bounds.getX(), bounds.getY());
        cacheGraphics.reduceClipRegion (bounds);
        cacheGraphics.setOrigin (bounds.getPosition());
        knob.paintTurned (cacheGraphics);
        knobTurnsInFaceCache[(size_t) i] = turn;
    }
}

void PedalSkinComponent::paintIndicators (juce::Graphics& g)
{
    const auto area = definition.skinSourceArea;
    const auto s = skinScale();
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The artwork shows the LED lit; while the pedal is off it is covered by a dark glow and an
    // unlit lens. A parameter that does not exist leaves the LED looking lit.
    for (const auto& layout : definition.footSwitches)
    {
        const auto* value = parameterTree.getRawParameterValue (fullParameterId (layout.parameterId));
        if (value == nullptr || ! (value->load() < 0.5f))
            continue;

        const auto cx = (float) (layout.ledCentreX - area.getX()) * s;
        const auto cy = (float) (layout.ledCentreY - area.getY()) * s;
        const auto glowRadius = (float) layout.ledGlowRadius * s;

        // Solid out to 0.65 of the radius, so the lit glow of the artwork is fully covered, then
        // fading out so the shade has no hard edge on the enclosure.
        const auto shade = layout.ledShadeColour;
        juce::ColourGradient gradient (shade, cx, cy, shade.withAlpha ((juce::uint8) 0), cx + glowRadius, cy, true);
        gradient.addColour (0.65, shade);
        g.setGradientFill (gradient);
        g.fillEllipse (cx - glowRadius, cy - glowRadius, glowRadius + glowRadius, glowRadius + glowRadius);

        const auto lens = layout.ledLensColour;
        if (lens.getAlpha() == 0)
            continue;

        const auto lensRadius = layout.ledLensRadius > 0 ? (float) layout.ledLensRadius * s : 0.58f * glowRadius;
        g.setColour (lens);
        g.fillEllipse (cx - lensRadius, cy - lensRadius, lensRadius + lensRadius, lensRadius + lensRadius);

        const auto rim = juce::Colour ((juce::uint8) ((float) lens.getRed() * 0.625f),
                                       (juce::uint8) ((float) lens.getGreen() * 0.625f),
                                       (juce::uint8) ((float) lens.getBlue() * 0.625f),
                                       lens.getAlpha());
        g.setColour (rim);
        g.drawEllipse (cx - lensRadius, cy - lensRadius, lensRadius + lensRadius, lensRadius + lensRadius,
                       juce::jmax (0.12f * lensRadius, 1.0f));
    }

    for (size_t i = 0; i < definition.modeSwitches.size(); ++i)
    {
        const auto& layout = definition.modeSwitches[i];
        const auto& sprite = spriteImages[i];
        if (! sprite.isValid())
            continue;

        const auto* value = parameterTree.getRawParameterValue (fullParameterId (layout.parameterId));
        if (value == nullptr)
            continue;

        // Rounded and clamped, so no value can pick a frame outside the strip.
        auto frame = juce::roundToInt (value->load());
        if (frame < 0)
            frame = 0;
        else if (frame > layout.frameCount - 1)
            frame = layout.frameCount - 1;

        const auto target = layout.spriteArea;
        g.drawImage (sprite,
                     juce::roundToInt ((float) (target.getX() - area.getX()) * s),
                     juce::roundToInt ((float) (target.getY() - area.getY()) * s),
                     juce::roundToInt ((float) target.getWidth() * s),
                     juce::roundToInt ((float) target.getHeight() * s),
                     0, frame * target.getHeight(), target.getWidth(), target.getHeight());
    }
}

void PedalSkinComponent::announceSwitchChanges()
{
    for (int i = 0; i < footSwitchControls.size(); ++i)
    {
        auto* area = footSwitchControls[i];
        const auto state = area->isOn != nullptr && area->isOn() ? 1 : 0;
        auto& heard = footSwitchStatesHeard[(size_t) i];
        if (heard >= 0 && heard != state)
            area->notifyValueChanged();
        heard = state;
    }

    for (int i = 0; i < modeSwitchControls.size(); ++i)
    {
        auto* area = modeSwitchControls[i];
        const auto position = area->currentPosition != nullptr ? area->currentPosition() : -1;
        auto& heard = modePositionsHeard[(size_t) i];
        if (heard >= 0 && heard != position)
            area->notifyValueChanged();
        heard = position;
    }
}

void PedalSkinComponent::timerCallback()
{
    announceSwitchChanges();
    repaint();
}
