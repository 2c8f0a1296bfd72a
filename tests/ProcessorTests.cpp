#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"

#include <gtest/gtest.h>

TEST (Processor, ReportsTheSevenParametersOfTheDefinition)
{
    PedalPluginProcessor processor (makePedalDefinition());
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 7);
    EXPECT_EQ (processor.getName(), "Vivivur Dezidori");
}
