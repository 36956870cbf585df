/*
 * Replaces every global operator new and delete form and interposes pthread_mutex_lock, so that
 * each one bumps a per-thread counter, but only while that thread's watching flag is set. A
 * RealtimeGuard resets the counters and raises the flag when built, and lowers it when destroyed;
 * its accessors read the counters. Because the counters are thread_local, work on other threads is
 * never counted.
 */
#include "RealtimeGuard.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
    thread_local bool watching = false;
    thread_local int allocationCount = 0;
    thread_local int freeCount = 0;
    thread_local int lockCount = 0;

    void* allocate (std::size_t size)
    {
        if (watching)
            ++allocationCount;
        // A zero-size request still gets a distinct non-null block, as operator new must give.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (watching)
            ++allocationCount;
        const auto a = static_cast<std::size_t> (alignment);
        // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at 16 becomes
        // 32.
        if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
            return p;
        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        // Deleting null counts nothing, so frees line up with allocations.
        if (watching && p != nullptr)
            ++freeCount;
        std::free (p);
    }
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn bad_alloc into nullptr.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }

// Code built with sized deallocation (the prebuilt test library, say) calls
// these even where this file's compiler does not declare them.
#if ! __cpp_sized_deallocation
void operator delete (void*, std::size_t) noexcept;
void operator delete[] (void*, std::size_t) noexcept;
void operator delete (void*, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void*, std::size_t, std::align_val_t) noexcept;
#endif
// The sized forms ignore the size and free through the same path, so they are counted too.
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Fn = int (*) (pthread_mutex_t*);
    // RTLD_NEXT finds the C library's definition after this one; it is looked up once, on the
    // first lock.
    static const auto real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (watching)
        ++lockCount;
    return real (mutex);
}

namespace testsupport
{

RealtimeGuard::RealtimeGuard()
{
    // Counts restart from zero for each guard.
    allocationCount = freeCount = lockCount = 0;
    watching = true;
}

RealtimeGuard::~RealtimeGuard() { watching = false; }

int RealtimeGuard::allocations() const { return allocationCount; }
int RealtimeGuard::frees() const { return freeCount; }
int RealtimeGuard::locks() const { return lockCount; }

} // namespace testsupport
