#include "AllocationFault.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations left before the one that fails; negative when disarmed. Per thread, so the
// allocations of threads the call does not wait for are left alone.
thread_local long t_allocationsBeforeFault = -1;
thread_local bool t_faulted = false;

void* Allocate(std::size_t size)
{
    if (t_allocationsBeforeFault == 0) {
        t_allocationsBeforeFault = -1;
        t_faulted = true;
        throw std::bad_alloc();
    }
    if (t_allocationsBeforeFault > 0)
        --t_allocationsBeforeFault;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

// The whole unaligned family, so that every allocation and its release meet in malloc and free
// (a sanitizer's own operator delete must never see a block from our operator new).
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace testsupport {

int FailEachAllocation(const std::function<void()>& fn, const std::function<void()>& afterEach)
{
    for (long fault = 0;; ++fault) {
        t_faulted = false;
        t_allocationsBeforeFault = fault;
        try {
            fn();
        } catch (const std::bad_alloc&) {
        }
        t_allocationsBeforeFault = -1;
        afterEach();
        if (!t_faulted)
            return static_cast<int>(fault);
    }
}

} // namespace testsupport
