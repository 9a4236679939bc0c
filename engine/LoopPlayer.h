#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace tumbrix
{

/** Stereo audio that plays round and round: the test sound's beat or a file, made on the message
    thread at the rate the processor plays.
*/
struct Loop
{
    juce::AudioBuffer<float> audio; // two channels, at least one frame
    double sampleRate = 0.0; // Hz
    // Taken up at the place the loop before had reached, in proportion to the two lengths, rather
    // than from its start: the beat at a new tempo goes on in the bar where it was.
    bool keepsPlace = false;
};

/** Plays a loop in place of the input, and takes the next one from the message thread without a
    lock or an allocation on the audio thread. The message thread offers a finished loop; the audio
    thread takes it at the start of a block and crossfades to it from the loop it played, over
    switchFadeMs. The loop it left is handed back, never freed on the audio thread: the message
    thread frees it with collectRetired. A loop offered while the last one is still being handed
    back waits; one offered over a loop not yet taken replaces it (and the message thread frees the
    one replaced).

    While the player is off the input passes untouched; switching it on or off glides between the
    input and the loop over the same fade. Until a loop has been taken the player plays silence.
*/
class LoopPlayer
{
public:
    LoopPlayer() = default;
    ~LoopPlayer();

    static constexpr double switchFadeMs = 10.0;

    // Message thread.
    /** Hands a loop to the audio thread, to be played from its start (or its place, keepsPlace) at
        the next block.
    */
    void offer (std::unique_ptr<Loop> loop);

    /** Frees the loop the audio thread has handed back, if any. */
    void collectRetired();

    /** Whether the audio thread has a loop it has handed back, not yet collected. */
    bool hasRetired() const noexcept { return retired.load (std::memory_order_acquire) != nullptr; }

    /** Whether a loop offered is still waiting for the audio thread. */
    bool hasPending() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }

    /** Plays the loop in place of the input (true), or lets the input through (false). */
    void setOn (bool shouldPlay) noexcept { on.store (shouldPlay, std::memory_order_relaxed); }
    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }

    // Audio thread.
    /** Sets the fades' length for a sample rate; the message thread calls it before the audio starts. */
    void prepare (double sampleRate) noexcept;

    /** Writes the loop over the input of one block (right may be null), taking an offered loop
        first. Neither allocates nor locks.
    */
    void play (float* left, float* right, int numSamples) noexcept;

    /** The loop the audio thread plays now, for the tests; null before the first is taken. */
    const Loop* playing() const noexcept { return current; }

private:
    void takeOffered() noexcept;
    float sampleOf (const Loop* loop, int channel, int position) const noexcept;

    std::atomic<Loop*> pending { nullptr }; // offered, not yet taken: the message thread's until taken
    std::atomic<Loop*> retired { nullptr }; // handed back by the audio thread, for the message thread to free
    std::atomic<bool> on { false };

    // The audio thread's: the loop it plays and the one it fades from, with their positions in frames.
    Loop* current = nullptr;
    Loop* leaving = nullptr;
    int currentPosition = 0;
    int leavingPosition = 0;
    int fadeFrames = 441; // switchFadeMs at the rate given to prepare
    int swapFadeLeft = 0; // frames left of the crossfade from leaving to current
    int loopFrames = 0; // how far the switch has glided, 0 (the input) to fadeFrames (the loop)
};

} // namespace tumbrix
