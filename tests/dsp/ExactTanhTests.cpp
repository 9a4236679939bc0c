// tumbrix::exactTanh, exactTanhPair, exactTanhQuad and exactTanhOfFrames against the C library's std::tanh, bit for bit
// (NaN against NaN): every 61st float of the whole range with the other lanes in another path, in
// the default floating-point mode and in the chain's flush-to-zero mode; then every boundary of the
// library's branches, a few dozen bit patterns either side, beside every path in the other lanes.
//
// TUMBRIX_TANH_EXHAUSTIVE=1 checks all 2^32 floats in both modes (a minute or two on many cores).

#include "ExactTanh.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Called through a pointer the compiler cannot see through, so that it never folds a constant
// argument at compile time (with a correctly rounded tanh of its own) instead of calling the library.
float (*volatile libraryTanh) (float) = static_cast<float (*) (float)> (std::tanh);

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

float floatOf (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

bool sameResult (float expected, float actual)
{
    if (std::isnan (expected) || std::isnan (actual))
        return std::isnan (expected) && std::isnan (actual);
    return bitsOf (expected) == bitsOf (actual);
}

/** Lanes 0 and 1 of exactTanhPair for (left, right). */
std::pair<float, float> pairOf (float left, float right)
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, tumbrix::exactTanhPair (_mm_setr_ps (left, right, 0.0f, 0.0f)));
    return { lanes[0], lanes[1] };
}

/** The four lanes of exactTanhQuad for (a, b, b, a). */
std::array<float, 4> quadOf (float a, float b)
{
    std::array<float, 4> lanes;
    _mm_storeu_ps (lanes.data(), tumbrix::exactTanhQuad (_mm_setr_ps (a, b, b, a)));
    return lanes;
}

// exactTanhOfFrames over 15 frames runs every way it has: eight frames at once, four, two and one.
constexpr int framesChecked = 15;
constexpr int valuesChecked = 2 * framesChecked;

/** exactTanhOfFrames of 15 frames holding a where first (v) and b elsewhere. */
template <typename Pattern>
std::array<float, valuesChecked> framesOf (float a, float b, Pattern first)
{
    std::array<float, valuesChecked> values;
    for (int v = 0; v < valuesChecked; ++v)
        values[(size_t) v] = first (v) ? a : b;
    tumbrix::exactTanhOfFrames (values.data(), framesChecked);
    return values;
}

// a and b mixed through every register.
bool mixedPattern (int v) { return v % 3 == 0; }

// b alone in the first registers of each group and a alone in the last: eight frames, values 0 to 15,
// of which 12 to 15 are a; then four frames, values 16 to 23, of which 20 to 23 are a; then the rest.
bool lastRegisterPattern (int v) { return (v >= 12 && v < 16) || (v >= 20 && v < 24) || v >= 28; }

std::string hex (std::uint32_t bits)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw (8) << std::setfill ('0') << bits;
    return text.str();
}

/** The mismatches one check found, with the first of them spelt out. */
struct Findings
{
    std::uint64_t checked = 0;
    std::uint64_t mismatches = 0;
    std::string first;

    void check (const char* what, float input, float expected, float actual)
    {
        ++checked;
        if (sameResult (expected, actual))
            return;
        if (mismatches++ == 0)
            first = std::string (what) + " (" + hex (bitsOf (input)) + ") gave " + hex (bitsOf (actual)) + ", the library " + hex (bitsOf (expected));
    }

    void add (const Findings& other)
    {
        checked += other.checked;
        if (mismatches == 0)
            first = other.first;
        mismatches += other.mismatches;
    }
};

/** A partner for the pair's second lane: a bijection of the bit patterns that lands in any path. */
std::uint32_t partnerOf (std::uint32_t bits) { return bits * 0x9e3779b1u; }

constexpr std::uint64_t checksPerValue = 7 + valuesChecked; // exactTanh, two lanes of the pair, four of the quad, the frames

