#pragma once

// Counts heap allocations, frees and mutex locks made by the current thread
// while a guard is alive. The test binary replaces the global operator
// new/delete and interposes pthread_mutex_lock to do the counting.
namespace testsupport
{

class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();

    int allocations() const;
    int frees() const;
    int locks() const;

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;
};

} // namespace testsupport
