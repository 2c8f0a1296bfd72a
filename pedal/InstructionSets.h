#pragma once

// The vector instruction sets the search's previews run on. The baseline is the platform's own
// (SSE2 on every x86-64); a wider set runs only where this build holds code for it and the
// processor and the operating system both support it, as checked at run time.
enum class InstructionSet
{
    baseline,
    avx2
};

// Whether this build holds code for the set.
bool isBuiltIn (InstructionSet set) noexcept;

// Whether the set is built in and this processor and system run it.
bool canRun (InstructionSet set) noexcept;

// The widest set that can run here.
InstructionSet widestInstructionSet() noexcept;
