// Built with AVX2 code generation (and without fused multiply-add, which would round differently)
// where the build supports it; run only after canRun (InstructionSet::avx2) has checked the
// processor. Everything here is instantiated for AVX2 registers only, so no code of this file can
// stand in for the baseline's.

#include "pedal/PreviewLanes.h"

#if VIVIVUR_AVX2_LANES
 #if ! defined(__AVX2__) || defined(__FMA__)
  #error "this file must be compiled for AVX2 without FMA"
 #endif

 #include "pedal/PreviewKernel.h"

void continuePreviewsAvx2 (const PreviewVoices& voices, int count, float drive, const float* samples, int numSamples,
                           PreviewProgress& progress) noexcept
{
    preview_kernel::continuePreviews<xsimd::avx2> (voices, count, drive, samples, numSamples, progress);
}
#else
// No AVX2 code in this build: canRun never allows the call, which runs the baseline all the same.
void continuePreviewsAvx2 (const PreviewVoices& voices, int count, float drive, const float* samples, int numSamples,
                           PreviewProgress& progress) noexcept
{
    continuePreviewsBaseline (voices, count, drive, samples, numSamples, progress);
}
#endif
