#pragma once

#include "framework/PedalDSP.h"
#include "pedal/Adaptation.h"
#include "pedal/LaneFilters.h"
#include "pedal/PreviewLanes.h"
#include "pedal/ProcessingPath.h"
#include "pedal/VoiceDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The drive engine: input high-pass, drive, peaking filter, 4x oversampled morphing waveshaper,
// band-limiting filters, high shelf, level matching and dry/wet mix, voiced by genomes that a
// small genetic search keeps breeding on the most recent input.
class VivivurDezidoriDSP : public PedalDSP
{
public:
    VivivurDezidoriDSP();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void setParameter (int index, float value) noexcept override;
    void process (juce::AudioBuffer<float>& buffer) noexcept override;
    int getLatencySamples() const override;

    // Clears every filter, the oversampler, the dry delay, the search's history of the input and the
    // level matching; the populations, the mode, the search's clocks and the knobs' smoothing carry
    // on, so the pedal comes back with the voice it had. The level matching then starts from the
    // level of the first note it hears.
    void resume() noexcept override;

    // Re-seeds one channel's population (channel 0 or 1) around "Origin".
    void seedPopulation (int channel, std::uint32_t seed, float origin) noexcept;

    // Once per chunk of n samples, before any of its samples: gates on the input level, advances
    // the search clock and the drift, and runs a search step when one is due.
    void updateAdaptation (int numSamples) noexcept;

    // One chunk of at most blockSize samples, in place; numChannels is 1 or 2.
    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept;

    // Lanes by default. Chosen before prepare: each path keeps its own filter memories, so a switch
    // in mid-stream would resume the other path's filters from where they last stopped.
    void setProcessingPath (ProcessingPath path) noexcept { processingPath = path; }
    ProcessingPath getProcessingPath() const noexcept { return processingPath; }

    // The vector registers the lanes path scores the search's candidates in: the widest this
    // processor runs, unless set otherwise (a set it cannot run falls back to the baseline). Every
    // set gives the same results.
    void setInstructionSet (InstructionSet set) noexcept { previewInstructions = set; }

    // On the lanes path the search scores its candidates while the samples it will judge them on
    // arrive, so that the chunk a step falls in only finishes their scores and breeds (see
    // scoreAhead). On by default; off, every step scores its window whole, for comparison.
    void setScoringAhead (bool shouldScoreAhead) noexcept { scoringAhead = shouldScoreAhead; }

    // How the steps since prepare were scored: ahead, or whole at the step and why.
    enum class StepScoring
    {
        ahead,          // from the previews made as the window arrived
        nothingAhead,   // no previews of that window: it arrived in one chunk, or the history was cleared
        otherChunk,     // the step fell in another chunk than the previews were made for
        changed,        // the candidates, the mode or the drive changed since the previews began
        count
    };
    int stepsScored[static_cast<int> (StepScoring::count)] = {};
    std::int64_t searchSteps = 0;  // since prepare, however they were scored
    std::int64_t samplesPreviewedAhead = 0;  // input samples the candidates were previewed on ahead of their step

    // After a chunk whose output is not all finite: silences those samples and clears every state
    // the overflow may have reached.
    void recoverFromOverflow (float* const* channels, int numChannels, int numSamples) noexcept;

    static constexpr int numParameters = 7;
    static constexpr int historySize = fitnessBlockSize;

    double sampleRate = 44100.0;
    int blockSize = 512;
    int latencySamples = 0;
    int currentMode = -1;  // -1: none yet, which forces a re-seed on the next process call

    juce::dsp::Oversampling<float> oversampler;
    juce::dsp::StateVariableTPTFilter<float> inputHighPass;
    juce::dsp::StateVariableTPTFilter<float> shaperLowPass;
    juce::dsp::StateVariableTPTFilter<float> shaperHighPass;
    Biquad peakFilters[2];
    Biquad shelfFilters[2];
    ShelfCorner shelfCornerAtRate; // the shelves' 2500 Hz corner at the current rate

    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> dryDelayLines[2];
    int dryWritePosition = 0;

    Population populations[2];
    float history[historySize] = {};
    int historyWritePosition = 0;
    float searchTimer = 0.0f;
    float lfoTime = 0.0f;

    // What each channel's level matching has learnt. Unsettled: nothing since it started afresh
    // (prepare, an overflow, switching back on), so it follows whatever it hears, quiet or not.
    // Acquiring: it has heard its first audible chunk and averages all it has heard since. Settled:
    // it smooths as usual. Once it has heard the guitar, silence teaches it nothing.
    enum class LevelLearning
    {
        unsettled,
        acquiring,
        settled
    };

    std::int64_t samplesHeard = 0;  // input samples since prepare; the last historySize are in history

