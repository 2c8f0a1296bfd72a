// libFuzzer target for the saved state: any bytes handed to setStateInformation, then a save. Built
// with AddressSanitizer and UBSan by scripts/fuzz.sh; the seeds in tests/fuzz/corpus are real
// saved states. Whatever arrives, nothing may crash, leak or read out of bounds, and the checks of
// StateChecks.h must hold. The test suite replays the seeds through the same checks
// (tests/fuzz/CorpusReplayTests.cpp).

#include "fuzz/StateChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto failure = checkSavedStateInput (data, size); ! failure.empty())
    {
        std::fprintf (stderr, "state fuzzer: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
