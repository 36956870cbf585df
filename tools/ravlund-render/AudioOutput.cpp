/*
 * Writes rendered float blocks to a WAV or FLAC file held by an OutputFile. SampleFormat chooses
 * container and bit depth from the file name and --bits. create either writes a provisional WAV
 * header or hands the stream to JUCE's FLAC writer. write is called once per block, and integer
 * formats pass through one Quantiser whose dither state carries across blocks. commit finishes the
 * stream, rewrites the WAV header with the final frame count and commits the file, so the order is
 * create, any number of writes, then commit.
 */
#include "AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render
{

juce::String SampleFormat::describe() const
{
    // Only a non-FLAC 32-bit format counts as float; for example a FLAC at 24 bits reads "24-bit
    // FLAC".
    return floating() ? "32-bit float WAV" : juce::String (bits) + "-bit " + (flac ? "FLAC" : "WAV");
}

Outcome<SampleFormat> SampleFormat::forFile (const juce::File& target, std::optional<int> bits, const juce::String& what)
{
    SampleFormat f;

    if (target.hasFileExtension ("flac"))
    {
        f.flac = true;
        // A .flac name takes --bits as given, or 24 when it is absent.
        f.bits = bits.value_or (24);
        if (f.bits == 32)
            return usageFailure ("FLAC holds 16 or 24-bit integers; --bits 32 (float) needs a .wav name for " + what);
        return f;
    }

    // Any other extension fails; a .wav name without --bits becomes 32-bit, which floating()
    // treats as float.
    if (! target.hasFileExtension ("wav"))
        return usageFailure (what + " is written as WAV or FLAC; give it a .wav or .flac name, not " + shown (target));

    f.bits = bits.value_or (32);
    return f;
}

//==============================================================================
Quantiser::Quantiser (int bits)
    : scale (std::ldexp (1.0, bits - 1)),
      lowest (static_cast<std::int32_t> (-scale)),
      highest (static_cast<std::int32_t> (scale - 1.0))
{
}

// Maps the 32-bit state onto [0, 1); a xorshift from a nonzero seed never reaches zero.
double Quantiser::uniform() noexcept
{
    // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double> (state) / 4294967296.0;
}

std::int32_t Quantiser::next (float sample) noexcept
{
    // Two uniforms subtracted give triangular noise in (-1, 1) steps, drawn before the finite
    // check.
    const double dither = uniform() - uniform();
    // Silence for a NaN or an infinity: an integer has no such value, and a
    // NaN would not survive the cast below. The dither is drawn all the
    // same, so the samples after it get the noise they always would.
    if (! std::isfinite (sample))
        return 0;
    // At 16 bits the scale is 32768, so 0.5 gives floor(16384.5 + dither), one of 16383 to 16385;
    // 1.0 gives about 32768 and is clipped to 32767.
    const double stepped = std::floor (static_cast<double> (sample) * scale + dither + 0.5);
    // Clamping in double before the cast keeps an out-of-range value from overflowing int32.
    return static_cast<std::int32_t> (std::clamp (stepped, static_cast<double> (lowest), static_cast<double> (highest)));
}

//==============================================================================
namespace
{
    // Little-endian, and the pointer advances past what was written.
    void put16 (char*& p, std::uint32_t v)
    {
        *p++ = static_cast<char> (v & 0xff);
        *p++ = static_cast<char> ((v >> 8) & 0xff);
    }

    void put32 (char*& p, std::uint32_t v)
    {
        put16 (p, v & 0xffff);
        put16 (p, v >> 16);
    }

    // The WAVE format codes for IEEE float and integer PCM.
    constexpr std::uint32_t kFloatTag = 3, kPcmTag = 1;
    // Leaves room below the 32-bit RIFF size for the header bytes.
    constexpr juce::int64 kWavLimit = 0xffffffffLL - 64; // the RIFF sizes are 32-bit
} // namespace

AudioOutput::AudioOutput (std::unique_ptr<OutputFile> f, int numChannels, SampleFormat fmt)
    : file (std::move (f)), channels (numChannels), format (fmt), quantiser (fmt.bits),
      columns (static_cast<std::size_t> (numChannels) + 1, nullptr) // one per channel and the null that ends them
{
}

AudioOutput::~AudioOutput()
{
    // The writer owns the FLAC stream and must flush it before `file` is destroyed.
    flacWriter.reset(); // before the file whose stream it owns
}

Outcome<std::unique_ptr<AudioOutput>> AudioOutput::create (const juce::File& target, double sampleRate, int channels, SampleFormat format)
{
    if (channels < 1)
        return Failure { "cannot write " + shown (target) + " with " + juce::String (channels) + " channels" };

    auto created = OutputFile::create (target);
    if (auto* f = failureOf (created))
        return *f;

    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<AudioOutput> out (new AudioOutput (std::move (std::get<0> (created)), channels, format));
    // The raw pointer stays valid after the FLAC writer takes ownership below.
    out->stream = out->file->stream.get();
    out->sampleRate = sampleRate;

    if (format.flac)
    {
        out->flacWriter.reset (juce::FlacAudioFormat().createWriterFor (out->stream, sampleRate, static_cast<unsigned int> (channels), format.bits, {}, 5));
        if (out->flacWriter == nullptr)
            return Failure { "cannot write " + shown (target) + " as " + format.describe() + " at " + juce::String (sampleRate) + " Hz" };
        // Released only once the writer exists, so on failure `file` still owns and closes the
        // stream.
        out->file->stream.release(); // the writer owns it now
    }
    else if (! out->writeWavHeader())
        return Failure { out->failureMessage() };

    return out;
}

// RIFF, fmt (18 bytes with its extension size for float, 16 for integers),
// fact for float, then data; the sizes are filled in again on commit.
bool AudioOutput::writeWavHeader()
{
    // Called at create with frames at zero and again at commit, rewriting in place from offset 0;
    // both calls produce the same length. Float: RIFF 8, then 50 counted bytes, giving 58 in
    // total; integer: 44.
    const bool floating = format.floating();
    const auto bytesPerSample = static_cast<std::uint32_t> (format.bits / 8);
    const auto frameBytes = bytesPerSample * static_cast<std::uint32_t> (channels);
    const auto dataBytes = static_cast<std::uint32_t> (frames) * frameBytes;
    // An odd data chunk needs a trailing zero byte, counted in the RIFF size but not in the data
    // size; 24-bit mono with 3 frames gives 9 bytes and pad 1.
    const std::uint32_t pad = dataBytes & 1u;

    char header[58];
    char* p = header;
    const auto tag = [&p] (const char* t) { for (int i = 0; i < 4; ++i) *p++ = t[i]; };

    const std::uint32_t fmtBytes = floating ? 18 : 16;
    const std::uint32_t headerBytes = 4 + (8 + fmtBytes) + (floating ? 12 : 0) + 8;

    tag ("RIFF");
    put32 (p, headerBytes + dataBytes + pad);
    tag ("WAVE");
    tag ("fmt ");
    put32 (p, fmtBytes);
    put16 (p, floating ? kFloatTag : kPcmTag);
    put16 (p, static_cast<std::uint32_t> (channels));
    put32 (p, static_cast<std::uint32_t> (sampleRate));
    // Byte rate: 48000 Hz stereo float gives 384000.
    put32 (p, static_cast<std::uint32_t> (sampleRate) * frameBytes);
    put16 (p, frameBytes);
    put16 (p, static_cast<std::uint32_t> (format.bits));
    if (floating)
    {
        put16 (p, 0); // no further extension
        tag ("fact");
        put32 (p, 4);
        put32 (p, static_cast<std::uint32_t> (frames));
    }
    tag ("data");
    put32 (p, dataBytes);

    if (! stream->setPosition (0) || ! stream->write (header, static_cast<std::size_t> (p - header)))
    {
        problem = stream->getStatus().getErrorMessage();
        return false;
    }
    return true;
}

bool AudioOutput::write (const juce::AudioBuffer<float>& block, int n)
{
    return format.flac ? writeFlac (block, n) : writeWav (block, n);
}

bool AudioOutput::writeWav (const juce::AudioBuffer<float>& block, int n)
{
    const auto bytesPerSample = static_cast<std::size_t> (format.bits / 8);
    const auto size = static_cast<std::size_t> (n) * static_cast<std::size_t> (channels) * bytesPerSample;

    // Checked before anything is written, so frames stays unchanged. Stereo 32-bit allows at most
    // 536870903 frames, about 3.1 hours at 48 kHz.
    if ((frames + n) * channels * static_cast<juce::int64> (bytesPerSample) > kWavLimit)
    {
        problem = "longer than a WAV file can hold (4 GiB); give a .flac name or fewer --bits";
        return false;
    }

    // Only grows, so the buffer is reused across blocks.
    bytes.ensureSize (size);
    auto* p = static_cast<char*> (bytes.getData());

    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const float x = block.getSample (c, i);
            if (format.floating())
            {
                std::uint32_t bits;
                // The float's bit pattern is stored unchanged, least significant byte first.
                std::memcpy (&bits, &x, sizeof bits);
                put32 (p, bits);
            }
            else
            {
                // The low bytes of the two's complement value; -1 at 24 bits writes FF FF FF.
                const auto v = static_cast<std::uint32_t> (quantiser.next (x));
                for (std::size_t b = 0; b < bytesPerSample; ++b)
                    *p++ = static_cast<char> ((v >> (8 * b)) & 0xff);
            }
        }

    // Counted before the stream is checked, so the header at commit covers what was attempted.
    frames += n;
    if (! stream->write (bytes.getData(), size) || stream->getStatus().failed())
    {
        problem = stream->getStatus().getErrorMessage();
        return false;
    }
    return true;
}

