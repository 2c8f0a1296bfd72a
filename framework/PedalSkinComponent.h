#pragma once

#include "framework/KnobSprite.h"
#include "framework/PedalDefinition.h"
#include "framework/SwitchAreas.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

// The whole pedal face: the visible part of the skin artwork stretched over the component, a
// rotating knob per knob layout, clickable footswitch and mode-switch areas, the unlit LED while
// the pedal is off and the lever frame of the current mode. Every layout number is in pixels of
// the full skin image and is scaled by one factor, the component width over the visible width.
// A 50 ms repaint is how the LED and the lever follow host automation.
//
// Every control is named for screen readers after its parameter and described from the definition,
// and the keyboard reaches them with Tab in the face's reading order (top to bottom, each row left
// to right). The focused control carries a ring while the keyboard is in use: from the first key
// press until the next mouse press. Clicks never take the keyboard focus, so a host's shortcuts
// keep working for a musician who only uses the mouse, and the face looks as before.
class PedalSkinComponent : public juce::Component,
                           private juce::Timer,
                           private juce::KeyListener
{
public:
    // The prefix goes in front of every layout's parameter id when looking it up in the tree.
    PedalSkinComponent (const PedalDefinition& definition,
                        juce::AudioProcessorValueTreeState& parameterTree,
                        const juce::String& parameterIdPrefix);
    ~PedalSkinComponent() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    // The controls in the order Tab visits them.
    std::vector<juce::Component*> getControlsInFocusOrder() const;

    // True while the focused control shows its ring.
    bool isShowingFocusMark() const noexcept { return keyboardInUse && focusedControl() != nullptr; }

    // The artwork stretched over the face is painted once per size into a cached picture, with the
    // knobs turned to their values drawn into it, each again only when its value changes; a repaint
    // copies the picture and draws only the LED and the lever on top. Without the cache every
    // repaint resamples the whole artwork and every knob again. The pixels are the same wherever
    // the face sits at the window's origin, as it does whenever the whole window is repainted.
    // Where the display scales the drawing (a high-density screen) the knobs draw themselves.
    void setFaceCaching (bool shouldCache);

    // Gives every knob and switch a menu of its own (a right-click, or a long touch), made for the
    // control's parameter id in the definition; the chosen item's id goes back with that id.
    // Without it (the plug-in formats) the controls have none.
    using MakeControlMenu = std::function<juce::PopupMenu (const juce::String& parameterId)>;
    using ControlMenuChosen = std::function<void (const juce::String& parameterId, int itemId)>;
    void setControlMenu (MakeControlMenu make, ControlMenuChosen chosen);

    const PedalDefinition& getDefinition() const noexcept { return definition; }
    const juce::Image& getSkinImage() const noexcept { return skinImage; }
    const juce::Image& getSpriteImage (size_t modeSwitchIndex) const { return spriteImages.at (modeSwitchIndex); }

private:
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    // The control holding the keyboard focus, if any.
    juce::Component* focusedControl() const;
    void setKeyboardInUse (bool inUse);
    // Puts the controls in the face's reading order for Tab and for screen readers.
    void orderControlsForFocus();
    // Tells screen readers about the switches' changes, however they came about.
    void announceSwitchChanges();

    juce::String fullParameterId (const juce::String& layoutParameterId) const;
    float skinScale() const noexcept;

    // What never changes at one size: the black ground and the stretched artwork.
    void paintFace (juce::Graphics& g) const;
    // What follows the parameters: the unlit LED while the pedal is off, and the lever.
    void paintIndicators (juce::Graphics& g);
    // Brings the cached face up to the current size and, when wanted, to the knobs' current turns.
    void updateFaceCache (int width, int height, bool withKnobs);

    PedalDefinition definition;
    juce::AudioProcessorValueTreeState& parameterTree;
    juce::String parameterIdPrefix;
    juce::Image skinImage;
    juce::OwnedArray<KnobSprite> knobControls;
    // After the knobs, so every attachment lets go of its knob before the knob goes.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> knobAttachments;
    juce::OwnedArray<FootSwitchArea> footSwitchControls;
    juce::OwnedArray<ModeSwitchArea> modeSwitchControls;
    std::vector<juce::Image> spriteImages;
    juce::Image faceCache;  // the face at the current size, in physical pixels
    bool faceCaching = true;
    bool knobsInFaceCache = false;
    std::vector<juce::Image> faceUnderKnobs;   // the cached face under each knob, before it was drawn in
    std::vector<float> knobTurnsInFaceCache;   // the turn each knob was drawn with; NaN before it was
    bool knobsClearOfIndicators = true;        // no knob overlaps the LED or the lever, which paint below them
    bool keyboardInUse = false;                // a key was pressed since the last mouse press
    std::vector<int> footSwitchStatesHeard;    // what screen readers last heard of each switch; -1 before
    std::vector<int> modePositionsHeard;

    MakeControlMenu makeControlMenu;
    ControlMenuChosen controlMenuChosen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalSkinComponent)
};
