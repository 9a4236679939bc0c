#include "AllocationCounter.h"
#include "CoveringRolls.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// The output stage's ceiling: 0.8 + 0.18 × tanh of anything is below 0.98.
constexpr float ceiling = 0.98f;

void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** At full wild. */
const std::vector<int>& coveringRolls()
{
    static const std::vector<int> rolls = rollsCoveringEveryBlock (1.0f);
    return rolls;
}

/** A host transport whose answer the test sets; no position at all when `position` is empty. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! position.has_value())
            return {};

        return *position;
    }

    std::optional<PositionInfo> position;
};

struct Check
{
    bool finite = true;
    float peak = 0.0f;
    std::size_t allocations = 0;
};

/** Processes a block, counting what the audio path allocates and reading what it gave the host. */
void playBlock (TumbrixProcessor& p, juce::AudioBuffer<float>& block, Check& check)
{
    juce::MidiBuffer midi;
    {
        AllocationCounter counter;
        p.processBlock (block, midi);
        check.allocations += counter.count();
    }

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float x = block.getSample (ch, i);
            check.finite = check.finite && std::isfinite (x);
            check.peak = juce::jmax (check.peak, std::abs (x));
        }
}

//==============================================================================
enum class Kind
{
    denormals,
    square,
    dc,
    silence
};

struct InputCase
{
    const char* name;
    Kind kind;
    double seconds;
};

void PrintTo (const InputCase& c, std::ostream* os) { *os << c.name; }

float inputSample (Kind kind, juce::int64 i, int channel)
{
    switch (kind)
    {
        case Kind::denormals:
            // Values the size of a decaying tail's last bits, alternating in sign.
            return (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (float) (1 + (i + channel) % 1000);
        case Kind::square:
            // Full scale at 100 Hz: hard edges and maximum energy for the drive, feedback and the limiter.
            return ((i / 240) % 2 == 0) ? 1.0f : -1.0f;
        case Kind::dc:
            return channel == 0 ? 1.0f : -0.5f;
        case Kind::silence:
            return 0.0f;
    }

    return 0.0f;
}

class HostileInput : public ::testing::TestWithParam<InputCase>
{
};

/** Every block is played (the covering rolls in turn, at full wild and +12 dB) on input no musician
    would send: the host must only ever get finite samples below the ceiling, from a path that does
    not allocate.
*/
TEST_P (HostileInput, OutputStaysFiniteAndBelowTheCeiling)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    const int blockSize = 512;
    const auto blocksPerRoll = (int) (c.seconds * rate / blockSize / (double) coveringRolls().size());

    TumbrixProcessor p;
    setPlain (p, "wild", 1.0f);
    setPlain (p, "out", 12.0f);
    p.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::int64 sample = 0;
    Check check;
    float lastSecondPeak = 0.0f;

    for (const int roll : coveringRolls())
    {
        setPlain (p, "roll", (float) roll);

        for (int k = 0; k < blocksPerRoll; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, inputSample (c.kind, sample + i, ch));

            sample += blockSize;
            Check one;
            playBlock (p, block, one);
            check.finite = check.finite && one.finite;
            check.peak = juce::jmax (check.peak, one.peak);
            check.allocations += one.allocations;

            if (k >= blocksPerRoll - (int) (rate / blockSize))
                lastSecondPeak = juce::jmax (lastSecondPeak, one.peak);
        }

        ASSERT_TRUE (check.finite) << "roll " << roll;
    }

    EXPECT_LE (check.peak, ceiling);
    EXPECT_EQ (check.allocations, 0u);

    // Nothing in the chain makes sound of its own: after minutes of silence every tail has died away.
    if (c.kind == Kind::silence || c.kind == Kind::denormals)
    {
        EXPECT_LT (lastSecondPeak, 1.0e-6f);
    }
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          HostileInput,
                          ::testing::Values (InputCase { "Denormals", Kind::denormals, 60.0 },
                                             InputCase { "FullScaleSquare", Kind::square, 60.0 },
                                             InputCase { "DirectCurrent", Kind::dc, 60.0 },
                                             InputCase { "SilenceForMinutes", Kind::silence, 180.0 }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
class NonFiniteBurst : public ::testing::TestWithParam<int>
{
};

/** A burst of NaN and infinities leaves no trace in any block: afterwards the output is, to the bit,
    what the same music with silence in place of the burst gives.
*/
TEST_P (NonFiniteBurst, EveryBlockRecoversAsIfTheBurstWereSilence)
{
    const double rate = 44100.0;
    const int blockSize = 256, blocks = 120, burstFrom = 20, burstTo = 22;

    TumbrixProcessor hit, reference;

    for (auto* p : { &hit, &reference })
    {
        setPlain (*p, "roll", (float) GetParam());
        setPlain (*p, "wild", 1.0f);
        p->prepareToPlay (rate, blockSize);
    }

    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    juce::Random noise (GetParam());
    float loudestAfter = 0.0f;

    for (int k = 0; k < blocks; ++k)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float music = 0.3f * (noise.nextFloat() * 2.0f - 1.0f);
                const bool burst = k >= burstFrom && k < burstTo;
                const float bad = (i % 3 == 0) ? std::numeric_limits<float>::infinity()
                                               : ((i % 3 == 1) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN());
                a.setSample (ch, i, burst ? bad : music);
                b.setSample (ch, i, burst ? 0.0f : music);
            }

        Check ca, cb;
        playBlock (hit, a, ca);
        playBlock (reference, b, cb);
        ASSERT_TRUE (ca.finite) << "block " << k;

        if (k >= burstTo)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << k << " channel " << ch << " sample " << i;

            loudestAfter = juce::jmax (loudestAfter, ca.peak);
        }
    }

    EXPECT_GT (loudestAfter, 0.01f) << "the chain went quiet after the burst";

    for (int blk = 0; blk < tumbrix::numBlocks; ++blk)
        EXPECT_TRUE (std::isfinite (hit.blockLevels[(size_t) blk].load())) << tumbrix::blockName (blk);
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          NonFiniteBurst,
                          ::testing::ValuesIn (coveringRolls()),
                          [] (const auto& testCase)
                          { return "Roll" + std::to_string (testCase.param); });

