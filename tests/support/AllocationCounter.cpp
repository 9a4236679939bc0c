/*
 * Keeps a running tally of heap allocations for each thread and lets counter objects measure
 * stretches of it. Both C allocation calls and the replaced operator new reach the __wrap_
 * functions, which note the call and then pass it on to the C library. The tally moves only while
 * at least one counter is alive on the calling thread, and it is never reset: a counter remembers
 * where it started and subtracts. A counter must therefore be built, read and destroyed on one
 * thread, and it sees nothing that other threads allocate.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t allocations = 0;
// Number of counters alive on this thread. A depth rather than a flag, so that the end of an inner
// counter leaves an outer one still counting.
thread_local int counting = 0;

// Must not allocate: it runs inside malloc's wrapper, so an allocation here would come straight
// back to it.
void noteAllocation() noexcept
{
    if (counting > 0)
        ++allocations;
}
} // namespace

// The linker's --wrap sends every call of these functions made by the objects of a test binary (the
// framework's code inside the product's archive included) here; __real_ names the C library's own.
extern "C"
{
    // C linkage keeps these names unmangled, which the linker needs in order to match them.
    void* __real_malloc (std::size_t size);
    void* __real_calloc (std::size_t count, std::size_t size);
    void* __real_realloc (void* p, std::size_t size);
    void* __real_aligned_alloc (std::size_t alignment, std::size_t size);
    int __real_posix_memalign (void** p, std::size_t alignment, std::size_t size);

    void* __wrap_malloc (std::size_t size);
    void* __wrap_calloc (std::size_t count, std::size_t size);
    void* __wrap_realloc (void* p, std::size_t size);
    void* __wrap_aligned_alloc (std::size_t alignment, std::size_t size);
    int __wrap_posix_memalign (void** p, std::size_t alignment, std::size_t size);

    void* __wrap_malloc (std::size_t size)
    {
        // Noted before the real call, so a request that fails is counted too.
        noteAllocation();
        return __real_malloc (size);
    }

    void* __wrap_calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __real_calloc (count, size);
    }

    // Each call counts once, whether the block grows, shrinks or moves.
    void* __wrap_realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __real_realloc (p, size);
    }

    void* __wrap_aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __real_aligned_alloc (alignment, size);
    }

    int __wrap_posix_memalign (void** p, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __real_posix_memalign (p, alignment, size);
    }
}

namespace
{
// Every operator new ends in one of the wrapped functions, which does the counting.
void* allocate (std::size_t size)
{
    // malloc (0) may return null, which would look like a failure here, while operator new has to
    // return a non-null pointer even for size zero.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// aligned_alloc is specified for sizes that are a multiple of the alignment, so the size is
// rounded up: 20 bytes at alignment 16 gives 35 / 16 * 16 = 32. Size 0 stays 0 after rounding and
// is replaced by one whole alignment unit.
void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t> (alignment);
    const std::size_t rounded = (size + align - 1) / align * align;

    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

// The tally may already be above zero from earlier counters. If an outer counter starts at 0 and
// sees 2 allocations before an inner one starts at 2, then 3 more make the inner count 3 and the
// outer count 5.
AllocationCounter::AllocationCounter()
    : start (allocations)
{
    ++counting;
}
AllocationCounter::~AllocationCounter() { --counting; }
std::size_t AllocationCounter::count() const { return allocations - start; }

// The operators don't note anything themselves, otherwise each new would count twice.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// Turns the exception from allocate() into null. The function is noexcept, so an escaping
// exception would end the program.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

// Every form can use free, because both malloc and aligned_alloc return blocks that it releases.
// The size and alignment arguments are not needed, and releases are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
