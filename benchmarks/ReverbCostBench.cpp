#include "processor/RavlundProcessor.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

// What one RAVLUND instance costs next to juce::dsp::Reverb, in one process
// and on one signal: ns per stereo frame at 48 kHz for every program at
// 512-sample blocks, a few programs at 32- and 1-sample blocks, and an idle
// instance. After the runs a table gives each figure as a ratio to the
// reference at the same block size (CPU time, median of the repetitions).

namespace
{

constexpr double kSampleRate = 48000.0;
constexpr int kSignalSeconds = 4;
constexpr int kRepetitions = 5;

// The engine tests' signal: seeded noise at -18 dBFS RMS with a click every 250 ms.
struct TestSignal
{
    std::vector<float> left, right;

    TestSignal()
        : left (static_cast<std::size_t> (kSampleRate) * kSignalSeconds),
          right (left.size())
    {
        testsupport::fillNoiseWithClicks (left, right, kSampleRate);
    }
};

const TestSignal& testSignal()
{
    static const TestSignal signal;
    return signal;
}

// Copies the next block of the test signal into the buffer, looping.
struct Feeder
{
    std::size_t pos = 0;

    void fill (juce::AudioBuffer<float>& buffer)
    {
        const auto& s = testSignal();
        const int n = buffer.getNumSamples();
        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            l[i] = s.left[pos];
            r[i] = s.right[pos];
            pos = (pos + 1) % s.left.size();
        }
    }
};

void setFrames (benchmark::State& state, int block)
{
    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations()) * block);
    state.counters["block"] = static_cast<double> (block);
}

void reference (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));

    juce::dsp::Reverb reverb;
    reverb.prepare ({ kSampleRate, static_cast<juce::uint32> (block), 2 });
    juce::dsp::Reverb::Parameters p;   // the defaults: room 0.5, damping 0.5, dry 0.4, width 1
    p.wetLevel = 0.33f;
    reverb.setParameters (p);

    juce::AudioBuffer<float> buffer (2, block);
    Feeder feeder;
    const juce::ScopedNoDenormals noDenormals;   // as a host does around every block
    for (auto _ : state)
    {
        feeder.fill (buffer);
        juce::dsp::AudioBlock<float> audio (buffer);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::ClobberMemory();
    }
    setFrames (state, block);
}

struct Instance
{
    RavlundProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    Instance (int program, int block, bool rostOff) : buffer (2, block)
    {
        processor.setCurrentProgram (program);
        if (rostOff)
        {
            auto* rost = processor.apvts.getParameter ("rost");
            rost->setValueNotifyingHost (rost->convertTo0to1 (0.0f));
        }
        processor.setPlayConfigDetails (2, 2, kSampleRate, block);
        processor.prepareToPlay (kSampleRate, block);
    }
};

void ravlundActive (benchmark::State& state, int program, bool rostOff)
{
    const int block = static_cast<int> (state.range (0));
    Instance instance (program, block, rostOff);
    Feeder feeder;

    // A second of signal first, so the rooms are full when timing starts.
    for (int done = 0; done < static_cast<int> (kSampleRate); done += block)
    {
        feeder.fill (instance.buffer);
        instance.processor.processBlock (instance.buffer, instance.midi);
    }

    for (auto _ : state)
    {
        feeder.fill (instance.buffer);
        instance.processor.processBlock (instance.buffer, instance.midi);
        benchmark::ClobberMemory();
    }
    setFrames (state, block);
}

// After a second of signal the input goes silent for longer than any tail;
// then only silence is timed. The instance must be resting by then, and its
// output exact silence.
void ravlundIdle (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    Instance instance (0, block, false);
    Feeder feeder;

    for (int done = 0; done < static_cast<int> (kSampleRate); done += block)
    {
        feeder.fill (instance.buffer);
        instance.processor.processBlock (instance.buffer, instance.midi);
    }
    for (int done = 0; done < 8 * static_cast<int> (kSampleRate); done += block)
    {
        instance.buffer.clear();
        instance.processor.processBlock (instance.buffer, instance.midi);
    }

    const auto outputSilent = [&instance]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < instance.buffer.getNumSamples(); ++i)
                if (std::abs (instance.buffer.getSample (ch, i)) > 0.0f)
                    return false;
        return true;
    };

    // Timed either way; the table says whether the instance was really idle.
    bool idle = instance.processor.isResting() && outputSilent();
    for (auto _ : state)
    {
        instance.buffer.clear();
        instance.processor.processBlock (instance.buffer, instance.midi);
        benchmark::ClobberMemory();
    }
    idle = idle && instance.processor.isResting() && outputSilent();

    setFrames (state, block);
    state.counters["idle"] = idle ? 1.0 : 0.0;
}

std::string programName (int program, bool rostOff)
{
    char name[48];
    std::snprintf (name, sizeof (name), "ravlund/program:%02d%s", program, rostOff ? "/rost:0" : "");
    return name;
}

