// The state fuzzer starts from real saved blocks, so its mutations get past
// the header. This keeps the committed seeds equal to what the plug-in saves
// today; RAVLUND_WRITE_SEEDS=1 rewrites them.

#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

namespace
{
struct Seed
{
    juce::String name;
    juce::MemoryBlock block;
};

std::vector<Seed> currentSeeds()
{
    std::vector<Seed> seeds;

    for (int program = 0; program < 40; ++program)
    {
        RavlundProcessor p;
        p.setCurrentProgram (program);
        seeds.push_back ({ "program-" + juce::String (program).paddedLeft ('0', 2), testsupport::save (p) });
    }

    RavlundProcessor reference;
    for (auto* prm : reference.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (prm);
        for (auto [suffix, normalised] : { std::pair { "min", 0.0f }, std::pair { "max", 1.0f }, std::pair { "mid", 0.5f } })
        {
            RavlundProcessor p;
            p.setCurrentProgram (12);
            testsupport::param (p, ranged->paramID.toRawUTF8()).setValueNotifyingHost (normalised);
            seeds.push_back ({ ranged->paramID + "-" + suffix, testsupport::save (p) });
        }
    }
    return seeds;
}
} // namespace

TEST (StateSeedCorpus, MatchesWhatThePlugInSaves)
{
    const juce::File dir (RAVLUND_SEED_CORPUS_DIR);
    const bool rewrite = juce::SystemStats::getEnvironmentVariable ("RAVLUND_WRITE_SEEDS", {}) == "1";

    for (const auto& seed : currentSeeds())
    {
        const auto file = dir.getChildFile (seed.name + ".bin");
        if (rewrite)
        {
            ASSERT_TRUE (dir.createDirectory());
            ASSERT_TRUE (file.replaceWithData (seed.block.getData(), seed.block.getSize()));
        }

        juce::MemoryBlock stored;
        ASSERT_TRUE (file.loadFileAsData (stored)) << file.getFullPathName() << " (RAVLUND_WRITE_SEEDS=1 writes it)";
        EXPECT_EQ (stored, seed.block) << seed.name;
    }
}
