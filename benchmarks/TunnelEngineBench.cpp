#include "processor/TunnelEngine.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace
{

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;

// A busy room: long, resonant pipes, ducking and the band delay in play.
ravlund::Params busyRoom (float rost)
{
    ravlund::Params p;
    p.lengd = 47.0f;
    p.diameter = 310.0f;
    p.kondens = 0.3f;
    p.vakuum = 0.6f;
    p.insug = 150.0f;
    p.sirap = 14.0f;
    p.rost = rost;
    p.skarv = 0.6f;
    p.blandning = 0.4f;
    p.niva = -1.0f;
    return p;
}

// Drum-like hits of noise, four a second, the right side partly a sine.
void fillDrumHits (std::vector<float>& left, std::vector<float>& right)
{
    std::uint32_t noise = 12345u;
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float> (noise >> 8) / 8388608.0f - 1.0f;
        const float hit = std::exp (-static_cast<float> (i % 12000) / 1500.0f);
        left[i] = 0.5f * hit * white;
        right[i] = 0.5f * hit * (0.7f * white + 0.3f * std::sin (0.01f * static_cast<float> (i)));
    }
}

enum class Input { drums, justAboveSubnormal };
enum class Flush { on, off };

void processBlocks (benchmark::State& state, float rost, Input input = Input::drums, Flush flush = Flush::on,
                    ravlund::TunnelEngine::CodePath path = ravlund::TunnelEngine::CodePath::automatic)
{
    std::optional<testsupport::FlushDenormals> ftz;
    if (flush == Flush::on)
        ftz.emplace();

    const ravlund::Params p = busyRoom (rost);
    ravlund::TunnelEngine engine;
    engine.codePath = path;
    engine.prepare (kSampleRate, p);

    // One second of input, replayed block by block: drum-like hits, or noise
    // that keeps nearly everything in the room subnormal.
    std::vector<float> sourceL (48000), sourceR (48000);
    if (input == Input::justAboveSubnormal)
        testsupport::fillJustAboveSubnormal (sourceL, sourceR);
    else
        fillDrumHits (sourceL, sourceR);

    std::vector<float> left (kBlock), right (kBlock);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            left[static_cast<std::size_t> (i)] = sourceL[pos];
            right[static_cast<std::size_t> (i)] = sourceR[pos];
            pos = (pos + 1) % sourceL.size();
        }
        engine.process (left.data(), right.data(), kBlock, p);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    const auto frames = static_cast<double> (state.iterations()) * kBlock;
    state.SetItemsProcessed (static_cast<std::int64_t> (frames));
    // Seconds of stereo audio per second of processing time: the real-time factor.
    state.counters["xRealtime"] = benchmark::Counter (frames / kSampleRate, benchmark::Counter::kIsRate);
}

void BM_TunnelSaturated (benchmark::State& state) { processBlocks (state, 0.35f); }
void BM_TunnelClean (benchmark::State& state) { processBlocks (state, 0.0f); }

// The clean room with a tail in the subnormal range: flushed, as the host
// wrapper and the processor do on x86-64 and aarch64, it should cost what
// BM_TunnelClean costs; unflushed shows what the flushing saves here.
void BM_TunnelSubnormalRange (benchmark::State& state) { processBlocks (state, 0.0f, Input::justAboveSubnormal); }
void BM_TunnelSubnormalRangeUnflushed (benchmark::State& state)
{
    processBlocks (state, 0.0f, Input::justAboveSubnormal, Flush::off);
}

// The saturated room on each code path, side by side in one run: what the
// AVX2/FMA build saves where the processor has it.
void BM_TunnelBaselinePath (benchmark::State& state)
{
    processBlocks (state, 0.35f, Input::drums, Flush::on, ravlund::TunnelEngine::CodePath::baseline);
}
void BM_TunnelWidePath (benchmark::State& state)
{
    if (! ravlund::TunnelEngine::wideAvailable())
    {
        state.SkipWithError ("no AVX2 and FMA on this processor");
        return;
    }
    processBlocks (state, 0.35f, Input::drums, Flush::on, ravlund::TunnelEngine::CodePath::wide);
}

} // namespace

BENCHMARK (BM_TunnelSaturated);
BENCHMARK (BM_TunnelClean);
BENCHMARK (BM_TunnelSubnormalRange);
BENCHMARK (BM_TunnelSubnormalRangeUnflushed);
BENCHMARK (BM_TunnelBaselinePath)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_TunnelWidePath)->Repetitions (5)->ReportAggregatesOnly (true);
