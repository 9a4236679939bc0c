#pragma once

#include "InputLoops.h"
#include "LoopPlayer.h"
#include "StandaloneSettings.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace tumbrix
{

/** What the standalone application plays when no host gives it anything: its test sound, a loop
    that plays in place of the input so that a throw is heard at once (the beat, or an audio file
    dropped on the window), and its own tempo, which the synced blocks follow. The switch and the
    tempo are kept between runs in StandaloneSettings' file; the file dropped is not.

    Everything here but the player belongs to the message thread. The loops are made there, at the
    rate the processor was prepared for and, for the beat, at the tempo: a tick every tickMs makes
    the loop again when either has changed (a new device rate re-reads the file), and frees the
    loops the audio thread has handed back. A settings change is written once it has stood for
    saveAfterMs, and on destruction.
*/
class StandaloneInput : private juce::Timer
{
public:
    /** Loads the settings from the file and sets the tempo played from them. */
    StandaloneInput (std::atomic<double>& tempoPlayed, const juce::File& settingsFile);
    ~StandaloneInput() override;

    static constexpr int tickMs = 50;
    static constexpr int saveAfterMs = 500;

    /** Whether the test sound plays in place of the input. */
    bool testSoundOn() const noexcept { return settings.testSound; }
    void setTestSound (bool on);

    /** The tempo played while no host gives one, in bpm. */
    double tempo() const noexcept { return settings.tempo; }

    /** Plays a tempo from 30 to 300 bpm from the next block; anything else changes nothing and
        returns false.
    */
    bool setTempo (double bpm);

    /** Reads an audio file and plays it in a loop in place of the beat, and switches the test sound
        on. A file that cannot be read changes nothing but the message, which says why.
    */
    void playFile (const juce::File& file);

    /** The beat again, in place of a file. */
    void playBeat();

    /** The file playing in a loop; none while the beat plays. */
    const juce::File& playedFile() const noexcept { return loopFile; }

    /** What the test sound plays, in words: "the beat" or the file's name. */
    juce::String playedName() const;

    /** The one line the window shows about the last file dropped: that it plays (and how much of it,
        when it is long), or why it cannot and what plays on. Empty before the first.
    */
    const juce::String& message() const noexcept { return messageText; }
    bool messageIsProblem() const noexcept { return problem; }

    /** Counts the changes the window shows: the switch, the tempo, what plays and the message. */
    int changes() const noexcept { return changeCount; }

    /** What the tick does, at once: the loop made again for a new rate or tempo, the loops handed
        back freed, the settings written when due.
    */
    void refresh();

    /** The processor's prepareToPlay, before the audio starts. */
    void prepare (double sampleRate) noexcept;

    /** Writes the settings now, if they changed since the last write. */
    void saveSettings();

    LoopPlayer player;

private:
    void timerCallback() override { refresh(); }
    void changed();
    double loopRate() const noexcept;
    void makeLoop (bool keepPlace);
    void tell (const juce::String& text, bool isProblem);

    std::atomic<double>& tempoPlayed;
    const juce::File file;
    StandaloneSettings settings;
    StandaloneSettings written; // as the file holds them
    double settingsChangedMs = 0.0; // when settings last moved away from written

    std::atomic<double> preparedRate { 0.0 }; // Hz, 0 until prepared
    double madeRate = 0.0; // the rate the loop offered last was made at
    double madeTempo = 0.0; // and the tempo, for the beat
    juce::File loopFile;

    juce::String messageText;
    bool problem = false;
    int changeCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneInput)
};

} // namespace tumbrix
