/*
 * Writes a 32-bit float WAV into an OutputFile's stream, and commits the file only after the
 * header and data are written. create hands the stream to the JUCE writer, which then owns it. The
 * class keeps only a borrowed pointer to the stream for status checks. Call write for each block,
 * then call commit last.
 */
#pragma once

#include "OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{

// A 32-bit float WAV through an OutputFile.
class WavOutput
{
public:
    static Outcome<std::unique_ptr<WavOutput>> create (const juce::File& target, double sampleRate, int channels)
    {
        auto file = OutputFile::create (target);
        if (auto* f = failureOf (file))
            return *f;

        std::unique_ptr<WavOutput> out (new WavOutput());
        out->file = std::move (std::get<0> (file));
        out->stream = out->file->stream.get();
        out->writer.reset (juce::WavAudioFormat().createWriterFor (out->stream, sampleRate, static_cast<unsigned int> (channels), 32, {}, 0));

        if (out->writer == nullptr)
            return Failure { "cannot write " + shown (target) + " as a WAV file at " + juce::String (sampleRate) + " Hz" };

        // The stream is released only after the writer exists, so if create fails, the OutputFile
        // still holds the stream.
        out->file->stream.release(); // the writer owns it now
        return out;
    }

    bool write (const juce::AudioBuffer<float>& block, int n)
    {
        // Both the writer's result and the stream status are checked, because a failed file write
        // may show only on the stream.
        return writer->writeFromAudioSampleBuffer (block, 0, n) && stream->getStatus().wasOk();
    }

    std::optional<Failure> commit()
    {
        const bool headerWritten = writer->flush();
        stream->flush();
        // The status is read before writer.reset(), because the reset deletes the stream this
        // pointer refers to.
        const auto status = stream->getStatus();
        writer.reset();

        if (! headerWritten || status.failed())
            return Failure { "could not write " + shown (file->target) + ": " + status.getErrorMessage() };

        return file->commit();
    }

    juce::String failureMessage() const
    {
        // The message comes from the stream, so it is valid only before commit() destroys the
        // writer and its stream.
        return "could not write " + shown (file->target) + ": " + stream->getStatus().getErrorMessage();
    }

private:
    WavOutput() = default;

    std::unique_ptr<OutputFile> file;
    juce::FileOutputStream* stream = nullptr; // owned by the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

} // namespace render
