#include "processor/RavlundProcessor.h"
#include "support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
 #include <pthread.h>
 #include <sched.h>
#endif

// What one RAVLUND instance costs next to juce::dsp::Reverb, in one process
// and on one signal: ns per stereo frame at 48 kHz for every program at
// 512-sample blocks, a few programs at 32- and 1-sample blocks, and an idle
// instance.
//
// The machine is shared and its speed wanders by tens of percent over
// minutes, so one case timed after another would compare two different
// machines. Instead every case is timed in many passes, round-robin, and in
// each pass right beside a run of the reference at the same block size (in
// alternating order). Each pass gives one ratio; the table shows the median
// ratio over the passes and the lowest and highest, so a slow stretch shows
// as spread, not as a result.
//
// Usage: ravlund_reverb_cost [--passes N] [--filter TEXT] [--neighbour]
//   --filter keeps the cases whose name contains TEXT (the reference rows stay);
//   --neighbour adds cases timed beside a busy thread on the other processor.

namespace
{

constexpr double kSampleRate = 48000.0;
constexpr int kSignalSeconds = 4;
constexpr int kFramesPerRun = 24576;   // about half a second of audio per timed run
constexpr int kDefaultPasses = 31;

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

// Copies the next block of the test signal into the buffer, looping. It is
// timed with both reverbs, so it copies in runs: a division per sample
// would add the same few ns to both sides of every ratio.
struct Feeder
{
    std::size_t pos = 0;

    void fill (juce::AudioBuffer<float>& buffer)
    {
        const auto& s = testSignal();
        const auto n = static_cast<std::size_t> (buffer.getNumSamples());
        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);
        for (std::size_t done = 0; done < n;)
        {
            const std::size_t run = std::min (n - done, s.left.size() - pos);
            std::copy_n (s.left.data() + pos, run, l + done);
            std::copy_n (s.right.data() + pos, run, r + done);
            done += run;
            pos = (pos + run) % s.left.size();
        }
    }
};

// Something that processes audio one block at a time.
struct Subject
{
    explicit Subject (int blockSize) : block (blockSize), buffer (2, blockSize) {}
    virtual ~Subject() = default;
    virtual void processOneBlock() = 0;

    const int block;
    juce::AudioBuffer<float> buffer;
    Feeder feeder;
};

struct Reference final : Subject
{
    juce::dsp::Reverb reverb;

    explicit Reference (int blockSize) : Subject (blockSize)
    {
        reverb.prepare ({ kSampleRate, static_cast<juce::uint32> (blockSize), 2 });
        juce::dsp::Reverb::Parameters p;   // the defaults: room 0.5, damping 0.5, dry 0.4, width 1
        p.wetLevel = 0.33f;
        reverb.setParameters (p);
    }

    void processOneBlock() override
    {
        feeder.fill (buffer);
        juce::dsp::AudioBlock<float> audio (buffer);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }
};

struct Ravlund final : Subject
{
    RavlundProcessor processor;
    juce::MidiBuffer midi;
    bool silentInput = false;

    Ravlund (int program, int blockSize, bool rostOff) : Subject (blockSize)
    {
        processor.setCurrentProgram (program);
        if (rostOff)
        {
            auto* rost = processor.apvts.getParameter ("rost");
            rost->setValueNotifyingHost (rost->convertTo0to1 (0.0f));
        }
        processor.setPlayConfigDetails (2, 2, kSampleRate, blockSize);
        processor.prepareToPlay (kSampleRate, blockSize);
    }

    void processOneBlock() override
    {
        if (silentInput)
            buffer.clear();
        else
            feeder.fill (buffer);
        processor.processBlock (buffer, midi);
    }

    void processSeconds (double seconds)
    {
        for (int done = 0; done < static_cast<int> (seconds * kSampleRate); done += block)
            processOneBlock();
    }

    bool outputSilent() const
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (std::abs (buffer.getSample (ch, i)) > 0.0f)
                    return false;
        return true;
    }
};

// CPU time of this thread: time the scheduler gave to others is not counted.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

// ns per frame over one timed run.
double timeRun (Subject& subject)
{
    const int blocks = std::max (kFramesPerRun / subject.block, 1);
    const juce::ScopedNoDenormals noDenormals;   // as a host does around every block
    const double start = threadSeconds();
    for (int b = 0; b < blocks; ++b)
        subject.processOneBlock();
    const double end = threadSeconds();
    return (end - start) * 1.0e9 / (static_cast<double> (blocks) * subject.block);
}

// ---------------------------------------------------------------------------
// A busy neighbour: a thread on the other processor doing either vector
// arithmetic (long chains of 8-wide multiply-adds, the kind of work another
// plug-in's filters do) or memory work (streaming through 64 MB).

enum class Neighbour
{
    none,
    vector,
    memory
};

