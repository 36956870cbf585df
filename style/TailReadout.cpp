#include "TailReadout.h"

#include <bit>
#include <cstdint>

namespace
{
    float estimateWith (std::unique_ptr<ravlund::TailEstimator>& estimator, const TailReadout::Inputs& in, const std::atomic<bool>* cancel)
    {
        // The buffers are sized for one rate: a new rate is the only time the
        // worker allocates.
        if (estimator == nullptr || std::bit_cast<std::uint32_t> (estimator->sampleRate()) != std::bit_cast<std::uint32_t> (in.sampleRate))
            estimator = std::make_unique<ravlund::TailEstimator> (in.sampleRate);
        return estimator->estimate (in.lengd, in.diameter, in.kondens, in.skarv, in.sirap, cancel);
    }
} // namespace

TailReadout::TailReadout (const Inputs& initial) : wanted (initial), shown (initial)
{
    result = estimateWith (estimator, initial, nullptr);
    worker = std::thread ([this] { run(); });
}

TailReadout::~TailReadout()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    // An estimate under way stops at its next window instead of running on.
    cancel = true;
    wake.notify_all();
    worker.join();
}

float TailReadout::seconds (const Inputs& now)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! (now == wanted))
        {
            wanted = now;
            changedAt = std::chrono::steady_clock::now();
            wake.notify_one();
        }
    }
    return result.load();
}

bool TailReadout::waitUntilSettled (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard (lock);
    return settled.wait_for (guard, timeout, [this] { return wanted == shown && ! busy; });
}

void TailReadout::run()
{
    std::unique_lock<std::mutex> guard (lock);
    while (! quit)
    {
        if (wanted == shown)
        {
            wake.wait (guard);
            continue;
        }
        const auto due = changedAt + kSteady;
        if (std::chrono::steady_clock::now() < due)
        {
            wake.wait_until (guard, due);
            continue;
        }

        const auto in = wanted;
        busy = true;
        guard.unlock();
        const float seconds = estimateWith (estimator, in, &cancel);
        guard.lock();
        busy = false;
        if (quit)
            break;

        result = seconds;
        shown = in;
        settled.notify_all();
    }
}
