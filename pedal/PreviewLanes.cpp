/*
 * Builds the preview loop for the baseline register and picks between it and the AVX2 build at run
 * time.
 */
#include "pedal/PreviewKernel.h"

void runPreviewsBaseline (const PreviewVoices& voices, int count, float drive, const float* snapshot, PreviewSums& sums) noexcept
{
    // Four lanes make a pass eight candidates wide, so a count of 16 takes two two-register
    // passes.
    preview_kernel::runPreviews<LaneArch> (voices, count, drive, snapshot, sums);
}

void runPreviews (InstructionSet set, const PreviewVoices& voices, int count, float drive, const float* snapshot,
                  PreviewSums& sums) noexcept
{
    // Asking canRun again sends an avx2 request the processor can't execute to the baseline.
    if (set == InstructionSet::avx2 && canRun (InstructionSet::avx2))
        runPreviewsAvx2 (voices, count, drive, snapshot, sums);
    else
        runPreviewsBaseline (voices, count, drive, snapshot, sums);
}
