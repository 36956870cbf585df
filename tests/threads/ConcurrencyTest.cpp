// Everything that may run at once in a host, at once: the audio thread
// processing, a host thread changing programs and saving and restoring state,
// and the message thread opening and closing the editor, ticking its timer,
// rolling the randomiser and switching the language, and closing the editor
// while its tail readout is being worked out (and, in
// style/TailReadoutWorkerTest, closing it mid-estimate). Built with
// ThreadSanitizer; any data race is a report and a failure.

#include "editor/RavlundEditor.h"
#include "sprak/SprakHelpers.h"
#include "support/MessagePump.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (Concurrency, AudioHostAndEditorAtOnce)
{
    testsupport::ScopedLanguage languageFlags { false, false };
    testsupport::ScopedEnvironment environment;
    auto home = juce::File::createTempFile ("ravlund-home");
    ASSERT_TRUE (home.createDirectory());
    environment.set ("HOME", home.getFullPathName());

    RavlundProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random rng (1);
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.5f * (rng.nextFloat() - 0.5f));
            processor.processBlock (buffer, midi);
            std::this_thread::yield();
        }
    });

    std::thread host ([&]
    {
        juce::Random rng (2);
        while (running)
        {
            processor.setCurrentProgram (rng.nextInt (40));
            const auto saved = testsupport::save (processor);
            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        auto editor = std::make_unique<RavlundEditor> (processor);
        for (int tick = 0; tick < 5; ++tick)
        {
            editor->getPanel()->timerCallback();
            editor->getPanel()->rollAll();
            editor->getPanel()->nudge();
            editor->getPanel()->rollSection (ravlund::randomiser::Section::tryck);
            testsupport::pumpMessages (5);
        }
        if (round % 3 == 0)
        {
            editor->getLanguageButton().onClick();
            testsupport::pumpMessages (10);
        }
        juce::Image image (juce::Image::ARGB, 1000, 640, true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);

        // The paint handed the readout its inputs; it starts on them once
        // they have held still. Close at a different point of that run each
        // round (early, midway, after).
        std::this_thread::sleep_for (TailReadout::kSteady + std::chrono::milliseconds (round * 3));
        editor.reset();
        testsupport::pumpMessages (5);
    }

    running = false;
    audio.join();
    host.join();
    home.deleteRecursively();
    SUCCEED();
}
