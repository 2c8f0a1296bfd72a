/*
 * Resets a preview's progress and runs further samples through the kernel at the chosen register
 * width; filter memories and sums carry over between calls, so a new signal needs clear first.
 */
#include "pedal/PreviewKernel.h"

#include <algorithm>
#include <iterator>

void PreviewProgress::clear() noexcept
{
    for (auto* values : { peakZ1, peakZ2, shelfZ1, shelfZ2, previous, sums.peak })
        std::fill (values, values + maxPreviewCandidates, 0.0f);
    std::fill (std::begin (sums.energy), std::end (sums.energy), 0.0);
    std::fill (std::begin (sums.differenceEnergy), std::end (sums.differenceEnergy), 0.0);
}

void continuePreviewsBaseline (const PreviewVoices& voices, int count, float drive, const float* samples, int numSamples,
                               PreviewProgress& progress) noexcept
{
    // Whole registers run: a count of 5 takes two passes of four lanes, so lanes 5 to 7 are read
    // and written too.
    preview_kernel::continuePreviews<LaneArch> (voices, count, drive, samples, numSamples, progress);
}

void continuePreviews (InstructionSet set, const PreviewVoices& voices, int count, float drive, const float* samples,
                       int numSamples, PreviewProgress& progress) noexcept
{
    // Checked on every call, since AVX2 code on a processor without it would stop at an illegal
    // instruction.
    if (set == InstructionSet::avx2 && canRun (InstructionSet::avx2))
        continuePreviewsAvx2 (voices, count, drive, samples, numSamples, progress);
    else
        continuePreviewsBaseline (voices, count, drive, samples, numSamples, progress);
}