//==============================================================================
struct TempoCase
{
    const char* name;
    double hostBpm;
    double playedBpm;
};

void PrintTo (const TempoCase& c, std::ostream* os) { *os << c.name; }

class HostTempoOutOfReason : public ::testing::TestWithParam<TempoCase>
{
};

/** A host's tempo, whatever it is, plays exactly as the tempo the processor should take from it
    (120 for none that can be used), set on a second processor; a tempo that breaks the clocks would
    leave the chain silent or give other samples.
*/
TEST_P (HostTempoOutOfReason, PlaysAsTheTempoItStandsFor)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    const int blockSize = 480;
    TumbrixProcessor hit, reference;
    FixedPlayHead hitHead, referenceHead;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (c.hostBpm);
    hitHead.position = info;
    info.setBpm (c.playedBpm);
    referenceHead.position = info;

    for (auto* p : { &hit, &reference })
    {
        // Roll 2 at full wild runs the tempo-synced blocks.
        setPlain (*p, "roll", 2.0f);
        setPlain (*p, "wild", 1.0f);
        p->setPlayHead (p == &hit ? &hitHead : &referenceHead);
        p->prepareToPlay (rate, blockSize);
    }

    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    juce::Random noise (5);
    float quietest = 1.0f;

    for (int k = 0; k < 200; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = 0.3f * (noise.nextFloat() * 2.0f - 1.0f);
                a.setSample (ch, i, x);
                b.setSample (ch, i, x);
            }

        Check ca, cb;
        playBlock (hit, a, ca);
        playBlock (reference, b, cb);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << k << " channel " << ch << " sample " << i;

        quietest = juce::jmin (quietest, a.getRMSLevel (0, 0, blockSize));
    }

    EXPECT_GT (quietest, 0.001f) << "the chain fell silent";

    for (auto* p : { &hit, &reference })
        p->setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          HostTempoOutOfReason,
                          ::testing::Values (TempoCase { "Zero", 0.0, 120.0 },
                                             TempoCase { "Negative", -60.0, 120.0 },
                                             TempoCase { "NotANumber", std::numeric_limits<double>::quiet_NaN(), 120.0 },
                                             TempoCase { "Twenty", 20.0, 120.0 },
                                             TempoCase { "TwentyAndAHalf", 20.5, 20.5 },
                                             TempoCase { "NineHundredNinetyNine", 999.0, 999.0 },
                                             TempoCase { "Infinite", std::numeric_limits<double>::infinity(), 120.0 },
                                             TempoCase { "MinusInfinite", -std::numeric_limits<double>::infinity(), 120.0 }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
class OddHost : public ::testing::TestWithParam<double>
{
};

/** A host at an unusual rate that changes its mind: blocks of 0 and 1 samples and far larger than it
    prepared for, every kind of tempo and none, rolls changing with LEVEL MATCH switched on and off by
    turns, then a second preparation at another rate in the middle of the stream.
*/
TEST_P (OddHost, PlaysFiniteAudioWithoutAllocating)
{
    const double rate = GetParam();
    const double otherRate = rate == 48000.0 ? 8000.0 : 48000.0;
    const int prepared = 256;
    const int blockSizes[] = { 0, 1, prepared, 4 * prepared + 3, 1, 17, prepared * 16 };
    const std::optional<double> tempos[] = { std::nullopt, 0.0, -60.0, std::numeric_limits<double>::quiet_NaN(), 20.0, 20.5, 999.0, std::numeric_limits<double>::infinity() };

    TumbrixProcessor p;
    FixedPlayHead head;
    setPlain (p, "wild", 1.0f);
    p.prepareToPlay (rate, prepared);

    juce::Random noise (7);
    Check check;
    int step = 0;

    for (const double playRate : { rate, otherRate })
    {
        if (playRate != rate)
            p.prepareToPlay (playRate, prepared);

        bool match = false;

        for (const int roll : coveringRolls())
        {
            setPlain (p, "roll", (float) roll);
            match = ! match;
            setPlain (p, "match", match ? 1.0f : 0.0f);

            for (const auto& tempo : tempos)
            {
                // No play head at all, then a play head with a position for each tempo.
                if (tempo.has_value())
                {
                    juce::AudioPlayHead::PositionInfo info;
                    info.setBpm (*tempo);
                    head.position = info;
                    p.setPlayHead (&head);
                }
                else
                {
                    p.setPlayHead (nullptr);
                }

                const int n = blockSizes[step++ % (int) std::size (blockSizes)];
                juce::AudioBuffer<float> block (2, n);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        block.setSample (ch, i, 0.5f * (noise.nextFloat() * 2.0f - 1.0f));

                playBlock (p, block, check);
                ASSERT_TRUE (check.finite) << "rate " << playRate << ", roll " << roll << ", block of " << n;
            }

            // Long enough for the faded change: every recipe was really played.
            juce::AudioBuffer<float> settle (2, (int) (playRate * 0.02));
            settle.clear();
            playBlock (p, settle, check);
            ASSERT_EQ (p.chain.appliedSettings().roll, roll) << "rate " << playRate;
        }
    }

    p.setPlayHead (nullptr);
    EXPECT_LE (check.peak, ceiling);
    EXPECT_EQ (check.allocations, 0u);
    EXPECT_EQ (p.currentRate, otherRate);
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          OddHost,
                          ::testing::Values (8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0),
                          [] (const auto& testCase)
                          { return "Rate" + std::to_string ((int) testCase.param); });
//==============================================================================
/** The framework's envelope around raw bytes, with the length a well-formed state would carry. */
juce::MemoryBlock envelope (const std::string& bytes)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    return block;
}

