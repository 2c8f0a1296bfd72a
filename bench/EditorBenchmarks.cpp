// What the editor costs the host's message thread: the face is repainted whole every 50 ms, so
// one full paint at each window size is the figure that matters (the first paint at a size also
// renders the cached artwork; the figures are the repaints after it), and opening the window is
// what a user waits for.

#include "framework/PedalPluginEditor.h"
#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
// Arguments: window width, whether the pedal is on (off adds the unlit LED on top), and the pixel
// format painted into: an opaque window's surface is RGB (on Windows always, on Linux where the
// display has no alpha visuals), a window the system composites with alpha is ARGB.
void paintWholeFace (benchmark::State& state)
{
    PedalPluginProcessor processor (makePedalDefinition());
    if (state.range (1) == 0)
        if (auto* active = processor.getParameterTree().getParameter ("active"))
            active->setValueNotifyingHost (0.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto width = (int) state.range (0);
    editor->setBoundsConstrained ({ 0, 0, width, juce::roundToInt (width / 0.925) });
    const auto format = state.range (2) == 0 ? juce::Image::RGB : juce::Image::ARGB;
    juce::Image canvas (format, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        editor->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }

    state.SetLabel (juce::String (editor->getWidth()).toStdString() + " x " + juce::String (editor->getHeight()).toStdString()
                    + (state.range (1) == 0 ? ", pedal off" : ", pedal on") + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
}

BENCHMARK (paintWholeFace)
    ->ArgNames ({ "width", "on", "alpha" })
    ->Args ({ 640, 1, 0 })
    ->Args ({ 640, 0, 0 })
    ->Args ({ 429, 1, 0 })
    ->Args ({ 1280, 1, 0 })
    ->Args ({ 640, 1, 1 })
    ->Args ({ 429, 1, 1 })
    ->Args ({ 1280, 1, 1 })
    ->Unit (benchmark::kMillisecond);

// Building the window with the artwork already in the image cache, as on every reopening.
void openEditor (benchmark::State& state)
{
    PedalPluginProcessor processor (makePedalDefinition());
    std::unique_ptr<juce::AudioProcessorEditor> warmUp (processor.createEditor());

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        benchmark::DoNotOptimize (editor.get());
    }
}

BENCHMARK (openEditor)->Unit (benchmark::kMicrosecond);
} // namespace