/** Every stride-th bit pattern from 0, through the three functions, on several threads. */
Findings sweep (std::uint64_t stride, bool flushToZero)
{
    constexpr std::uint64_t patterns = std::uint64_t (1) << 32;
    const int numThreads = (int) std::clamp (std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<Findings> found ((size_t) numThreads);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
                              {
                                  // The mode is the thread's own: each worker sets it as the audio thread does.
                                  std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
                                  if (flushToZero)
                                      noDenormals = std::make_unique<juce::ScopedNoDenormals>();

                                  auto& mine = found[(size_t) t];
                                  for (std::uint64_t i = (std::uint64_t) t * stride; i < patterns; i += (std::uint64_t) numThreads * stride)
                                  {
                                      const float x = floatOf ((std::uint32_t) i);
                                      const float partner = floatOf (partnerOf ((std::uint32_t) i));
                                      const float expected = libraryTanh (x);
                                      const float partnerExpected = libraryTanh (partner);
                                      mine.check ("exactTanh", x, expected, tumbrix::exactTanh (x));
                                      const auto [left, right] = pairOf (x, partner);
                                      mine.check ("exactTanhPair, lane 0", x, expected, left);
                                      mine.check ("exactTanhPair, lane 1", partner, partnerExpected, right);
                                      const auto quad = quadOf (partner, x);
                                      mine.check ("exactTanhQuad, lane 0", partner, partnerExpected, quad[0]);
                                      mine.check ("exactTanhQuad, lane 1", x, expected, quad[1]);
                                      mine.check ("exactTanhQuad, lane 2", x, expected, quad[2]);
                                      mine.check ("exactTanhQuad, lane 3", partner, partnerExpected, quad[3]);
                                      const auto frames = framesOf (x, partner, mixedPattern);
                                      for (int v = 0; v < valuesChecked; ++v)
                                      {
                                          const bool isX = mixedPattern (v);
                                          mine.check ("exactTanhOfFrames", isX ? x : partner, isX ? expected : partnerExpected, frames[(size_t) v]);
                                      }
                                  } });

    for (auto& thread : threads)
        thread.join();

    Findings all;
    for (const auto& f : found)
        all.add (f);
    return all;
}

struct SweepMode
{
    const char* name;
    bool flushToZero;
};

constexpr SweepMode sweepModes[] = {
    { "DefaultMode", false },
    { "FlushToZero", true },
};

std::ostream& operator<< (std::ostream& out, const SweepMode& mode) { return out << mode.name; }

class ExactTanhSweep : public ::testing::TestWithParam<SweepMode>
{
};

TEST_P (ExactTanhSweep, EveryStridedFloatMatchesTheLibrary)
{
#ifdef NDEBUG
    constexpr std::uint64_t stride = 61;
#else
    // Unoptimised and sanitised builds check a tenth as many.
    constexpr std::uint64_t stride = 613;
#endif
    const auto found = sweep (stride, GetParam().flushToZero);
    EXPECT_GT (found.checked, ((std::uint64_t (1) << 32) / stride - 1) * checksPerValue);
    EXPECT_EQ (found.mismatches, 0u) << "first: " << found.first;
}

INSTANTIATE_TEST_SUITE_P (ExactTanh,
                          ExactTanhSweep,
                          ::testing::ValuesIn (sweepModes),
                          [] (const ::testing::TestParamInfo<SweepMode>& mode)
                          { return std::string (mode.param.name); });

TEST (ExactTanhExhaustive, EveryFloatInBothModes)
{
    const char* wanted = std::getenv ("TUMBRIX_TANH_EXHAUSTIVE");
    if (wanted == nullptr || std::string (wanted) != "1")
        GTEST_SKIP() << "set TUMBRIX_TANH_EXHAUSTIVE=1 to check all 2^32 floats";

    for (const auto& mode : sweepModes)
    {
        const auto found = sweep (1, mode.flushToZero);
        EXPECT_EQ (found.checked, (std::uint64_t (1) << 32) * checksPerValue) << mode.name;
        EXPECT_EQ (found.mismatches, 0u) << mode.name << ", first: " << found.first;
    }
}

/** One place where the library's tanh or expm1 changes branch, as |x|. */
struct Boundary
{
    const char* name;
    std::uint32_t bits;
};

// Where tanh's branches change, and, at u = -2|x| below 1 and u = 2|x| above, expm1's.
constexpr Boundary boundaries[] = {
    { "Zero", 0x00000000u },
    { "LargestDenormal", 0x007fffffu },
    { "TwoToMinus55", 0x24000000u }, // tanh's x * (1 + x) ends
    { "TwoToMinus26", 0x32800000u }, // expm1 (u) = u ends
    { "QuarterLn2", 0x3e317218u }, // expm1's reduction starts, with k = -1
    { "ThreeQuartersLn2", 0x3f051592u }, // expm1's k = -1 ends, the rounded k begins
    { "KMinus2ToMinus3", 0x3f5dce9eu }, // about 1.25 ln2
    { "One", 0x3f800000u }, // tanh switches to expm1 (2|x|), with k = 3
    { "KTwentyTwoToTwentyThree", 0x40f98872u }, // about 11.25 ln2
    { "TwentySevenHalvesLn2", 0x4115b844u }, // expm1's test for huge arguments
    { "KFiftySixToFiftySeven", 0x419ca6b9u }, // about 28.25 ln2
    { "TwentyTwo", 0x41b00000u }, // tanh is +-1 from here
    { "Infinity", 0x7f800000u }, // and the largest floats below, the NaNs above
    { "LargestNaN", 0x7fffffffu },
};

