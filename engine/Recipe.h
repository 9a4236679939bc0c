#pragma once

namespace tumbrix
{

/** A note length for the tempo-synced blocks: what the chain view shows and how many beats it lasts. */
struct Division
{
    const char* label;
    double beats;
};

const Division* echoDivs();
const Division* pulseDivs();
const Division* stutterDivs();

static constexpr int numEchoDivs = 6;
static constexpr int numPulseDivs = 4;
static constexpr int numStutterDivs = 3;

/** The filter's types: low pass, band pass and high pass, in the recipe's filterType numbers. */
static constexpr int numFilterTypes = 3;

static constexpr int numBlocks = 12;

/** The block numbers, which index the recipe's flags, the level meters and the names. */
enum Block
{
    filterBlock = 0,
    gritBlock,
    chorusBlock,
    echoBlock,
    spaceBlock,
    pulseBlock,
    phaserBlock,
    flangeBlock,
    ringModBlock,
    autoPanBlock,
    tapeBlock,
    stutterBlock
};

const char* blockName (int block);

/** The order in which the chain plays the blocks; a block's place in the chain counts along it. */
inline constexpr int chainOrder[numBlocks] = { gritBlock, filterBlock, chorusBlock, phaserBlock, flangeBlock, ringModBlock, tapeBlock, pulseBlock, autoPanBlock, stutterBlock, echoBlock, spaceBlock };

/** Everything the chain plays for one roll: which blocks are on and every setting of each.
    A plain value; the defaults are what the processor plays before its first roll.
*/
struct Recipe
{
    bool active[numBlocks] = {};

    int filterType = 0;
    float filterFreq = 1000.0f;
    float filterRes = 0.7f;
    float filterSweep = 0.0f;
    float filterBeats = 4.0f;

    float gritDrive = 0.0f;
    int gritCrush = 1;

    float chorusRate = 1.0f;
    float chorusDepth = 0.3f;
    float chorusMix = 0.5f;

    int echoDiv = 1;
    float echoFeedback = 0.3f;
    float echoMix = 0.3f;
    bool echoPingPong = false;

    float spaceSize = 0.5f;
    float spaceDamp = 0.5f;
    float spaceMix = 0.25f;

    int pulseDiv = 1;
    float pulseDepth = 0.5f;
    float pulseShape = 1.0f;

    float phaserRate = 0.5f;
    float phaserDepth = 0.7f;
    float phaserFreq = 800.0f;
    float phaserFeedback = 0.4f;
    float phaserMix = 0.5f;

    float flangeRate = 0.3f;
    float flangeDepth = 0.5f;
    float flangeDelay = 2.0f;
    float flangeFeedback = 0.5f;
    float flangeMix = 0.5f;

    float ringFreq = 300.0f;
    float ringMix = 0.4f;

    float panBeats = 2.0f;
    float panDepth = 0.7f;

    float tapeWobble = 0.5f;
    float tapeWarmth = 0.4f;
    float tapeTone = 8000.0f;

    int stutterDiv = 1;
    int stutterBeats = 4;
};

/** The uniform draw in [0, 1) made from the 32 bits of one generator step, capped just below 1. */
float unitFromBits (unsigned int bits) noexcept;

/** Turns a roll number, the wild amount and the twin switch into a recipe, the same to the bit on
    every machine. Pure: no state, no allocation, safe on the audio thread.
*/
Recipe roll (int rollNumber, float wild, bool twin);

} // namespace tumbrix
