#pragma once

#include "Chunk.h"
#include "Recipe.h"

#include <array>
#include <atomic>

namespace tumbrix
{

/** The twelve blocks' output levels, which the editor's level bars read: each chunk's RMS over both
    channels, rising at once and falling by a share of the distance each chunk. A block that is off
    reads 0.
*/
class LevelMeters
{
public:
    LevelMeters() noexcept;

    /** At the start of a chunk: forgets what was measured, and sets the meters of blocks that are off to 0. */
    void startChunk (const bool* active) noexcept;

    /** A block's output, as it leaves the chunk: each sample's left squared plus right squared. */
    void measure (int block, const Chunk& chunk) noexcept;

    /** At the end of a chunk of n samples: moves the meter of every block measured in it. */
    void store (int n) noexcept;

    /** Every meter back to 0. */
    void clear() noexcept;

    /** The level of each block, in block-number order; written by the audio thread only. */
    std::array<std::atomic<float>, numBlocks> levels;

private:
    void storeLevel (int block, float sum, int n) noexcept;

    // Each block's energy per sample of the chunk, and whether the block has measured it in this chunk.
    alignas (16) float energy[numBlocks][maxChunk] = {};
    bool measured[numBlocks] = {};
};

} // namespace tumbrix
