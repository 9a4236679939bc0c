#pragma once

#include <cstddef>

/** Counts heap allocations made on the current thread while an instance is alive. The test binaries
    replace the global operator new and are linked with the C allocation functions wrapped (malloc,
    calloc, realloc, aligned_alloc, posix_memalign), so the framework's buffers, which allocate with
    malloc, are seen as well as every new.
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