const char* neighbourName (Neighbour n)
{
    return n == Neighbour::vector ? "beside vector work" : n == Neighbour::memory ? "beside memory work" : "";
}

#if defined(__linux__)
bool pinTo (int cpu)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (static_cast<std::size_t> (cpu), &set);
    return pthread_setaffinity_np (pthread_self(), sizeof (set), &set) == 0;
}
#else
bool pinTo (int) { return false; }
#endif

// Eight independent chains of multiply-adds, 8 wide where the processor
// has AVX2 and FMA: the vector units stay full, nothing leaves the registers.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2,fma")))
#endif
void vectorWork (float (&acc)[64])
{
    for (int rep = 0; rep < 4096; ++rep)
        for (float& x : acc)
            x = x * 0.999f + 0.0005f;
}

// One thread for the whole run, pinned to processor 1; it works while its
// kind is set and naps otherwise.
class BusyNeighbour
{
public:
    BusyNeighbour() : worker ([this] { run(); }) {}

    ~BusyNeighbour()
    {
        stop.store (true);
        worker.join();
    }

    void set (Neighbour n) { kind.store (n); }

    static double sink;

private:
    void run()
    {
        pinTo (1);
        std::vector<float> big (16u << 20, 1.0f);   // 64 MB, far beyond every cache

        float acc[64] {};
        float total = 0.0f;
        std::size_t at = 0;

        while (! stop.load (std::memory_order_relaxed))
        {
            switch (kind.load (std::memory_order_relaxed))
            {
                case Neighbour::vector:
                    vectorWork (acc);
                    break;
                case Neighbour::memory:
                    for (int line = 0; line < 16384; ++line, at = (at + 16) % big.size())   // one float per cache line
                    {
                        total += big[at];
                        big[at] = total * 1.0e-9f;
                    }
                    break;
                case Neighbour::none:
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                    break;
            }
        }
        sink = total + acc[0];
    }

    std::atomic<Neighbour> kind { Neighbour::none };
    std::atomic<bool> stop { false };
    std::thread worker;
};

double BusyNeighbour::sink = 0.0;

// ---------------------------------------------------------------------------

struct Case
{
    std::string name;
    int block;
    Neighbour neighbour = Neighbour::none;
    std::unique_ptr<Ravlund> subject;
    bool idle = false;   // the idle case: true if the instance was resting with silent output throughout

    std::vector<double> ns, ratios;
};

std::string programName (int program, bool rostOff)
{
    char name[48];
    std::snprintf (name, sizeof (name), "ravlund/program:%02d%s", program, rostOff ? "/rost:0" : "");
    return name;
}

std::vector<Case> makeCases (const std::string& filter, bool withNeighbour)
{
    std::vector<Case> cases;
    const auto add = [&] (std::string name, int block, auto make, Neighbour n = Neighbour::none)
    {
        if (n != Neighbour::none)
            name += std::string (" ") + neighbourName (n);
        if (! filter.empty() && name.find (filter) == std::string::npos)
            return;
        cases.push_back ({ name, block, n, make(), false, {}, {} });
    };
    const auto active = [] (int program, int block, bool rostOff)
    {
        return [=]
        {
            auto r = std::make_unique<Ravlund> (program, block, rostOff);
            r->processSeconds (1.0);   // a second of signal first, so the room is full when timing starts
            return r;
        };
    };

    for (int program = 0; program < 40; ++program)
        add (programName (program, false), 512, active (program, 512, false));

    for (int block : { 32, 1 })
        for (auto [program, rostOff] : { std::pair { 0, false }, std::pair { 12, false }, std::pair { 0, true } })
            add (programName (program, rostOff), block, active (program, block, rostOff));

    // After a second of signal the input goes silent for longer than any
    // tail; then only silence is timed. The instance must be resting by
    // then, and its output exact silence.
    add ("ravlund/program:00/idle", 512,
         []
         {
             auto r = std::make_unique<Ravlund> (0, 512, false);
             r->processSeconds (1.0);
             r->silentInput = true;
             r->processSeconds (8.0);
             return r;
         });

    if (withNeighbour)
        for (auto n : { Neighbour::vector, Neighbour::memory })
            for (int program : { 0, 22 })
                add (programName (program, false), 512, active (program, 512, false), n);

    for (auto& c : cases)
        if (c.name.find ("/idle") != std::string::npos)
            c.idle = c.subject->processor.isResting() && c.subject->outputSilent();
    return cases;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 == 1 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
}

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