void registerAll()
{
    const auto configure = [] (benchmark::internal::Benchmark* b)
    {
        b->Unit (benchmark::kNanosecond)->Repetitions (kRepetitions)->ReportAggregatesOnly (true)->MinTime (0.1);
    };

    for (int block : { 512, 32, 1 })
        configure (benchmark::RegisterBenchmark ("reference/juce::dsp::Reverb", reference)->Arg (block));

    for (int program = 0; program < 40; ++program)
        configure (benchmark::RegisterBenchmark (programName (program, false).c_str(),
                                                 [program] (benchmark::State& s) { ravlundActive (s, program, false); })
                       ->Arg (512));

    for (int block : { 32, 1 })
        for (auto [program, rostOff] : { std::pair { 0, false }, std::pair { 12, false }, std::pair { 0, true } })
            configure (benchmark::RegisterBenchmark (programName (program, rostOff).c_str(),
                                                     [program, rostOff] (benchmark::State& s) { ravlundActive (s, program, rostOff); })
                           ->Arg (block));

    configure (benchmark::RegisterBenchmark ("ravlund/program:00/idle", ravlundIdle)->Arg (512));
}

// Keeps the median CPU time per frame of every run while printing as usual.
class CostReporter : public benchmark::ConsoleReporter
{
public:
    struct Figure
    {
        std::string name;
        int block;
        double nsPerFrame;
        bool idle;
    };

    std::vector<Figure> figures;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const auto block = run.counters.find ("block");
            if (block == run.counters.end())
                continue;
            const double nsPerIteration = run.GetAdjustedCPUTime();   // in the run's unit: ns
            const auto idle = run.counters.find ("idle");
            figures.push_back ({ run.run_name.function_name, static_cast<int> (block->second.value),
                                 nsPerIteration / block->second.value, idle != run.counters.end() && idle->second.value > 0.5 });
        }
    }
};

std::string environmentOr (const char* name, const char* otherwise)
{
    const char* value = std::getenv (name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

// The machine is shared: its load beside the figures says how far to trust them.
std::string loadAverage()
{
    double one = 0.0, five = 0.0, fifteen = 0.0;
    std::FILE* f = std::fopen ("/proc/loadavg", "r");
    const bool read = f != nullptr && std::fscanf (f, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    if (f != nullptr)
        std::fclose (f);
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f %.2f %.2f", one, five, fifteen);
    return read ? text : "unknown";
}

// Which machine, when and which code: `make bench` names the machine as
// lscpu does and the commit; the date and load are read here, at the end.
std::string runDescription()
{
    char date[32] = "unknown";
    const std::time_t now = std::time (nullptr);
    if (const std::tm* utc = std::gmtime (&now))
        std::strftime (date, sizeof (date), "%Y-%m-%d %H:%M UTC", utc);
    return "Measured " + std::string (date) + " on " + environmentOr ("RAVLUND_BENCH_MACHINE", "an unnamed machine") + " ("
         + std::to_string (std::thread::hardware_concurrency()) + " CPUs, load average " + loadAverage() + " at the end), commit "
         + environmentOr ("RAVLUND_BENCH_COMMIT", "unknown") + ", GCC " + __VERSION__ + ", Release";
}

void printSummary (const std::vector<CostReporter::Figure>& figures)
{
    std::map<int, double> referenceCost;
    double activeProgram0 = 0.0;
    for (const auto& f : figures)
    {
        if (f.name.rfind ("reference/", 0) == 0)
            referenceCost[f.block] = f.nsPerFrame;
        if (f.name == "ravlund/program:00" && f.block == 512)
            activeProgram0 = f.nsPerFrame;
    }

    std::printf ("\nCost per stereo frame at 48 kHz (CPU time, median of %d), ratio to juce::dsp::Reverb at the same block size\n\n",
                 kRepetitions);
    std::printf ("%s\n\n", runDescription().c_str());
    std::printf ("| case | block | ns/frame | ratio |\n|---|---|---|---|\n");
    double worst512 = 0.0;
    for (const auto& f : figures)
    {
        const auto ref = referenceCost.find (f.block);
        const double ratio = ref != referenceCost.end() && ref->second > 0.0 ? f.nsPerFrame / ref->second : 0.0;
        if (f.name.find ("idle") != std::string::npos)
        {
            std::printf ("| %s%s | %d | %.2f | %.3f (%.4f of the active instance) |\n", f.name.c_str(),
                         f.idle ? "" : " (NOT idle after 8 s of silence)", f.block, f.nsPerFrame, ratio,
                         activeProgram0 > 0.0 ? f.nsPerFrame / activeProgram0 : 0.0);
            continue;
        }
        std::printf ("| %s | %d | %.1f | %.2f |\n", f.name.c_str(), f.block, f.nsPerFrame, ratio);
        if (f.block == 512 && f.name.rfind ("ravlund/", 0) == 0)
            worst512 = std::max (worst512, ratio);
    }
    std::printf ("\nWorst program at 512-sample blocks: %.2fx the reference\n", worst512);
    std::fflush (stdout);
}

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // Lives until the end of main: JUCE must not be shut down by a static's destructor.
    const juce::ScopedJuceInitialiser_GUI juceRunning;
    registerAll();

    CostReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter.figures);
    benchmark::Shutdown();
    return 0;
}
