// No allocation on the audio path: processBlock through every kind of recipe and change, and the
// counter itself, which must see each kind of allocation.

#include "AllocationCounter.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

namespace
{
/** A host that reports a tempo, so the tempo-reading path of processBlock runs as well. */
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        return info;
    }
};
float testSignal (int sample, int channel, double rate)
{
    const double hz = channel == 0 ? 220.0 : 330.0;
    return (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * hz * sample / rate));
}

void setParameter (TumbrixProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
} // namespace

namespace
{
class ChainAllocation : public ::testing::TestWithParam<int>
{
protected:
    static constexpr double rate = 22050.0;

    void SetUp() override
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, GetParam());
        buffer.setSize (2, GetParam());
    }

    /** Processes at least the given time; only processBlock itself is counted. */
    void render (double seconds)
    {
        const int blockSize = GetParam();
        const int blocks = juce::jmax (1, (int) std::ceil (seconds * rate / blockSize));

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 3.0f * testSignal (position + i, ch, rate));

            position += blockSize;

            AllocationCounter counter;
            processor.processBlock (buffer, midi);
            allocations += counter.count();
        }
    }

    TempoPlayHead playHead;
    TumbrixProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    int position = 0;
};
} // namespace

TEST_P (ChainAllocation, ProcessBlockNeverAllocates)
{
    render (0.05);
    setParameter (processor, "roll", 9999.0f);
    render (0.05);
    setParameter (processor, "twin", 0.0f);
    render (0.05);
    setParameter (processor, "wild", 0.9f);
    render (0.01);
    setParameter (processor, "twin", 1.0f);
    render (0.05);
    ASSERT_FALSE (processor.chain.changePending());
    ASSERT_EQ (processor.chain.appliedSettings().roll, 9999);

    // Every block at once, with a stutter cycle of two beats: at 120 bpm a window opens within each second.
    auto everything = tumbrix::roll (9999, processor.wildValue->load(), true);

    for (auto& on : everything.active)
        on = true;

    everything.stutterBeats = 2;
    everything.echoPingPong = false;
    processor.chain.apply (everything);
    render (1.5);
    EXPECT_GT (processor.chain.get<tumbrix::blocks::Stutter>().sliceSamples(), 0) << "no stutter window was played";

    everything.echoPingPong = true;
    processor.chain.apply (everything);
    render (0.1);
    EXPECT_TRUE (processor.chain.recipe().echoPingPong);

    // LEVEL MATCH switched on, then a wild change and a roll change while it is on.
    setParameter (processor, "match", 1.0f);
    render (0.05);
    setParameter (processor, "wild", 0.3f);
    render (0.05);
    setParameter (processor, "roll", 2894.0f);
    render (0.05);
    EXPECT_TRUE (processor.chain.appliedSettings().match);
    EXPECT_NE (processor.chain.levelMatch().currentFactor(), 1.0f);

    EXPECT_EQ (allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes,
                          ChainAllocation,
                          ::testing::Values (1, 31, 32, 33, 512, 4096),
                          [] (const auto& p)
                          { return "Block" + std::to_string (p.param); });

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