std::array<float, 5> values (TumbrixProcessor& p)
{
    return { p.rollValue->load(), p.wildValue->load(), p.mixValue->load(), p.outValue->load(), p.twinValue->load() };
}

struct DamagedCase
{
    const char* name;
    std::string text;
    bool loads;
};

void PrintTo (const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedStateText : public ::testing::TestWithParam<DamagedCase>
{
};

/** Text a host may have damaged: bytes that are not UTF-8 must be refused before the framework's XML
    reader runs past their end (AddressSanitizer shows it); text between elements is no reason to
    refuse a state and must not trip the framework's assertions.
*/
TEST_P (DamagedStateText, IsRefusedWholeOrLoadedWhole)
{
    const auto& c = GetParam();
    TumbrixProcessor p;
    setPlain (p, "roll", 321.0f);
    setPlain (p, "mix", 0.75f);
    const auto before = values (p);

    const auto state = envelope (c.text);
    p.setStateInformation (state.getData(), (int) state.getSize());

    if (! c.loads)
    {
        EXPECT_EQ (values (p), before);
        return;
    }

    EXPECT_EQ (p.rollValue->load(), 42.0f);
    EXPECT_FLOAT_EQ (p.mixValue->load(), 0.25f);
    EXPECT_EQ (p.twinValue->load(), 0.0f) << "a state without twin loads with the second die off";
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          DamagedStateText,
                          ::testing::Values (DamagedCase { "BytesThatAreNotUtf8", "<Tumbrix><PARAM id=\"roll\" value=\"42\"/><PROGRAM nam" + std::string (50, '\xff'), false },
                                             DamagedCase { "InstructionBeforeText", "<Tumbrix><PARAM id=\"roll\" value=\"42\"/><?a?>x</Tumbrix>", false },
                                             DamagedCase { "TextBetweenTheChildren", "<Tumbrix>junk<PARAM id=\"roll\" value=\"42\">more</PARAM>x<PARAM id=\"mix\" value=\"0.25\"/>end</Tumbrix>", true },
                                             // The reader skips every kind of white space before the declaration, form feeds and vertical tabs included.
                                             DamagedCase { "FormFeedAndVerticalTabBeforeTheDeclaration", "\x0c\x0b\r\n <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tumbrix><PARAM id=\"roll\" value=\"42\"/><PARAM id=\"mix\" value=\"0.25\"/></Tumbrix>", true },
                                             DamagedCase { "SecondDeclarationInsideTheRoot", "<?xml version=\"1.0\"?><Tumbrix><PARAM id=\"roll\" value=\"42\"/><?xml version=\"1.0\"?> <PARAM id=\"mix\" value=\"0.25\"/></Tumbrix>", false },
                                             // Overlong forms and surrogates pass the framework's own UTF-8 check, but its strings overrun
                                             // their buffers when cut from such text.
                                             DamagedCase { "OverlongUtf8", "<Tumbrix><PARAM id=\"roll\" value=\"42\"/><PARAM id=\"mix\" value=\"0.25\"/><X name=\"\xe0\x89\x9e\"/></Tumbrix>", false },
                                             DamagedCase { "EncodedSurrogate", "<Tumbrix><PARAM id=\"roll\" value=\"42\"/><PARAM id=\"mix\" value=\"0.25\"/><X name=\"\xed\xa0\x80\"/></Tumbrix>", false },
                                             DamagedCase { "FourByteLettersAndSpacesOutsideAscii", "<Tumbrix><PARAM id=\"roll\" value=\"42\"/><PARAM id=\"mix\" value=\"0.25\"/><X name=\"\xf0\x9f\x8e\xb2 \xc3\xa9\xe3\x80\x80\"/></Tumbrix>", true }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

struct ValueTextCase
{
    const char* name;
    const char* text;
    float outDb;
};

void PrintTo (const ValueTextCase& c, std::ostream* os) { *os << c.name; }

class StateValueText : public ::testing::TestWithParam<ValueTextCase>
{
};

/** A value's text reads as the decimal number it starts with (anything else as 0), brought into the
    range -24 to +12 dB; exponents of any length mean what they say, with no overflow on the way.
*/
TEST_P (StateValueText, ReadsAsTheNumberItStartsWith)
{
    TumbrixProcessor p;
    setPlain (p, "out", -7.0f);
    const auto state = envelope (std::string ("<Tumbrix><PARAM id=\"out\" value=\"") + GetParam().text + "\"/></Tumbrix>");
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (p.outValue->load(), GetParam().outDb) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P (Robustness,
                          StateValueText,
                          ::testing::Values (ValueTextCase { "Plain", "-3.5", -3.5f },
                                             ValueTextCase { "SpaceAndPlusSign", " +6", 6.0f },
                                             ValueTextCase { "Exponent", "1e1", 10.0f },
                                             ValueTextCase { "PointFirst", ".5E1", 5.0f },
                                             ValueTextCase { "ExponentWithoutDigits", "7.5e", 7.5f },
                                             ValueTextCase { "TrailingText", "2.5dB", 2.5f },
                                             ValueTextCase { "NotANumber", "abc", 0.0f },
                                             ValueTextCase { "HexadecimalIsNotRead", "0x10", 0.0f },
                                             ValueTextCase { "NaN", "nan", 0.0f },
                                             ValueTextCase { "Infinity", "inf", 12.0f },
                                             ValueTextCase { "MinusInfinity", "-INF", -24.0f },
                                             ValueTextCase { "AboveTheRange", "1e40", 12.0f },
                                             ValueTextCase { "ZeroWithAnExponentBeyondTheDoubles", "0e400", 0.0f },
                                             ValueTextCase { "ExponentOfTwelveDigits", "2E999999999999", 12.0f },
                                             ValueTextCase { "NegativeExponentOfTwelveDigits", "-5e-999999999999", 0.0f },
                                             ValueTextCase { "ManyDigits", "-0000000000000000000000000000001.0000000000000000000000000001", -1.0f }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });
} // namespace
