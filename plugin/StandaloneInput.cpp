/*
 * Keeps the test loop and the tempo in step with the settings and the device rate. Setters change
 * settings at once and count the change; refresh, run by the timer, compares the rate and tempo
 * wanted with those the last loop was made for, and offers the player a new loop when they differ.
 * Settings reach the disk later, by comparison with the copy last written.
 */
#include "StandaloneInput.h"

#include <cmath>

namespace tumbrix
{

namespace
{
    // The rate the standalone wrapper gives the processor before its device starts.
    constexpr double rateBeforePrepare = 44100.0;

    juce::String minutesAndSeconds (double seconds)
    {
        // Rounded down: 125.7 seconds give 125, shown as 2:05.
        const auto whole = (int) std::floor (seconds);
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }
} // namespace

StandaloneInput::StandaloneInput (std::atomic<double>& tempoToSet, const juce::File& settingsFile)
    : tempoPlayed (tempoToSet)
    , file (settingsFile)
    , settings (StandaloneSettings::load (settingsFile))
    , written (settings)
{
    tempoPlayed.store (settings.tempo, std::memory_order_relaxed);
    player.setOn (settings.testSound);
    startTimer (tickMs);
}

StandaloneInput::~StandaloneInput()
{
    stopTimer();
    saveSettings();
}

void StandaloneInput::prepare (double sampleRate) noexcept
{
    player.prepare (sampleRate);
    // Stored after the player is prepared. The release pairs with the acquire loads, so a thread
    // that sees this rate also sees what the player's prepare wrote.
    preparedRate.store (sampleRate, std::memory_order_release);
}

double StandaloneInput::loopRate() const noexcept
{
    const double rate = preparedRate.load (std::memory_order_acquire);
    return rate > 0.0 ? rate : rateBeforePrepare;
}

void StandaloneInput::changed()
{
    ++changeCount;

    // Each further change while settings are unsaved restarts the wait, so dragging the tempo does
    // not write at every step. A setting changed back to its written value needs no write.
    if (settings != written)
        settingsChangedMs = juce::Time::getMillisecondCounterHiRes();
}

void StandaloneInput::tell (const juce::String& text, bool isProblem)
{
    messageText = text;
    problem = isProblem;
    changed();
}

void StandaloneInput::setTestSound (bool on)
{
    if (on == settings.testSound)
        return;

    settings.testSound = on;
    player.setOn (on);
    changed();
}

bool StandaloneInput::setTempo (double bpm)
{
    if (! StandaloneSettings::isTempo (bpm))
        return false;

    if (bpm != settings.tempo)
    {
        settings.tempo = bpm;
        tempoPlayed.store (bpm, std::memory_order_relaxed);
        changed();
    }

    return true;
}

juce::String StandaloneInput::playedName() const
{
    return loopFile == juce::File() ? juce::String ("the beat") : loopFile.getFileName();
}

void StandaloneInput::makeLoop (bool keepPlace)
{
    const double rate = loopRate();

    if (loopFile != juce::File())
    {
        auto read = loops::readFileLoop (loopFile, rate);

        if (read.loop != nullptr)
        {
            player.offer (std::move (read.loop));
            // madeTempo stays as it was, since a file's loop does not depend on the tempo.
            madeRate = rate;
            return;
        }

        // Read again for a new rate, the file has gone or changed since it was dropped.
        loopFile = juce::File();
        tell (read.error + ": the beat plays instead", true);
    }

    auto beat = loops::makeBeatLoop (rate, settings.tempo);
    beat->keepsPlace = keepPlace;
    player.offer (std::move (beat));
    madeRate = rate;
    madeTempo = settings.tempo;
}

void StandaloneInput::playFile (const juce::File& dropped)
{
    const double rate = loopRate();
    auto read = loops::readFileLoop (dropped, rate);

    if (read.loop == nullptr)
    {
        // loopFile is not yet replaced here, so playedName still names what was playing before the
        // drop.
        tell (read.error + (settings.testSound ? ": " + playedName() + " plays on" : juce::String()), true);
        return;
    }

    player.offer (std::move (read.loop));
    madeRate = rate;
    loopFile = dropped;
    setTestSound (true);

    auto text = dropped.getFileName() + " plays in a loop";

    if (read.cut)
        text << ": its first " << juce::String (juce::roundToInt (loops::longestFileSeconds / 60.0)) << " minutes, of " << minutesAndSeconds (read.fileSeconds);

    tell (text, false);
}

void StandaloneInput::playBeat()
{
    if (loopFile == juce::File())
        return;

    loopFile = juce::File();
    makeLoop (false);
    tell ({}, false);
}

void StandaloneInput::refresh()
{
    player.collectRetired();

    const bool prepared = preparedRate.load (std::memory_order_acquire) > 0.0;

    // madeRate starts at 0, so the first tick after prepare makes a loop. A file dropped before
    // that was read at 44100 Hz; if the device then runs at 48000, this reads it again.
    if (prepared && loopRate() != madeRate)
        makeLoop (loopFile == juce::File());
    else if (prepared && loopFile == juce::File() && settings.tempo != madeTempo)
        makeLoop (true);

    if (settings != written && juce::Time::getMillisecondCounterHiRes() - settingsChangedMs >= saveAfterMs)
        saveSettings();
}

void StandaloneInput::saveSettings()
{
    // Written once whatever happens, so that a file that cannot be written is not tried on every tick.
    if (settings != written)
    {
        settings.save (file);
        written = settings;
    }
}

} // namespace tumbrix