    // The previews of the coming step's candidates over the part of its window heard so far: the
    // window is the historySize samples before the chunk the step is predicted to fall in.
    struct ScoreAhead
    {
        bool running = false;
        std::int64_t windowEnd = 0;  // where that chunk starts, in samples heard
        std::int64_t previewed = 0;  // the previews and the input's measures have got up to here
        int mode = -1;
        float drive = 0.0f;
        Genome candidates[maxPreviewCandidates];
        PreviewPlan plan;
        PreviewProgress progress;
        SignalSums input;
        bool scored = false;  // the whole window previewed and scored, for the goal foreseen
        PreviewScores scores;
        float goal = 0.0f;    // the step's goal if the next chunk is as long as this one
        float fitness[maxPreviewCandidates];
    };
    ScoreAhead ahead;
    bool scoringAhead = true;

    // What the coming step can have ready long before its window begins, made a little per chunk
    // after the step before it: its candidates' preview voices, and the random numbers each
    // population's children will take. Used only while they are of the candidates, the mode and the
    // generator states that are there when they are needed.
    struct StepPreparation
    {
        int mode = -1;
        int count = 0;
        Genome candidates[maxPreviewCandidates];
        int designed = 0;
        PreviewVoice voices[maxPreviewCandidates];
        GenerationDraws draws[2];
    };
    StepPreparation preparation;
    bool steppedInThisChunk = false;

    // The search gate's level of the history as the last chunk left it, measured once for the
    // prediction and the next chunk's gate; valid while samplesHeard is levelMeasuredAt.
    float measuredLevel = 0.0f;
    std::int64_t levelMeasuredAt = -1;

    float inputPower[2] = {};
    float outputPower[2] = {};
    float levelGain[2] = { 1.0f, 1.0f };
    LevelLearning levelLearning[2] = { LevelLearning::unsettled, LevelLearning::unsettled };
    int levelSamplesHeard[2] = {};  // audible samples heard while acquiring

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveSmoother;

    float params[numParameters] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f };
    bool firstBlock = true;

    // The lanes path's own filters and buffer: the same filters as above, both channels in one
    // register, and the wet signal at the base rate as interleaved frames (left, right), with room
    // for one more frame.
    ProcessingPath processingPath = ProcessingPath::lanes;
    InstructionSet previewInstructions = widestInstructionSet();
    StereoStateVariableFilter inputHighPassLanes;
    StereoStateVariableFilter shaperLowPassLanes;
    StereoStateVariableFilter shaperHighPassLanes;
    StereoOversampler oversamplerLanes;
    std::vector<float> wetFrames;

    // How far one chunk moves the level matching: its measured powers, and its gain.
    struct LevelSteps
    {
        float power, gain;
    };

    // A chunk's input counts as heard when its high-passed mean square is above this: an RMS of
    // 0.003, the level the search listens from.
    static constexpr double audibleMeanSquare = 9.0e-6;

    // Level matching of one channel from one chunk of n samples: the sums of the squares of its
    // high-passed input and of its wet signal before the level gain, and the usual steps of that
    // chunk's length.
    void matchLevel (int channel, double inSum, double outSum, int n, LevelSteps usual) noexcept;

private:

    // The wet and mixed signal of one chunk, from the input loop on, once per path.
    void renderScalar (float* const* channels, int numChannels, int n, const VoiceSettings (&voices)[2], LevelSteps steps) noexcept;
    void renderLanes (float* const* channels, int numChannels, int n, const VoiceSettings (&voices)[2], LevelSteps steps) noexcept;

    // Every filter memory, the oversamplers and the search's history back to silence.
    void clearFiltersAndHistory() noexcept;

    // After a chunk's samples have reached the history: predicts the chunk the next step falls in
    // and previews its candidates over the samples of its window heard so far.
    void scoreAhead (int numSamples) noexcept;

    // The previews ahead over the samples heard up to "to" (counted in samplesHeard), and the scores
    // and fitness (for that goal) of a window all previewed.
    void previewAheadUpTo (std::int64_t to) noexcept;
    void scoreWindowAhead (float goal) noexcept;

    // A little more of the coming step's preparation: designs, then draws, units of them.
    void prepareNextStep (int units) noexcept;

    // The gate's level of the history as it stands.
    float currentHistoryLevel() noexcept;

    // The step due at the start of this chunk, from the previews if they are of its window, its
    // candidates, mode and drive; false when it must score its window whole.
    bool finishStepScoredAhead (int mode, float goal, float drive) noexcept;

    // The level matching's start after prepare, after an overflow and on switching back on: equal
    // powers, unity gain, nothing learnt.
    void startLevelMatchingNeutral() noexcept;

    // The dry/wet mix into the host's channels; wet channel c of sample i is wet[c][i * wetStride].
    void mixOutput (float* const* channels, int numChannels, int n, const float* const (&wet)[2], int wetStride) noexcept;
};
