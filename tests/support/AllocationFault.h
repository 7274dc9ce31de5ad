#pragma once
// Makes one chosen allocation of the calling thread throw std::bad_alloc, to show that a call
// keeps no resource when an allocation fails at any point inside it. Linking AllocationFault.cpp
// replaces the global operator new and delete (over malloc and free) in that test program.
#include <functional>

namespace testsupport {

// Calls `fn` once with each of its allocations failing in turn (the first, then the second...),
// and once more when `fn` runs through without meeting the fault. `afterEach` runs after every
// call, thrown or not. Returns how many allocations `fn` made when none failed.
int FailEachAllocation(const std::function<void()>& fn, const std::function<void()>& afterEach);

} // namespace testsupport
