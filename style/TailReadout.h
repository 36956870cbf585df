#pragma once

#include "processor/TailEstimate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The "SVANS" figure, worked out away from the message thread. Running the
// tunnel's loop costs milliseconds (tens at 192 kHz), too much for a paint
// while a host automates the length. The view hands over the current inputs
// on every paint and gets the last finished estimate back at once; a worker
// thread works out a new one when the inputs have held still for a moment.
class TailReadout
{
public:
    struct Inputs
    {
        float lengd = 0.0f, diameter = 0.0f, kondens = 0.0f, skarv = 0.0f, sirap = 0.0f;
        float sampleRate = 48000.0f;

        // Bit for bit, as the engine compares its inputs: a NaN a host sends
        // equals itself here, so it is worked out once like any other value.
        bool operator== (const Inputs&) const noexcept;
    };

    // What the worker has done, for tests; it outlives the readout.
    struct Activity
    {
        std::atomic<int> estimates { 0 };        // run to their end, the constructor's first included
        std::atomic<int> cutShort { 0 };         // stopped at the next window by the close
        std::atomic<bool> estimating { false };
        std::atomic<bool> workerRunning { false };
    };

    // What "held still" is measured against. A test passes a clock that moves
    // only when it says so: the worker sleeps for what is left by that clock,
    // then reads it again, so it never starts before the clock says.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static std::chrono::steady_clock::time_point steadyNow() { return std::chrono::steady_clock::now(); }

    // How long the inputs must hold still before the loop runs again.
    static constexpr std::chrono::milliseconds kSteady { 120 };

    // Works out the first estimate here, so the first paint shows it.
    explicit TailReadout (const Inputs& initial, Clock clock = steadyNow);
    ~TailReadout();

    // Message thread: the inputs as they are now; returns the last finished
    // estimate in seconds. Takes the worker's lock only for a copy.
    float seconds (const Inputs& now);

    // The last finished estimate, in seconds.
    float latest() const noexcept { return result.load(); }

    // For tests: true once the inputs last handed over have been worked out.
    bool waitUntilSettled (std::chrono::milliseconds timeout);
    std::shared_ptr<const Activity> activity() const noexcept { return record; }

private:
    void run();

    const Clock clock;
    std::unique_ptr<ravlund::TailEstimator> estimator; // the worker's, once the first estimate is done
    std::mutex lock;
    std::condition_variable wake, settled;
    Inputs wanted, shown;                                // under lock
    std::chrono::steady_clock::time_point changedAt {}; // under lock
    bool busy = false, quit = false;                    // under lock
    std::atomic<float> result { 0.0f };
    std::atomic<bool> cancel { false };
    std::shared_ptr<Activity> record = std::make_shared<Activity>();
    std::thread worker;

    TailReadout (const TailReadout&) = delete;
    TailReadout& operator= (const TailReadout&) = delete;
};
