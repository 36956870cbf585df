#pragma once

#include "OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace render
{

// How a rendered file is stored, from its name and --bits: WAV as 32-bit
// float (the default) or 16/24-bit integer; FLAC, which holds integers only,
// as 24-bit (the default) or 16-bit.
struct SampleFormat
{
    bool flac = false;
    int bits = 32;

    bool floating() const { return ! flac && bits == 32; }
    juce::String describe() const;

    // A usage failure for a name that is neither .wav nor .flac, or for
    // 32 bits in FLAC. `what` names the file in the message ("the output").
    static Outcome<SampleFormat> forFile (const juce::File& target, std::optional<int> bits, const juce::String& what);
    static SampleFormat floatWav() { return {}; }
};

// Integers from float samples, rounded to the nearest step after TPDF dither
// of +-1 step (the difference of two uniform values), and clipped to the
// format's range. The noise comes from a fixed seed, so the same render twice
// is the same file.
class Quantiser
{
public:
    explicit Quantiser (int bits);

    std::int32_t next (float sample) noexcept;

private:
    double uniform() noexcept;

    double scale;
    std::int32_t lowest, highest;
    std::uint32_t state = 0x9e3779b9u;
};

// A rendered file written through an OutputFile: the WAV header is our own,
// so that every reader takes it without complaint (a float WAV needs the
// 18-byte fmt chunk and a fact chunk, which JUCE's writer leaves out); FLAC
// goes through JUCE's encoder (the system libFLAC).
class AudioOutput
{
public:
    static Outcome<std::unique_ptr<AudioOutput>> create (const juce::File& target, double sampleRate, int channels, SampleFormat format);

    bool write (const juce::AudioBuffer<float>& block, int n);
    std::optional<Failure> commit();
    juce::String failureMessage() const;

    ~AudioOutput();

private:
    AudioOutput (std::unique_ptr<OutputFile>, int channels, SampleFormat);

    bool writeWavHeader();
    bool writeWav (const juce::AudioBuffer<float>& block, int n);
    bool writeFlac (const juce::AudioBuffer<float>& block, int n);

    std::unique_ptr<OutputFile> file;
    juce::FileOutputStream* stream = nullptr; // owned by `file`, or by the FLAC writer
    std::unique_ptr<juce::AudioFormatWriter> flacWriter;
    int channels;
    SampleFormat format;
    double sampleRate = 0.0;
    Quantiser quantiser;
    juce::int64 frames = 0;
    juce::MemoryBlock bytes;
    juce::HeapBlock<int> integers;
    std::vector<const int*> columns; // into `integers`, for the FLAC writer
    juce::String problem;
};

} // namespace render
