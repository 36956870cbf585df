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

// Inputs the fuzzer once tripped on stay in the corpus as regression-*.bin;
// each must be refused or restored quickly and leave a valid plug-in.
TEST (StateSeedCorpus, RegressionInputsAreHandled)
{
    const auto files = juce::File (RAVLUND_SEED_CORPUS_DIR).findChildFiles (juce::File::findFiles, false, "regression-*.bin");
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));

        RavlundProcessor p;
        p.setCurrentProgram (9);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        EXPECT_GE (p.getCurrentProgram(), 0) << file.getFileName();
        EXPECT_LE (p.getCurrentProgram(), 39) << file.getFileName();
        for (auto* prm : p.getParameters())
            EXPECT_TRUE (prm->getValue() >= 0.0f && prm->getValue() <= 1.0f) << file.getFileName();

        // The fuzzer's own rule: what it then saves restores to itself byte for byte.
        const auto first = testsupport::save (p);
        RavlundProcessor again;
        again.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
        EXPECT_EQ (testsupport::save (again), first) << file.getFileName();
    }
}

// What each finding does now: the damaged ones are refused whole, the
// well-formed one is restored.
TEST (StateSeedCorpus, RegressionOutcomes)
{
    struct Row
    {
        const char* file;
        int program; // 9 = kept from before
        float lengd;
    };
    const Row rows[] = {
        { "regression-parser-loop.bin", 9, 0.0f },
        { "regression-parser-overread.bin", 9, 0.0f },
        { "regression-parser-hang.bin", 9, 0.0f },   // a declaration broken off by another
        { "regression-parser-hang-2.bin", 9, 0.0f }, // declarations inside a tag
        { "regression-round-trip-drift.bin", 21, 28.00008190734863f },
        { "regression-exponent-overflow.bin", 30, 34.0f }, // "kondens" 0.6e9999976158... is unreadable
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file);
        juce::MemoryBlock block;
        ASSERT_TRUE (juce::File (RAVLUND_SEED_CORPUS_DIR).getChildFile (row.file).loadFileAsData (block));

        RavlundProcessor p;
        p.setCurrentProgram (9);
        const auto before = testsupport::allPlain (p);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        EXPECT_EQ (p.getCurrentProgram(), row.program);
        if (row.program == 9)
            EXPECT_EQ (testsupport::allPlain (p), before);
        else
            EXPECT_NEAR (testsupport::plain (p, "lengd"), row.lengd, 1.0e-5f);
    }
}
