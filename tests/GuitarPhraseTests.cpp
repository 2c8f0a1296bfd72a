#include "framework/ExactlyEqual.h"
#include "tools/GuitarPhrase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The demo and the benchmarks rely on the phrase being the same every time, stereo, at a sane
// level, and loud enough all through the bars for the pedal's search to keep running.
TEST (GuitarPhrase, IsRepeatableStereoAndLoudThroughoutTheBars)
{
    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const auto phrase = synthesiseGuitarPhrase (sampleRate);
        const auto again = synthesiseGuitarPhrase (sampleRate);

        ASSERT_EQ (phrase.getNumChannels(), 2);
        ASSERT_EQ (phrase.getNumSamples(), static_cast<int> (std::lround (GuitarPhrase::durationSeconds() * sampleRate)));
        EXPECT_FLOAT_EQ (phrase.getMagnitude (0, phrase.getNumSamples()), GuitarPhrase::peakLevel);

        bool channelsDiffer = false;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < phrase.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (phrase.getSample (c, i)));
                ASSERT_EQ (phrase.getSample (c, i), again.getSample (c, i)) << "channel " << c << " sample " << i;
                channelsDiffer = channelsDiffer || ! exactlyEqual (phrase.getSample (0, i), phrase.getSample (1, i));
            }
        }
        EXPECT_TRUE (channelsDiffer) << "the two takes should give the phrase some width";

        // Every 512-sample stretch of the bars clears the pedal's search gate (RMS 0.003) with room
        // to spare, so the search never stalls on the gaps between notes.
        const auto barsEnd = static_cast<int> ((GuitarPhrase::durationSeconds() - GuitarPhrase::ringOutSeconds) * sampleRate);
        for (int start = 0; start + 512 <= barsEnd; start += 512)
            for (int c = 0; c < 2; ++c)
                ASSERT_GT (phrase.getRMSLevel (c, start, 512), 0.005f) << "channel " << c << " at sample " << start;
    }
}
} // namespace
