// The allocation counter that the audio path's walk (AudioPathTests.cpp) relies on: it must see each
// kind of allocation.

#include "AllocationCounter.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

//==============================================================================
namespace
{
struct HeapCase
{
    const char* name;
    std::function<void()> allocateAndFree;
};

inline void PrintTo (const HeapCase& c, std::ostream* os) { *os << c.name; }

class AllocationCounting : public ::testing::TestWithParam<HeapCase>
{
};
} // namespace

TEST_P (AllocationCounting, SeesEachKindOfAllocationOnce)
{
    std::size_t seen = 0;
    {
        AllocationCounter counter;
        GetParam().allocateAndFree();
        seen = counter.count();
    }

    EXPECT_EQ (seen, 1u);
}

namespace
{
// Kept in a volatile so that the compiler cannot drop an allocation whose result is unused.
void* volatile heapPointer = nullptr;
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Kinds,
    AllocationCounting,
    ::testing::Values (
        HeapCase { "New", []
                   { delete new int (heapPointer != nullptr ? 1 : 2); } },
        HeapCase { "Malloc", []
                   {
                       heapPointer = std::malloc (64);
                       std::free (heapPointer);
                   } },
        HeapCase { "Calloc", []
                   {
                       heapPointer = std::calloc (16, 4);
                       std::free (heapPointer);
                   } },
        HeapCase { "Realloc", []
                   {
                       heapPointer = std::realloc (nullptr, 64);
                       std::free (heapPointer);
                   } },
        HeapCase { "AlignedAlloc", []
                   {
                       heapPointer = std::aligned_alloc (64, 128);
                       std::free (heapPointer);
                   } },
        HeapCase { "PosixMemalign", []
                   {
                       void* p = nullptr;

                       if (posix_memalign (&p, 64, 128) == 0)
                           heapPointer = p;

                       std::free (p);
                   } },
        // The framework's buffers allocate with the C functions, not with new.
        HeapCase { "FrameworkBuffer", []
                   {
                       juce::AudioBuffer<float> buffer (2, TumbrixProcessor::maxChunk);
                       heapPointer = buffer.getWritePointer (0);
                   } }),
    [] (const auto& test)
    { return std::string (test.param.name); });
