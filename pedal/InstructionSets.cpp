#include "pedal/InstructionSets.h"

#if VIVIVUR_AVX2_LANES
 #include <cpuid.h>
#endif

namespace
{
#if VIVIVUR_AVX2_LANES
// AVX2 needs the processor to have it and the system to save the wide registers on a task switch.
// Read from the processor itself (CPUID and XGETBV) rather than from a library's detection.
bool processorRunsAvx2() noexcept
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx) == 0)
        return false;

    const bool systemSavesState = (ecx & (1u << 27)) != 0; // OSXSAVE: XGETBV may be used
    const bool hasAvx = (ecx & (1u << 28)) != 0;
    if (! (systemSavesState && hasAvx))
        return false;

    // XCR0 bits 1 and 2: the system saves the SSE and the AVX halves of the registers.
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile ("xgetbv" : "=a" (xcr0Low), "=d" (xcr0High) : "c" (0));
    if ((xcr0Low & 0x6u) != 0x6u)
        return false;

    if (__get_cpuid_max (0, nullptr) < 7)
        return false;
    __cpuid_count (7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
}
#endif
} // namespace

bool isBuiltIn (InstructionSet set) noexcept
{
#if VIVIVUR_AVX2_LANES
    return set == InstructionSet::baseline || set == InstructionSet::avx2;
#else
    return set == InstructionSet::baseline;
#endif
}

bool canRun (InstructionSet set) noexcept
{
    if (! isBuiltIn (set))
        return false;

#if VIVIVUR_AVX2_LANES
    if (set == InstructionSet::avx2)
    {
        static const bool supported = processorRunsAvx2();
        return supported;
    }
#endif
    return true;
}

InstructionSet widestInstructionSet() noexcept
{
    return canRun (InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::baseline;
}
