/*
 * Expands a roll number into a full recipe by seeding one generator from it and drawing flags and
 * settings in a fixed sequence. roll() passes the same Dice through the first die's flags and
 * settings, then the second die's, so each draw depends on how many came before it. Adding,
 * removing or reordering a draw therefore changes the values drawn after it for existing roll
 * numbers. The wild amount becomes a factor that scales some results but never decides whether a
 * draw is made. The tables at the top give the drawn division and block numbers their lengths and
 * labels.
 */
#include "Recipe.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tumbrix
{

const Division* echoDivs()
{
    // The position is the number stored in echoDiv, so reordering entries would change what
    // existing rolls play. They are not sorted by length: number 4, the quarter triplet, lasts 2/3
    // beat and is shorter than number 3, a full beat.
    static constexpr Division table[numEchoDivs] = {
        { "1/16", 0.25 },
        { "1/8", 0.5 },
        { "1/8 dotted", 0.75 },
        { "1/4", 1.0 },
        { "1/4 triplet", 2.0 / 3.0 },
        { "1/4 dotted", 1.5 },
    };
    return table;
}

const Division* pulseDivs()
{
    static constexpr Division table[numPulseDivs] = {
        { "1/4", 1.0 },
        { "1/8", 0.5 },
        { "1/8 triplet", 1.0 / 3.0 },
        { "1/16", 0.25 },
    };
    return table;
}

const Division* stutterDivs()
{
    static constexpr Division table[numStutterDivs] = {
        { "1/32", 0.125 },
        { "1/16", 0.25 },
        { "1/8", 0.5 },
    };
    return table;
}

const char* blockName (int block)
{
    // Follows the order of the Block numbers, and the index is not checked, so it must be 0 to 11.
    // findBlock() compares upper-cased text with these names, so they must stay in capitals with
    // single spaces.
    static constexpr const char* names[numBlocks] = {
        "FILTER", "GRIT", "CHORUS", "ECHO", "SPACE", "PULSE", "PHASER", "FLANGE", "RING MOD", "AUTO PAN", "TAPE", "STUTTER"
    };
    return names[block];
}

float unitFromBits (unsigned int bits) noexcept
{
    static constexpr float largest = 0.99999988f;
    // The conversion to float keeps 24 significant bits, so the highest inputs round up to
    // 4294967296 and would give exactly 1 without the cap. Half the range, 2147483648, gives 0.5.
    return std::min ((float) bits / 4294967296.0f, largest);
}

namespace
{
    /** The draws of one roll. The framework's generator supplies the integer steps; the float is
        derived here, because the framework's own nextFloat caps at a different value.
    */
    class Dice
    {
    public:
        // The roll number is widened to 64 bits before the multiplication, so a large one cannot
        // overflow an int. Roll 1 seeds with 20264.
        explicit Dice (int rollNumber)
            : random ((juce::int64) rollNumber * 7919 + 12345)
        {
            // The first 16 steps are thrown away, so the first flag is decided by step 17.
            // Changing the count would change the recipes.
            for (int i = 0; i < discardedSteps; ++i)
                random.nextInt();
        }

        // The cast maps negative integers to the upper half of the unsigned range, so -2147483648
        // becomes 0.5 and no draw is negative.
        float nextFloat() noexcept { return unitFromBits ((unsigned int) random.nextInt()); }

        int nextInt (int maxValue) noexcept { return random.nextInt (maxValue); }
        bool nextBool() noexcept { return random.nextBool(); }

        float lin (float lo, float hi) noexcept
        {
            const float span = hi - lo;
            return nextFloat() * span + lo;
        }

        // Takes the logarithm of the low end and the logarithm of high over low, not the two ends.
        // Equal ratios are equally likely: for 500 to 6000 a draw of 0.5 gives about 1732, not
        // 3250.
        float logRange (float lnLo, float lnSpan) noexcept
        {
            const float x = nextFloat() * lnSpan + lnLo;
            return std::exp (x);
        }

    private:
        static constexpr int discardedSteps = 16;
        juce::Random random;
    };

    float wildFactor (float wild) noexcept
    {
        if (wild < 0.0f)
            return 0.45f;

        // The factor runs from 0.45 at wild 0 through 0.725 at 0.5 to 1 at 1, and larger amounts
        // count as 1.
        const float scaled = std::min (wild, 1.0f) * 0.55f;
        return scaled + 0.45f;
    }

    int countOn (const bool* flags) noexcept
    {
        // Reads exactly six flags from the pointer, which is one die's share of the blocks.
        return (int) std::count (flags, flags + 6, true);
    }

    void topUp (Dice& dice, bool* flags) noexcept
    {
        // Guarantees at least two blocks on per die. A draw that hits a lit block changes nothing
        // but still uses a step, so the number of steps varies by roll: with only block 3 lit,
        // draws of 3 and 0 end with blocks 0 and 3 on.
        while (countOn (flags) < 2)
        {
            const int k = dice.nextInt (6);

            if (! flags[k])
                flags[k] = true;
        }
    }

    void rollDieOneFlags (Dice& dice, Recipe& r) noexcept
    {
        static constexpr float chance[6] = { 0.6f, 0.4f, 0.35f, 0.6f, 0.65f, 0.3f };

        for (int b = 0; b < 6; ++b)
            r.active[b] = dice.nextFloat() < chance[b];

        topUp (dice, r.active);
    }

    void rollDieOneSettings (Dice& dice, Recipe& r, float w) noexcept
    {
        static constexpr float filterBeatChoices[5] = { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f };

        r.filterType = dice.nextInt (numFilterTypes);

        // The type is drawn first because it picks the frequency range; each case uses one draw.
        switch (r.filterType)
        {
            case 0:
                r.filterFreq = dice.logRange (6.214608f, 2.4849062f);
                break; // 500..6000
            case 1:
                r.filterFreq = dice.logRange (5.9914646f, 2.014903f);
                break; // 400..3000
            default:
                r.filterFreq = dice.logRange (5.0106354f, 2.3025851f);
                break; // 150..1500
        }

        // Only the part above 0.7 is scaled, so the resonance spans 0.7 to 4.2 at full wild and
        // 0.7 to about 2.3 at none.
        r.filterRes = dice.lin (0.0f, 3.5f) * w + 0.7f;
        // The second draw happens only when the first is below 0.6, so the later draws shift by
        // one step between the two cases.
        r.filterSweep = dice.nextFloat() < 0.6f ? dice.lin (0.4f, 2.0f) * w : 0.0f;
        r.filterBeats = filterBeatChoices[dice.nextInt (5)];

        r.gritDrive = dice.lin (0.15f, 1.0f) * w;
        // Truncation gives whole values from 2 up to 9 at full wild, or up to 5 at factor 0.45; 1
        // is the value for the other case. A draw of 5 at factor 0.725 makes 3.625 and so 5.
        r.gritCrush = dice.nextFloat() < 0.35f ? 2 + (int) (dice.lin (0.0f, 8.0f) * w) : 1;

        r.chorusRate = dice.lin (0.1f, 3.0f);
        r.chorusDepth = dice.lin (0.15f, 0.8f) * w;
        r.chorusMix = dice.lin (0.3f, 0.7f);

        r.echoDiv = dice.nextInt (numEchoDivs);
        r.echoFeedback = dice.lin (0.2f, 0.75f) * w;
        r.echoMix = dice.lin (0.2f, 0.55f) * w;
        r.echoPingPong = dice.nextBool();

        r.spaceSize = dice.lin (0.3f, 0.95f);
        r.spaceDamp = dice.lin (0.1f, 0.8f);
        r.spaceMix = dice.lin (0.15f, 0.6f) * w;

        r.pulseDiv = dice.nextInt (numPulseDivs);
        r.pulseDepth = dice.lin (0.4f, 1.0f) * w;
        r.pulseShape = dice.lin (0.5f, 4.0f);
    }

    void rollDieTwoFlags (Dice& dice, bool* flags) noexcept
    {
        static constexpr float chance[6] = { 0.55f, 0.4f, 0.35f, 0.5f, 0.5f, 0.3f };

        // Index 0 here stands for block 6, the phaser; roll() adds the offset when it copies the
        // flags.
        for (int b = 0; b < 6; ++b)
            flags[b] = dice.nextFloat() < chance[b];

        topUp (dice, flags);
    }

    void rollDieTwoSettings (Dice& dice, Recipe& r, float w) noexcept
    {
        static constexpr float panBeatChoices[3] = { 1.0f, 2.0f, 4.0f };
        static constexpr int stutterBeatChoices[3] = { 2, 4, 8 };

        r.phaserRate = dice.lin (0.08f, 2.0f);
        r.phaserDepth = dice.lin (0.5f, 1.0f);
        r.phaserFreq = dice.logRange (5.7037826f, 2.1202636f); // 300..2500
        r.phaserFeedback = dice.lin (0.1f, 0.85f) * w;
        r.phaserMix = dice.lin (0.4f, 0.75f);

        r.flangeRate = dice.lin (0.05f, 1.2f);
        r.flangeDepth = dice.lin (0.3f, 0.9f) * w;
        r.flangeDelay = dice.lin (1.0f, 4.0f);
        r.flangeFeedback = dice.lin (0.2f, 0.85f) * w;
        r.flangeMix = dice.lin (0.4f, 0.6f);

        r.ringFreq = dice.logRange (4.0943446f, 2.9957323f); // 60..1200
        r.ringMix = dice.lin (0.2f, 0.7f) * w;

        r.panBeats = panBeatChoices[dice.nextInt (3)];
        r.panDepth = dice.lin (0.4f, 1.0f) * w;

        r.tapeWobble = dice.lin (0.2f, 1.0f) * w;
        r.tapeWarmth = dice.lin (0.2f, 0.9f) * w;
        r.tapeTone = dice.logRange (8.160519f, 1.2321434f); // 3500..12000

        r.stutterDiv = dice.nextInt (numStutterDivs);
        r.stutterBeats = stutterBeatChoices[dice.nextInt (3)];
    }
} // namespace

Recipe roll (int rollNumber, float wild, bool twin)
{
    Dice dice (rollNumber);
    const float w = wildFactor (wild);

    Recipe r;
    rollDieOneFlags (dice, r);
    rollDieOneSettings (dice, r, w);

    // The second die is always drawn, so switching it off leaves every die-one value as it was.
    bool dieTwo[6] = {};
    rollDieTwoFlags (dice, dieTwo);
    rollDieTwoSettings (dice, r, w);

    // Without the copy the last six flags keep their default false, while the second die's
    // settings are still filled in.
    if (twin)
        std::copy (dieTwo, dieTwo + 6, r.active + 6);

    return r;
}

} // namespace tumbrix
