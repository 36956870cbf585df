/*
 * Keeps the tail estimate off the message thread. The message thread calls seconds with the
 * current inputs, which records them under the lock and returns the last published figure. The
 * worker thread waits until the inputs differ from those last shown and have not changed for
 * kSteady, then runs the estimate without holding the lock and publishes the result. The
 * destructor raises quit and cancel together, so a running estimate stops early and is never
 * published.
 */
#include "TailReadout.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace
{
    // Comparing bit patterns makes NaN equal to itself and tells 0.0 and -0.0 apart.
    std::uint32_t bitsOf (float x) noexcept { return std::bit_cast<std::uint32_t> (x); }

    float estimateWith (std::unique_ptr<ravlund::TailEstimator>& estimator, const TailReadout::Inputs& in, const std::atomic<bool>* cancel,
                        bool* cutShort)
    {
        // The buffers are sized for one rate: a new rate is the only time the
        // worker allocates.
        const float rate = ravlund::TailEstimator::usableRate (in.sampleRate);
        if (estimator == nullptr || bitsOf (estimator->sampleRate()) != bitsOf (rate))
            estimator = std::make_unique<ravlund::TailEstimator> (rate);
        return estimator->estimate (in.lengd, in.diameter, in.kondens, in.skarv, in.sirap, cancel, cutShort);
    }
} // namespace

bool TailReadout::Inputs::operator== (const Inputs& other) const noexcept
{
    return bitsOf (lengd) == bitsOf (other.lengd) && bitsOf (diameter) == bitsOf (other.diameter) && bitsOf (kondens) == bitsOf (other.kondens)
        && bitsOf (skarv) == bitsOf (other.skarv) && bitsOf (sirap) == bitsOf (other.sirap) && bitsOf (sampleRate) == bitsOf (other.sampleRate);
}

TailReadout::TailReadout (const Inputs& initial, Clock c) : clock (std::move (c)), wanted (initial), shown (initial)
{
    // Computed on the constructing thread before the worker exists, so neither the estimator nor
    // the result needs the lock yet.
    result = estimateWith (estimator, initial, nullptr, nullptr);
    ++record->estimates;
    record->workerRunning = true;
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
        // Only a real change moves changedAt, so painting the same inputs again does not push the
        // next estimate further off, while each new value restarts the kSteady wait.
        if (! (now == wanted))
        {
            wanted = now;
            changedAt = clock();
            wake.notify_one();
        }
    }
    return result.load();
}

bool TailReadout::waitUntilSettled (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard (lock);
    // busy keeps this from reporting settled while an estimate is still running.
    return settled.wait_for (guard, timeout, [this] { return wanted == shown && ! busy; });
}

void TailReadout::run()
{
    std::unique_lock<std::mutex> guard (lock);
    while (! quit)
    {
        if (wanted == shown)
        {
            // Each wake goes back to the loop test, so spurious wake-ups and quit are both handled
            // there.
            wake.wait (guard);
            continue;
        }
        const auto due = changedAt + kSteady, now = clock();
        if (now < due)
        {
            wake.wait_for (guard, due - now);
            continue;
        }

        const auto in = wanted;
        // The lock is released for the estimate so that seconds never waits on it; if the inputs
        // change meanwhile, the loop runs again once they hold still.
        busy = true;
        record->estimating = true;
        guard.unlock();
        bool cutShort = false;
        const float seconds = estimateWith (estimator, in, &cancel, &cutShort);
        guard.lock();
        busy = false;
        record->estimating = false;
        ++(cutShort ? record->cutShort : record->estimates);
        // On quit the finished or cut-short figure is dropped rather than published.
        if (quit)
            break;

        result = seconds;
        shown = in;
        settled.notify_all();
    }
    record->workerRunning = false;
}
