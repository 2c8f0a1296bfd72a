// Writes the reference render of ReferenceRender.h with the pedal as it is built now. Run it only
// when the sound is meant to change, and say so in the commit that updates the data:
//     build/tests/vivivur-write-reference-render [FILE]
// FILE defaults to tests/data/reference-render.bin in the source tree.

#include "ReferenceRender.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    using namespace reference_render;

    const auto file = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) : dataFile();

    std::vector<std::vector<StoredChannel>> renders;
    for (const auto& c : cases())
    {
        const auto output = render (c).channels;
        if (static_cast<int> (output.size()) != c.numChannels)
        {
            std::cerr << "vivivur-write-reference-render: the processor refused the layout of " << c.name << "\n";
            return 1;
        }

        renders.emplace_back();
        for (const auto& channel : output)
            renders.back().push_back (summarise (channel));
    }

    const auto block = encode (renders);
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (block.getData(), block.getSize()))
    {
        std::cerr << "vivivur-write-reference-render: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << file.getFullPathName() << " (" << block.getSize() << " bytes)\n";
    return 0;
}