void printTable (const std::vector<Case>& cases, const std::map<int, std::vector<double>>& referenceNs, int passes)
{
    std::printf ("\nCost per stereo frame at 48 kHz (CPU time), ratio to juce::dsp::Reverb at the same block size, timed beside it\n"
                 "in each of %d round-robin passes: median ns/frame and median ratio, with the lowest and highest ratio\n\n",
                 passes);
    std::printf ("%s\n\n", runDescription().c_str());
    std::printf ("| case | block | ns/frame | ratio | lowest | highest |\n|---|---|---|---|---|---|\n");
    for (auto it = referenceNs.rbegin(); it != referenceNs.rend(); ++it)   // 512, 32, 1
        if (! it->second.empty())
            std::printf ("| reference/juce::dsp::Reverb | %d | %.1f | 1.00 | | |\n", it->first, median (it->second));

    double activeProgram0 = 0.0;
    for (const auto& c : cases)
        if (c.name == "ravlund/program:00" && c.block == 512)
            activeProgram0 = median (c.ns);

    double worst512 = 0.0, worst32 = 0.0;
    for (const auto& c : cases)
    {
        const double ratio = median (c.ratios);
        const auto [lo, hi] = std::minmax_element (c.ratios.begin(), c.ratios.end());
        if (c.name.find ("/idle") != std::string::npos)
        {
            std::printf ("| %s%s | %d | %.2f | %.3f | %.3f | %.3f |\n", c.name.c_str(), c.idle ? "" : " (NOT idle after 8 s of silence)",
                         c.block, median (c.ns), ratio, *lo, *hi);
            if (activeProgram0 > 0.0)
                std::printf ("|   (%.4f of the active instance) | | | | | |\n", median (c.ns) / activeProgram0);
            continue;
        }
        std::printf ("| %s | %d | %.1f | %.2f | %.2f | %.2f |\n", c.name.c_str(), c.block, median (c.ns), ratio, *lo, *hi);
        if (c.neighbour == Neighbour::none && c.block == 512)
            worst512 = std::max (worst512, ratio);
        if (c.neighbour == Neighbour::none && c.block == 32)
            worst32 = std::max (worst32, ratio);
    }
    std::printf ("\nWorst program at 512-sample blocks: %.2fx the reference (median ratio)\n", worst512);
    if (worst32 > 0.0)
        std::printf ("Worst case at 32-sample blocks: %.2fx the reference (median ratio)\n", worst32);
    std::fflush (stdout);
}

} // namespace

int main (int argc, char** argv)
{
    int passes = kDefaultPasses;
    std::string filter;
    bool withNeighbour = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--passes") == 0 && i + 1 < argc)
            passes = std::max (std::atoi (argv[++i]), 1);
        else if (std::strcmp (argv[i], "--filter") == 0 && i + 1 < argc)
            filter = argv[++i];
        else if (std::strcmp (argv[i], "--neighbour") == 0)
            withNeighbour = true;
        else
        {
            std::fprintf (stderr, "usage: %s [--passes N] [--filter TEXT] [--neighbour]\n", argv[0]);
            return 1;
        }
    }

    // Lives until the end of main: JUCE must not be shut down by a static's destructor.
    const juce::ScopedJuceInitialiser_GUI juceRunning;

    // With a neighbour on processor 1, the timing runs on processor 0.
    if (withNeighbour && ! pinTo (0))
        std::fprintf (stderr, "could not pin to processor 0; the neighbour cases may share a processor\n");

    std::vector<Case> cases = makeCases (filter, withNeighbour);
    std::map<int, std::unique_ptr<Reference>> references;
    std::map<int, std::vector<double>> referenceNs;
    for (const auto& c : cases)
        if (references.find (c.block) == references.end())
            references[c.block] = std::make_unique<Reference> (c.block);

    std::unique_ptr<BusyNeighbour> neighbour;
    if (withNeighbour)
        neighbour = std::make_unique<BusyNeighbour>();

    std::fprintf (stderr, "%zu cases, %d passes\n", cases.size(), passes);
    for (int pass = 0; pass < passes; ++pass)
    {
        for (auto& c : cases)
        {
            auto& reference = *references[c.block];
            if (neighbour)
                neighbour->set (c.neighbour);
            double ours = 0.0, theirs = 0.0;
            if (pass % 2 == 0)
            {
                ours = timeRun (*c.subject);
                theirs = timeRun (reference);
            }
            else
            {
                theirs = timeRun (reference);
                ours = timeRun (*c.subject);
            }
            c.ns.push_back (ours);
            c.ratios.push_back (ours / theirs);
            if (c.neighbour == Neighbour::none)
                referenceNs[c.block].push_back (theirs);
        }
        if (neighbour)
            neighbour->set (Neighbour::none);
        std::fprintf (stderr, "\rpass %d of %d", pass + 1, passes);
    }
    std::fprintf (stderr, "\n");

    for (auto& c : cases)
        if (c.name.find ("/idle") != std::string::npos)
            c.idle = c.idle && c.subject->processor.isResting() && c.subject->outputSilent();

    printTable (cases, referenceNs, passes);
    return 0;
}
