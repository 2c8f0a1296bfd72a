// The audio path must never allocate. This test binary replaces the global allocation functions with
// counting ones; counting is switched on only on the calling thread and only around the processing
// calls, so the test's own set-up and gtest's bookkeeping are not counted.

#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurDezidoriDSP.h"
#include "pedal/VivivurPedal.h"
#include "PluginHosting.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#if defined (_WIN32)
 #include <malloc.h>
#endif

#if defined (__GLIBC__)
 #include <dlfcn.h>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
}

 // On glibc the C allocator can be interposed from the executable as well, and the caller of an
 // allocation can be attributed to the loaded module it lies in.
 #define VIVIVUR_COUNTS_MALLOC 1
 #define VIVIVUR_ATTRIBUTES_CALLERS 1
#else
 #define VIVIVUR_COUNTS_MALLOC 0
 #define VIVIVUR_ATTRIBUTES_CALLERS 0
#endif

#if defined (__GNUC__)
 #define VIVIVUR_CALLER __builtin_return_address (0)
#else
 #define VIVIVUR_CALLER nullptr
#endif

namespace
{
thread_local bool countingOnThisThread = false;
std::atomic<long> operatorNewCalls { 0 };
std::atomic<long> mallocCalls { 0 };
std::atomic<long> callsFromWatchedModule { 0 };
std::atomic<const void*> watchedModuleBase { nullptr };  // load address of a plug-in module under test

void noteAllocation (std::atomic<long>& counter, [[maybe_unused]] const void* caller) noexcept
{
    if (! countingOnThisThread)
        return;

    ++counter;

   #if VIVIVUR_ATTRIBUTES_CALLERS
    if (const auto* base = watchedModuleBase.load())
    {
        countingOnThisThread = false;
        Dl_info info {};
        if (dladdr (caller, &info) != 0 && info.dli_fbase == base)
            ++callsFromWatchedModule;
        countingOnThisThread = true;
    }
   #endif
}

void* systemAllocate (std::size_t size) noexcept
{
    // Straight to the system allocator, so one operator new is not counted again as a malloc.
   #if defined (__GLIBC__)
    return __libc_malloc (size == 0 ? 1 : size);
   #else
    return std::malloc (size == 0 ? 1 : size);
   #endif
}

void* systemAllocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    auto align = static_cast<std::size_t> (alignment);
   #if defined (_WIN32)
    return _aligned_malloc (size == 0 ? 1 : size, align);
   #else
    align = align < sizeof (void*) ? sizeof (void*) : align;
    void* memory = nullptr;
    return posix_memalign (&memory, align, size == 0 ? 1 : size) == 0 ? memory : nullptr;
   #endif
}

void systemReleaseAligned (void* memory) noexcept
{
   #if defined (_WIN32)
    _aligned_free (memory);
   #else
    std::free (memory);
   #endif
}

void* allocate (std::size_t size, const void* caller) noexcept
{
    noteAllocation (operatorNewCalls, caller);
    return systemAllocate (size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, const void* caller) noexcept
{
    noteAllocation (operatorNewCalls, caller);
    return systemAllocateAligned (size, alignment);
}

void* orThrow (void* memory)
{
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}
} // namespace

//==============================================================================
void* operator new (std::size_t size) { return orThrow (allocate (size, VIVIVUR_CALLER)); }
void* operator new[] (std::size_t size) { return orThrow (allocate (size, VIVIVUR_CALLER)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, VIVIVUR_CALLER); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, VIVIVUR_CALLER); }
void* operator new (std::size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment, VIVIVUR_CALLER)); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment, VIVIVUR_CALLER)); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment, VIVIVUR_CALLER); }
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment, VIVIVUR_CALLER); }

