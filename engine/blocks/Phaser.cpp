#include "Phaser.h"

#include "LevelMeters.h"

namespace tumbrix::blocks
{

void Phaser::prepare (double sampleRate)
{
    // Back to the defaults first: the phaser keeps its smoothed settings across prepare and reset.
    phaser = {};
    phaser.prepare (sampleRate, maxChunk);
}

void Phaser::clearTails() noexcept
{
    phaser.reset();
}

void Phaser::set (const Recipe& recipe) noexcept
{
    on = recipe.active[number];
    phaser.setRate (recipe.phaserRate);
    phaser.setDepth (recipe.phaserDepth);
    phaser.setCentreFrequency (recipe.phaserFreq);
    phaser.setFeedback (recipe.phaserFeedback);
    phaser.setMix (recipe.phaserMix);
}

void Phaser::process (Chunk& chunk, StereoChorus* delaysAlongside) noexcept
{
    if (! on)
        return;

    phaser.process (chunk.left, chunk.right, chunk.n, delaysAlongside);
    chunk.meters.measure (number, chunk);
}

} // namespace tumbrix::blocks