// One input for each way through tanh, for the pair's other lane.
constexpr float everyPath[] = { 0.0f, -0.0f, 1.0e-40f, 1.0e-20f, -3.0e-9f, 0.1f, -0.3f, 0.7f, -1.5f, 3.0f, -10.0f, 20.0f, -30.0f, INFINITY, -INFINITY, NAN };

std::ostream& operator<< (std::ostream& out, const Boundary& boundary) { return out << boundary.name << " (|x| " << hex (boundary.bits) << ")"; }

class ExactTanhBoundary : public ::testing::TestWithParam<Boundary>
{
};

TEST_P (ExactTanhBoundary, NeighboursMatchTheLibraryAloneAndBesideEveryPath)
{
    constexpr std::int64_t reach = 40; // bit patterns either side
    Findings found;

    for (std::int64_t step = -reach; step <= reach; ++step)
    {
        const std::int64_t magnitude = (std::int64_t) GetParam().bits + step;
        if (magnitude < 0 || magnitude > 0x7fffffff)
            continue;

        for (const std::uint32_t sign : { 0u, 0x80000000u })
        {
            const float x = floatOf ((std::uint32_t) magnitude | sign);
            const float expected = libraryTanh (x);
            found.check ("exactTanh", x, expected, tumbrix::exactTanh (x));

            for (const float other : everyPath)
            {
                const float otherExpected = libraryTanh (other);
                const auto [left, right] = pairOf (x, other);
                found.check ("exactTanhPair, lane 0", x, expected, left);
                found.check ("exactTanhPair, other in lane 1", other, otherExpected, right);
                const auto [otherLeft, xRight] = pairOf (other, x);
                found.check ("exactTanhPair, other in lane 0", other, otherExpected, otherLeft);
                found.check ("exactTanhPair, lane 1", x, expected, xRight);
                const auto xOutside = quadOf (x, other); // x, other, other, x
                const auto xInside = quadOf (other, x); // other, x, x, other
                for (int lane = 0; lane < 4; ++lane)
                {
                    const bool outerLane = lane == 0 || lane == 3;
                    found.check ("exactTanhQuad, x in lanes 0 and 3", outerLane ? x : other, outerLane ? expected : otherExpected, xOutside[(size_t) lane]);
                    found.check ("exactTanhQuad, x in lanes 1 and 2", outerLane ? other : x, outerLane ? otherExpected : expected, xInside[(size_t) lane]);
                }
                // x and the other input in every register, and x alone in the last register of a group.
                for (const auto pattern : { mixedPattern, lastRegisterPattern })
                {
                    const auto frames = framesOf (x, other, pattern);
                    for (int v = 0; v < valuesChecked; ++v)
                    {
                        const bool isX = pattern (v);
                        found.check ("exactTanhOfFrames", isX ? x : other, isX ? expected : otherExpected, frames[(size_t) v]);
                    }
                }
            }
        }
    }

    EXPECT_GT (found.checked, 0u);
    EXPECT_EQ (found.mismatches, 0u) << "first: " << found.first;
}

INSTANTIATE_TEST_SUITE_P (ExactTanh,
                          ExactTanhBoundary,
                          ::testing::ValuesIn (boundaries),
                          [] (const ::testing::TestParamInfo<Boundary>& boundary)
                          { return std::string (boundary.param.name); });

/** The library's own values where they are exact, as a check on the harness itself. */
TEST (ExactTanhSpecials, ZerosInfinitiesAndNaNsComeOutAsTheLibraryDefines)
{
    EXPECT_EQ (bitsOf (tumbrix::exactTanh (0.0f)), 0x00000000u);
    EXPECT_EQ (bitsOf (tumbrix::exactTanh (-0.0f)), 0x80000000u);
    EXPECT_EQ (tumbrix::exactTanh (INFINITY), 1.0f);
    EXPECT_EQ (tumbrix::exactTanh (-INFINITY), -1.0f);
    EXPECT_EQ (tumbrix::exactTanh (22.0f), 1.0f);
    EXPECT_TRUE (std::isnan (tumbrix::exactTanh (NAN)));

    const auto [zero, minusZero] = pairOf (0.0f, -0.0f);
    EXPECT_EQ (bitsOf (zero), 0x00000000u);
    EXPECT_EQ (bitsOf (minusZero), 0x80000000u);
    const auto [nan, minusOne] = pairOf (NAN, -INFINITY);
    EXPECT_TRUE (std::isnan (nan));
    EXPECT_EQ (minusOne, -1.0f);
}
} // namespace
