#include "LoopPlayer.h"

#include <cmath>

namespace tumbrix
{

LoopPlayer::~LoopPlayer()
{
    // The audio has stopped: every loop left is the message thread's to free.
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete leaving;
    delete current;
}

void LoopPlayer::offer (std::unique_ptr<Loop> loop)
{
    // A loop offered before and not yet taken is the message thread's still, and is freed here.
    delete pending.exchange (loop.release(), std::memory_order_acq_rel);
}

void LoopPlayer::collectRetired()
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
}

void LoopPlayer::prepare (double sampleRate) noexcept
{
    fadeFrames = juce::jmax (1, (int) std::lround (sampleRate * switchFadeMs / 1000.0));
}

void LoopPlayer::takeOffered() noexcept
{
    // One loop in hand at a time: the one left last must be faded out and collected first.
    if (swapFadeLeft > 0 || retired.load (std::memory_order_acquire) != nullptr || pending.load (std::memory_order_relaxed) == nullptr)
        return;

    auto* next = pending.exchange (nullptr, std::memory_order_acq_rel);

    if (next == nullptr)
        return;

    // Worked out while the loop before is still the audio thread's own.
    const auto nextFrames = (juce::int64) next->audio.getNumSamples();
    const auto place = next->keepsPlace && current != nullptr ? (juce::int64) currentPosition * nextFrames / current->audio.getNumSamples() : 0;

    if (loopFrames > 0)
    {
        // Heard: crossfaded from what played (silence before the first loop).
        leaving = current;
        leavingPosition = currentPosition;
        swapFadeLeft = fadeFrames;
    }
    else if (current != nullptr)
    {
        retired.store (current, std::memory_order_release);
    }

    current = next;
    currentPosition = (int) juce::jlimit ((juce::int64) 0, nextFrames - 1, place);
}

float LoopPlayer::sampleOf (const Loop* loop, int channel, int position) const noexcept
{
    return loop != nullptr ? loop->audio.getSample (channel, position) : 0.0f;
}

void LoopPlayer::play (float* left, float* right, int numSamples) noexcept
{
    takeOffered();

    const int target = on.load (std::memory_order_relaxed) ? fadeFrames : 0;
    loopFrames = juce::jmin (loopFrames, fadeFrames);

    for (int i = 0; i < numSamples; ++i)
    {
        if (loopFrames != target)
            loopFrames += target > loopFrames ? 1 : -1;

        if (loopFrames == 0 && swapFadeLeft == 0)
            continue; // the input plays, and the loop waits where it was

        const float loopGain = (float) loopFrames / (float) fadeFrames;

        float loopLeft = sampleOf (current, 0, currentPosition);
        float loopRight = sampleOf (current, 1, currentPosition);

        if (current != nullptr && ++currentPosition >= current->audio.getNumSamples())
            currentPosition = 0;

        if (swapFadeLeft > 0)
        {
            const float away = (float) swapFadeLeft / (float) fadeFrames;
            loopLeft = loopLeft * (1.0f - away) + sampleOf (leaving, 0, leavingPosition) * away;
            loopRight = loopRight * (1.0f - away) + sampleOf (leaving, 1, leavingPosition) * away;

            if (leaving != nullptr && ++leavingPosition >= leaving->audio.getNumSamples())
                leavingPosition = 0;

            if (--swapFadeLeft == 0 && leaving != nullptr)
            {
                retired.store (leaving, std::memory_order_release);
                leaving = nullptr;
            }
        }

        // Whole, the loop's own samples: a file plays as it was read.
        left[i] = loopFrames == fadeFrames ? loopLeft : left[i] + (loopLeft - left[i]) * loopGain;

        if (right != nullptr)
            right[i] = loopFrames == fadeFrames ? loopRight : right[i] + (loopRight - right[i]) * loopGain;
    }
}

} // namespace tumbrix