// JUCE's FLAC writer takes integers at the top of 32 bits.
bool AudioOutput::writeFlac (const juce::AudioBuffer<float>& block, int n)
{
    // Planar layout: channel c starts at c * n, reallocated for each block.
    integers.realloc (static_cast<std::size_t> (n) * static_cast<std::size_t> (channels));
    // At 24 bits the shift is 8, so 0x123456 is passed as 0x12345600.
    const int shift = 32 - format.bits;

    for (int c = 0; c < channels; ++c)
        columns[static_cast<std::size_t> (c)] = integers + c * n;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            integers[c * n + i] = static_cast<int> (static_cast<std::uint32_t> (quantiser.next (block.getSample (c, i))) << shift);

    frames += n;
    if (! flacWriter->write (columns.data(), n))
    {
        problem = "the FLAC encoder stopped";
        return false;
    }
    return true;
}

std::optional<Failure> AudioOutput::commit()
{
    if (format.flac)
    {
        // Clearing `stream` makes failureMessage stop asking it for a status.
        flacWriter.reset(); // finishes the stream and closes the file
        stream = nullptr;
    }
    else
    {
        // The same pad rule as the header, applied after the last sample.
        const auto dataBytes = frames * channels * (format.bits / 8);
        if ((dataBytes & 1) != 0)
            stream->writeByte (0);
        if (! writeWavHeader())
            return Failure { failureMessage() };
        stream->flush();
        if (stream->getStatus().failed())
            return Failure { failureMessage() };
    }

    return file->commit();
}

juce::String AudioOutput::failureMessage() const
{
    // An explicit problem comes first, then the stream's status, else the message has no reason.
    const auto why = problem.isNotEmpty() ? problem : stream != nullptr ? stream->getStatus().getErrorMessage() : juce::String();
    return "could not write " + shown (file->target) + (why.isEmpty() ? juce::String() : ": " + why);
}

} // namespace render
