#pragma once

#include <cstddef>

/** Counts heap allocations made on the current thread while an instance is alive. The test binary
    replaces the global operator new, so every allocation, the framework's included, is seen.
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

private:
    std::size_t start;
};