void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { systemReleaseAligned (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { systemReleaseAligned (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { systemReleaseAligned (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { systemReleaseAligned (memory); }
void operator delete (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { systemReleaseAligned (memory); }
void operator delete[] (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { systemReleaseAligned (memory); }

//==============================================================================
// JUCE's own containers and audio buffers take their memory from malloc, not operator new.
#if VIVIVUR_COUNTS_MALLOC
extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation (mallocCalls, VIVIVUR_CALLER);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation (mallocCalls, VIVIVUR_CALLER);
    return __libc_calloc (count, size);
}

void* realloc (void* memory, std::size_t size)
{
    noteAllocation (mallocCalls, VIVIVUR_CALLER);
    return __libc_realloc (memory, size);
}
}
#endif

//==============================================================================
namespace
{
using namespace testing_helpers;

struct AllocationCount
{
    long operatorNew = 0;
    long mallocFamily = 0;
    long fromWatchedModule = 0;  // either kind, made by code inside the watched plug-in module
};

template <typename Function>
AllocationCount countAllocationsDuring (Function&& function)
{
    const auto newBefore = operatorNewCalls.load();
    const auto mallocBefore = mallocCalls.load();
    const auto moduleBefore = callsFromWatchedModule.load();
    countingOnThisThread = true;
    function();
    countingOnThisThread = false;
    return { operatorNewCalls.load() - newBefore, mallocCalls.load() - mallocBefore,
             callsFromWatchedModule.load() - moduleBefore };
}

constexpr double sampleRate = 44100.0;
constexpr int preparedBlockSize = 512;
constexpr int secondsOfAudio = 6;

// Host block sizes cycled through a run: mostly the prepared size, some shorter, one longer than
// prepared (the engine cuts it into chunks) and one odd one.
constexpr int hostBlockSizes[] = { 512, 512, 512, 100, 512, 1500, 37, 512 };

// Drives a processor through several seconds of a loud chord, spoilt now and then, and returns the
// allocations made inside the processing calls. Halfway through, the knobs and the mode move, as
// automation would. With the pedal on it is also stomped off and on again now and then; with it off
// it stays off.
template <typename Processor>
AllocationCount runLoudAudioThrough (Processor& processor, int numChannels, float firstMode, float secondMode,
                                     const std::function<void (const juce::String&, float)>& setParameter,
                                     int& blocksProcessed, bool pedalOn = true)
{
    juce::AudioBuffer<float> storage (numChannels, 2048);
    juce::MidiBuffer midi;
    juce::Random random (1234);
    AllocationCount total;

    setParameter ("mode", firstMode);
    setParameter ("active", pedalOn ? 1.0f : 0.0f);

    const auto samplesToRun = static_cast<juce::int64> (secondsOfAudio * sampleRate);
    juce::int64 position = 0;
    bool changedHalfway = false;
    blocksProcessed = 0;

    for (int block = 0; position < samplesToRun; ++block)
    {
        const auto blockSize = hostBlockSizes[static_cast<size_t> (block) % std::size (hostBlockSizes)];

        if (! changedHalfway && position >= samplesToRun / 2)
        {
            setParameter ("origin", 0.9f);
            setParameter ("variation", 0.1f);
            setParameter ("selection", 0.8f);
            setParameter ("fitness", 0.2f);
            setParameter ("mix", 0.7f);
            setParameter ("mode", secondMode);
            changedHalfway = true;
        }

        const bool switchedOff = pedalOn && block % 97 == 50;  // a short stomp off and back on now and then
        if (switchedOff)
            setParameter ("active", 0.0f);

        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), numChannels, blockSize);
        fillNoisyChord (buffer, sampleRate, position, random);

        // Now and then a sample that is not a number, and once in a while an overload the pedal has
        // to recover from: the ways it copes with bad audio must not allocate either.
        if (block % 61 == 20)
            buffer.setSample (0, blockSize / 2, std::numeric_limits<float>::quiet_NaN());
        if (block % 173 == 90)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 3.0e38f, blockSize);

        const auto count = countAllocationsDuring ([&] { processor.processBlock (buffer, midi); });
        total.operatorNew += count.operatorNew;
        total.mallocFamily += count.mallocFamily;
        total.fromWatchedModule += count.fromWatchedModule;

        if (switchedOff)
            setParameter ("active", 1.0f);

        position += blockSize;
        ++blocksProcessed;
    }

    return total;
}
} // namespace

//==============================================================================
TEST (Allocation, CountingSeesAllocationsWhenTheyHappen)
{
    const auto count = countAllocationsDuring ([] { juce::String text (1234567); text << " samples"; });
    EXPECT_GT (count.operatorNew, 0);

   #if VIVIVUR_COUNTS_MALLOC
    const auto bufferCount = countAllocationsDuring ([] { juce::AudioBuffer<float> buffer (2, 1000); buffer.clear(); });
    EXPECT_GT (bufferCount.mallocFamily, 0);
   #endif
}

TEST (Allocation, ProcessingNeverAllocatesInAnyModeOrChannelCount)
{
    struct Case
    {
        int numChannels;
        float firstMode;
        float secondMode;
    };

    const Case cases[] = { { 2, 0.0f, 1.0f }, { 2, 1.0f, 2.0f }, { 2, 2.0f, 0.0f },
                           { 1, 0.0f, 2.0f }, { 1, 1.0f, 0.0f }, { 1, 2.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numChannels == 1 ? "mono" : "stereo") + ", mode " + juce::String (c.firstMode)
                      + " then " + juce::String (c.secondMode));

        // The real engine, with a window onto it to confirm the search actually ran.
        VivivurDezidoriDSP* engine = nullptr;
        auto definition = makePedalDefinition();
        definition.createDsp = [&engine]
        {
            auto created = std::make_unique<VivivurDezidoriDSP>();
            engine = created.get();
            return std::unique_ptr<PedalDSP> (std::move (created));
        };

        PedalPluginProcessor processor (definition);
        const auto set = c.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (sampleRate, preparedBlockSize);

        int blocks = 0;
        const auto count = runLoudAudioThrough (
            processor, c.numChannels, c.firstMode, c.secondMode,
            [&processor] (const juce::String& id, float value) { setRawValue (processor, id, value); }, blocks);

        EXPECT_GT (blocks, 500);
        EXPECT_EQ (count.operatorNew, 0);
        EXPECT_EQ (count.mallocFamily, 0);

        // Seeding clears the scores and every search step fills them, so scores after the
        // halfway mode change prove the search ran inside the counted calls.
        ASSERT_NE (engine, nullptr);
        EXPECT_GT (engine->populations[0].fitnessValues[0], 0.0f);
    }
}

// Through the built bundle and JUCE's VST3 host. Only allocations made by code inside the plug-in
// module count: the host's side of each block is not the pedal's to answer for. JUCE's VST3 client
// in the module may allocate around each block on its own account (JUCE 7.0.5 copies a channel map
// per input bus for every block), so the pedal is measured against the same run with the pedal
// switched off: switched on, it must not add a single allocation.
TEST (Allocation, TheHostedBundleNeverAllocatesWhileProcessing)
{
   #if ! VIVIVUR_ATTRIBUTES_CALLERS
    GTEST_SKIP() << "telling the plug-in module's allocations from the host's needs glibc";
   #else
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, testing_helpers::hostingPathOf (testing_helpers::builtVst3Bundle()).getFullPathName());
    ASSERT_EQ (types.size(), 1);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, preparedBlockSize, error);
    ASSERT_NE (instance, nullptr) << error;

    // The module is loaded now; find where.
    const auto binary = testing_helpers::builtModuleBinary();
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
    auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (handle, nullptr);
    Dl_info info {};
    ASSERT_NE (dladdr (dlsym (handle, "GetPluginFactory"), &info), 0);
    dlclose (handle);
    watchedModuleBase = info.dli_fbase;

    // Creating a second instance allocates inside the module, which shows the attribution works.
    std::unique_ptr<juce::AudioPluginInstance> second;
    const auto creation = countAllocationsDuring ([&] { second = format.createInstanceFromDescription (*types[0], sampleRate, preparedBlockSize, error); });
    EXPECT_GT (creation.fromWatchedModule, 0);
    second.reset();

    instance->prepareToPlay (sampleRate, 2048);  // the hosted wrapper is told the largest block up front

    auto setParameter = [&instance] (const juce::String& id, float rawValue)
    {
        for (auto* parameter : instance->getParameters())
        {
            if (parameter->getName (100).equalsIgnoreCase (id))
            {
                // Raw values to the host's normalised ones: the three-way mode maps 0, 1, 2 to 0, 0.5, 1.
                parameter->setValueNotifyingHost (id == "mode" ? rawValue / 2.0f : rawValue);
                return;
            }
        }
        ADD_FAILURE() << "no hosted parameter " << id;
    };

    int blocksOff = 0, blocksOn = 0;
    const auto off = runLoudAudioThrough (*instance, 2, 0.0f, 2.0f, setParameter, blocksOff, false);
    const auto on = runLoudAudioThrough (*instance, 2, 0.0f, 2.0f, setParameter, blocksOn, true);
    watchedModuleBase = nullptr;

    EXPECT_GT (blocksOn, 500);
    EXPECT_EQ (blocksOn, blocksOff);
    EXPECT_EQ (on.fromWatchedModule, off.fromWatchedModule)
        << "the plug-in module allocated " << off.fromWatchedModule << " times in " << blocksOff
        << " blocks with the pedal off and " << on.fromWatchedModule << " times with it on";
    RecordProperty ("moduleAllocationsWithPedalOff", static_cast<int> (off.fromWatchedModule));
    RecordProperty ("moduleAllocationsWithPedalOn", static_cast<int> (on.fromWatchedModule));
    instance->releaseResources();
   #endif
}
