// The built bundle in a host at its busiest: audio on its own thread in blocks that jump between 1
// and 8192 samples, one thread automating every parameter, another saving and restoring the state,
// the editor opened and closed on the message thread (this test's main thread), and between all
// that the sample rate and the channel count changed, each time with the audio paused as a host
// pauses it to prepare again. In the ordinary suite it checks what the run shows: the output stays
// finite, the latency is right after every prepare and the state reads back as set. Races are found
// only when it is built with the thread sanitizer (scripts/tsan.sh, run by hand before a release:
// it builds everything again, which takes longer than the rest of the suite).

#include "HostWindow.h"
#include "PluginHosting.h"
#include "pedal/VivivurDezidoriDSP.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace editor_testing;
using testing_helpers::useChannels;

namespace
{
constexpr int largestBlock = 8192;
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int blockSizes[] = { 1, 8192, 2, 4096, 3, 8191, 17, 1000, 1, 512, 64, 7777, 5, 8192 };

// The host's audio thread. It plays a tone with a little noise in blocks of ever-changing size and
// stops at the host's request, so that the host can prepare the plug-in again.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& instanceToPlay)
        : instance (instanceToPlay), thread ([this] { run(); })
    {
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    // Returns once the current block is done; no block starts until resume().
    void pause()
    {
        pauseRequested = true;
        while (! paused)
            std::this_thread::yield();
    }

    void resume() { pauseRequested = false; }

    int blocksPlayed() const { return blocks; }
    bool everySampleWasFinite() const { return allFinite; }

private:
    void run()
    {
        juce::AudioBuffer<float> storage (2, largestBlock);
        juce::MidiBuffer midi;
        juce::Random random (3);
        size_t blockIndex = 0;
        double phase = 0.0;

        while (running)
        {
            if (pauseRequested)
            {
                paused = true;
                while (pauseRequested && running)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                paused = false;
                continue;
            }

            const auto numSamples = blockSizes[blockIndex++ % std::size (blockSizes)];
            const auto numChannels = instance.getTotalNumOutputChannels();
            juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), numChannels, numSamples);

            for (int i = 0; i < numSamples; ++i)
            {
                phase += 0.03;
                const auto sample = 0.4f * static_cast<float> (std::sin (phase)) + 0.05f * (random.nextFloat() - 0.5f);
                for (int channel = 0; channel < numChannels; ++channel)
                    buffer.setSample (channel, i, sample);
            }

            instance.processBlock (buffer, midi);

            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < numSamples; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        allFinite = false;

            ++blocks;
        }
    }

    juce::AudioPluginInstance& instance;
    std::atomic<bool> running { true }, pauseRequested { false }, paused { false }, allFinite { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

// Any other thread of the host: does its work in rounds until stopped.
class WorkerThread
{
public:
    template <typename Work>
    explicit WorkerThread (Work work)
        : thread ([this, work]() mutable
                  {
                      while (running)
                      {
                          work();
                          ++rounds;
                          std::this_thread::sleep_for (std::chrono::milliseconds (1));
                      }
                      finished = true;
                  })
    {
    }

    ~WorkerThread()
    {
        stop();
        thread.join();
    }

    // State calls wait for the message thread, so it keeps running its loop while the worker ends.
    void stop()
    {
        running = false;
        while (! finished)
            pumpMessages (5);
    }

    int roundsDone() const { return rounds; }

private:
    std::atomic<bool> running { true }, finished { false };
    std::atomic<int> rounds { 0 };
    std::thread thread;
};

// Plug-in states as a host stores them, each from an instance whose every parameter was set
// differently (the footswitch and the host's bypass among them).
std::vector<juce::MemoryBlock> makeStoredStates (int count)
{
    std::vector<juce::MemoryBlock> states;
    auto source = testing_helpers::loadVst3 (testing_helpers::builtVst3Bundle(), 44100.0, 512);
    if (source == nullptr)
        return states;

    juce::Random random (11);
    juce::AudioBuffer<float> silence (2, 64);
    juce::MidiBuffer midi;

    for (int i = 0; i < count; ++i)
    {
        for (auto* parameter : source->getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        silence.clear();
        source->processBlock (silence, midi);  // how the values reach the plug-in

        states.emplace_back();
        source->getStateInformation (states.back());
    }
    return states;
}
} // namespace

TEST (Stress, AudioAutomationStateAndEditorAllAtOnceAcrossRatesBlockSizesAndLayouts)
{
    const auto storedStates = makeStoredStates (8);
    ASSERT_EQ (storedStates.size(), 8u);

    auto instance = testing_helpers::loadVst3 (testing_helpers::builtVst3Bundle(), 44100.0, largestBlock);
    ASSERT_NE (instance, nullptr) << testing_helpers::builtVst3Bundle().getFullPathName();
    const auto engineLatency = VivivurDezidoriDSP().getLatencySamples();

    AudioThread audio (*instance);

    WorkerThread automation ([&instance, random = juce::Random (5)]() mutable
    {
        for (auto* parameter : instance->getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
    });

    std::atomic<size_t> lastStateSet { 0 };
    WorkerThread stateKeeping ([&instance, &storedStates, &lastStateSet, next = size_t { 0 }]() mutable
    {
        juce::MemoryBlock saved;
        instance->getStateInformation (saved);
        const auto& state = storedStates[next % storedStates.size()];
        instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        lastStateSet = next++ % storedStates.size();
    });

    for (const int numChannels : { 2, 1 })
    {
        for (const auto sampleRate : sampleRates)
        {
            SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + juce::String (numChannels) + " channels");

            // A host prepares again only with its audio stopped.
            audio.pause();
            instance->releaseResources();
            ASSERT_TRUE (useChannels (*instance, numChannels));
            instance->prepareToPlay (sampleRate, largestBlock);
            EXPECT_EQ (instance->getLatencySamples(), engineLatency);
            const auto blocksBefore = audio.blocksPlayed();
            audio.resume();

            auto window = openWindow (*instance);
            ASSERT_NE (window, nullptr);
            closeWindow (window, 200);  // the state thread keeps the event loop from ever falling quiet

            EXPECT_GT (audio.blocksPlayed(), blocksBefore);
        }
    }

    automation.stop();
    stateKeeping.stop();
    EXPECT_GT (automation.roundsDone(), 0);
    EXPECT_GT (stateKeeping.roundsDone(), 0);

    // Automation still on its way reaches the plug-in with the next block; after that, the state
    // read back is the one set last.
    const auto settled = audio.blocksPlayed() + 2;
    while (audio.blocksPlayed() < settled)
        pumpMessages (5);

    const auto& last = storedStates[(lastStateSet + 1) % storedStates.size()];
    instance->setStateInformation (last.getData(), static_cast<int> (last.getSize()));
    juce::MemoryBlock readBack;
    instance->getStateInformation (readBack);
    EXPECT_EQ (readBack, last);

    EXPECT_TRUE (audio.everySampleWasFinite());
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
}
