#pragma once

#include "AutoPan.h"
#include "Chorus.h"
#include "Echo.h"
#include "Filter.h"
#include "Flange.h"
#include "Grit.h"
#include "LevelMatchGain.h"
#include "LevelMeters.h"
#include "OutputStage.h"
#include "Phaser.h"
#include "Pulse.h"
#include "Recipe.h"
#include "RingMod.h"
#include "ScopeRings.h"
#include "Space.h"
#include "Stutter.h"
#include "Tape.h"

#include <atomic>
#include <tuple>

namespace tumbrix
{

/** The values the chain plays, as the parameters hold them when a chunk starts. */
struct ChainSettings
{
    int roll = 7;
    float wild = 0.5f;
    bool twin = true;
    float mix = 1.0f; // 0 (dry) to 1 (effected)
    float outDecibels = 0.0f; // the output level
    bool match = false; // LEVEL MATCH: the effected signal at the reference's level
};

/** The effect chain: the twelve blocks in the fixed chain order, the recipe they play and its
    changes, the level meters, the output stage and the scope's rings. Processes chunks of at most
    maxChunk samples.

    A wild change re-rolls at once and keeps the tails. A roll or twin change fades the effected
    signal out over 12 ms, then clears every block's memories, rolls and applies the new recipe, and
    fades back in. With LEVEL MATCH on, the effected signal is scaled before the mix by the recipe's
    level-match gain from the table times a trim that follows the music being played: the new
    recipe's gain comes in with the fade-in and its trim starts again from 0 dB, a wild change's
    gain glides over 30 ms and keeps the trim's window, and the switch glides both over 30 ms.
*/
class Chain
{
public:
    /** The twelve blocks, in the order the chain plays them. */
    using Blocks = std::tuple<blocks::Grit,
                              blocks::Filter,
                              blocks::Chorus,
                              blocks::Phaser,
                              blocks::Flange,
                              blocks::RingMod,
                              blocks::Tape,
                              blocks::Pulse,
                              blocks::AutoPan,
                              blocks::Stutter,
                              blocks::Echo,
                              blocks::Space>;

    /** Takes all of the chain's memory for the sample rate. Preparing again sounds like a new chain:
        memories empty, clocks at 0, the recipe rolled afresh and the mix and output level standing at
        the values of the first chunk, with no glide from earlier ones. (A host may set its values
        between prepare and the first chunk: LV2's does.)
    */
    void prepare (double sampleRate);

    bool isPrepared() const noexcept { return prepared; }

    /** Processes one chunk of the host's channels (one or two, numSamples at most maxChunk) in place
        at the host's tempo. Before prepare, it writes silence.
    */
    void runChunk (float* const* channels, int numChannels, int numSamples, double bpm, const ChainSettings& settings) noexcept;

    /** Gives every block its settings from the recipe. */
    void apply (const Recipe& r) noexcept;

    /** Plays the recipe from the next chunk on as if it had been rolled from the settings' roll,
        wild and twin, so that no change is pending.
    */
    void play (const Recipe& r, const ChainSettings& settings) noexcept;

    /** Empties every block's memories: delay lines, reverb, filter states, held samples. */
    void clearTails() noexcept;

    const Recipe& recipe() const noexcept { return current; }
    double sampleRate() const noexcept { return rate; }

    /** Whether a roll or twin change is waiting for the fade-out to end. */
    bool changePending() const noexcept { return fade.falling; }
    /** The recipe change's factor on the effected signal (0 to 1). */
    float wetFade() const noexcept { return fade.value; }
    /** The roll, wild and twin the recipe was rolled from (roll -1 until the first chunk), and
        whether LEVEL MATCH is on. */
    const ChainSettings& appliedSettings() const noexcept { return rolledFrom; }

    /** A block, for the tests and the benchmark to look into or set up: chain.get<blocks::Echo>(). */
    template <typename Block>
    const Block& get() const noexcept
    {
        return std::get<Block> (blocksInOrder);
    }

    template <typename Block>
    Block& get() noexcept
    {
        return std::get<Block> (blocksInOrder);
    }

    const OutputStage& output() const noexcept { return outputStage; }
    const LevelMatchGain& levelMatch() const noexcept { return matchGain; }
    const LevelMatchTrim& levelMatchTrim() const noexcept { return matchTrim; }
    LevelMatchTrim& levelMatchTrim() noexcept { return matchTrim; }

    /** The level-match gain on the effected signal, table and trim together, as a factor (1 with
        LEVEL MATCH off), as the last chunk left it: for the editor's readout and the render report. */
    std::atomic<float> totalMatchGain { 1.0f };
    /** Which recipe totalMatchGain belongs to: its roll times 2, plus 1 with twin on (-1: none yet). */
    std::atomic<int> totalMatchRecipe { -1 };
    static constexpr int matchRecipeKey (int roll, bool twin) noexcept { return roll * 2 + (twin ? 1 : 0); }

    LevelMeters meters;
    ScopeRings scope;

private:
    void refreshRecipe (const ChainSettings& settings) noexcept;
    void finishPendingChange (const ChainSettings& settings) noexcept;
    void copyInput (float* const* channels, int numChannels, int n) noexcept;
    void runBlocks (Chunk& chunk) noexcept;
    float tableGain() const noexcept;
    float matchFactor() const noexcept;
    void startMatching() noexcept;

    // The recipe being played, the roll, wild and twin it was rolled from (roll -1: none yet), and
    // whether LEVEL MATCH is on.
    Recipe current;
    ChainSettings rolledFrom { -1 };
    OutputStage::Fade fade;

    Blocks blocksInOrder;

    LevelMatchGain matchGain;
    LevelMatchTrim matchTrim;
    OutputStage outputStage;

    // The chunk being processed and an untouched copy of its input, two channels each.
    alignas (16) float work[2][maxChunk] = {};
    alignas (16) float dry[2][maxChunk] = {};

    double rate = 44100.0;
    bool prepared = false;
    bool firstChunk = true;
};

} // namespace tumbrix
