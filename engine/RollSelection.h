#pragma once

#include "Recipe.h"
#include "RecipeFields.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tumbrix
{

/** What a throw must honour for one block: nothing, the block on, or the block off. */
enum class Keep
{
    free,
    on,
    off
};

/** A set of blocks, one bit per block number (bit 0 is FILTER). */
using BlockSet = std::uint16_t;

constexpr BlockSet blockBit (int block) noexcept { return (BlockSet) (1u << block); }

/** The first die's six blocks and the second die's six. */
inline constexpr BlockSet dieOneBlocks = 0x003f;
inline constexpr BlockSet dieTwoBlocks = 0x0fc0;

constexpr bool onSecondDie (int block) noexcept { return (dieTwoBlocks & blockBit (block)) != 0; }

inline constexpr int firstRoll = 1;
inline constexpr int lastRoll = 9999;
inline constexpr int numRolls = lastRoll - firstRoll + 1;

/** Blocks that must be on and blocks that must be off. */
struct BlockChoice
{
    BlockSet on = 0;
    BlockSet off = 0;

    bool fits (BlockSet lit) const noexcept { return (lit & on) == on && (lit & off) == 0; }

    /** No block is asked for either way. */
    bool isFree() const noexcept { return on == 0 && off == 0; }

    /** The choice as it counts for that twin setting: with the second die off its blocks are never
        on, so whatever is asked of them is dropped (asking them on can then never fit).
    */
    BlockChoice forTwin (bool twin) const noexcept
    {
        const BlockSet counted = twin ? (BlockSet) (dieOneBlocks | dieTwoBlocks) : dieOneBlocks;
        return { (BlockSet) (on & counted), (BlockSet) (off & counted) };
    }

    /** The choice the twelve keeps make. */
    static BlockChoice fromKeeps (const std::array<Keep, numBlocks>& keeps) noexcept;
};

/** Which blocks every roll turns on, with the second die on and off. Which blocks are on depends on
    the roll and the twin switch alone (the wild amount only scales settings), so the table answers
    for every wild amount, and finding the rolls that fit a choice of blocks reads 9999 entries and
    no recipe. Built once, on first use, from the recipes themselves; it is never read on the audio
    thread.
*/
class BlockTable
{
public:
    /** The one table, built on the first call (some milliseconds). */
    static const BlockTable& get();

    /** The blocks that roll turns on; the roll must be from 1 to 9999. */
    BlockSet blocksOn (int rollNumber, bool twin) const noexcept { return lit[twin ? 1 : 0][(std::size_t) (rollNumber - firstRoll)]; }

    /** How many rolls from..to fit the choice, leaving out the roll "excluded" (0 leaves out none). */
    int countFitting (BlockChoice choice, bool twin, int excluded = 0, int from = firstRoll, int to = lastRoll) const noexcept;

    /** The index-th (from 0) of the rolls that countFitting counts over the whole range, or 0 when
        there are not that many.
    */
    int nthFitting (BlockChoice choice, bool twin, int index, int excluded = 0) const noexcept;

    BlockTable();

private:
    std::array<std::array<BlockSet, numRolls>, 2> lit {};
};

/** One condition on a recipe field: the field, a comparison and the number (or yes-no value) it is
    compared with. A condition is about its field's block, so it holds only where that block is on.
*/
struct FieldCondition
{
    enum class Comparison
    {
        less,
        lessOrEqual,
        equal,
        notEqual,
        greaterOrEqual,
        greater
    };

    const RecipeField* field = nullptr;
    Comparison comparison = Comparison::equal;
    float numberValue = 0.0f; // for single-precision fields, rounded once from the text
    double wholeValue = 0.0; // for integer fields and, as 0 or 1, for yes-no fields

    /** Whether the field's value compares as asked; the block being on is the selection's business. */
    bool holdsFor (const Recipe& recipe) const;
};

/** Reads one condition such as "echoFeedback>=0.5", "echoPingPong=true" or "echoDiv = 1/8 dotted".
    Field names match in any letter case and spaces may stand around the comparison. A field whose
    numbers stand for something also takes the chain view's words for them, with = or != (the
    filter's type and the note divisions). On failure the message says what is wrong with the text.
*/
juce::Result parseCondition (const juce::String& text, FieldCondition& condition);

/** The block of that name in any letter case, with a space, a hyphen or an underscore inside
    "RING MOD" and "AUTO PAN"; -1 for none.
*/
int findBlock (const juce::String& name);

/** Which rolls to pick: blocks that must be on or off, field conditions, the roll range, and the wild
    and twin values the recipes are rolled with. The blocks are read from the block table; a recipe is
    rolled only for a roll whose blocks fit and only when there are conditions.
*/
struct RollSelection
{
    BlockChoice blocks;
    std::vector<FieldCondition> conditions;
    float wild = 0.5f;
    bool twin = true;
    int from = firstRoll;
    int to = lastRoll;

    /** The blocks asked on and off, with each condition's block asked on. */
    BlockChoice blocksAsked() const noexcept;

    /** The matching rolls in increasing order, at most limit of them (no limit when it is 0). */
    std::vector<int> select (int limit = 0) const;
};

} // namespace tumbrix
