#include "ChainMath.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
static constexpr double longLineSeconds = 3.0;
static constexpr double tapeLineSeconds = 0.03;
static constexpr double smoothingSeconds = 0.03;
static constexpr float wildThreshold = 0.001f;
static constexpr int tapeLineGuard = 8;

// CHORUS keeps a fixed centre delay and no feedback; only FLANGE's settings are rolled.
static constexpr float chorusCentreDelayMs = 8.0f;
static constexpr float chorusFeedback = 0.0f;

// SPACE: half the rolled amount is wet, and the dry level gives up half of that.
static constexpr float spaceShare = 0.5f;
static constexpr float spaceWidth = 1.0f;

// The level meters rise at once and fall by this share of the distance each chunk.
static constexpr float meterFall = 0.04f;
static constexpr float meterKeep = 0.96f;

bool isFinite (float x) noexcept { return std::isfinite (x); }
} // namespace

void TumbrixProcessor::prepareToPlay (double sampleRate, int)
{
    currentRate = sampleRate;

    // Preparing again must sound like a new processor: the DSP processors keep their smoothed
    // settings across prepare and reset, so they go back to their defaults first.
    filter = {};
    chorus = {};
    flanger = {};
    phaser = {};
    reverb.setParameters ({});

    filter.prepare (sampleRate);
    chorus.prepare (sampleRate, maxChunk);
    flanger.prepare (sampleRate, maxChunk);
    phaser.prepare (sampleRate, maxChunk);
    reverb.setSampleRate (sampleRate);

    const int longLine = (int) (longLineSeconds * sampleRate) + tumbrix::chain::longLineGuard;
    tapeBuffer.setSize (2, (int) (tapeLineSeconds * sampleRate) + tapeLineGuard);
    stutterCapture.setSize (2, longLine);
    stutterSlice.setSize (2, longLine);
    echoBuffer.setSize (2, longLine);
    workBuffer.setSize (2, maxChunk);
    dryBuffer.setSize (2, maxChunk);

    mixSmoothed.reset (sampleRate, smoothingSeconds);
    mixSmoothed.setCurrentAndTargetValue (readValue (*mixValue, defaultMix));
    gainSmoothed.reset (sampleRate, smoothingSeconds);
    gainSmoothed.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (readValue (*outValue, defaultOut)));

    appliedRoll = -1;
    wetFade = 1.0f;
    changePending = false;

    sweepPhase = pulsePhase = ringPhase = panPhase = wowPhase = flutterPhase = beatPosition = 0.0;

    clearTails();
}

void TumbrixProcessor::apply (const tumbrix::Recipe& r)
{
    recipe = r;

    using FilterType = tumbrix::StereoFilter::Type;
    filter.setType (r.filterType == 0 ? FilterType::lowpass
                                      : (r.filterType == 1 ? FilterType::bandpass : FilterType::highpass));
    filter.setResonance (r.filterRes);

    chorus.setRate (r.chorusRate);
    chorus.setDepth (r.chorusDepth);
    chorus.setCentreDelay (chorusCentreDelayMs);
    chorus.setFeedback (chorusFeedback);
    chorus.setMix (r.chorusMix);

    juce::Reverb::Parameters space;
    space.roomSize = r.spaceSize;
    space.damping = r.spaceDamp;
    space.wetLevel = spaceShare * r.spaceMix;
    space.dryLevel = spaceShare * (1.0f - spaceShare * r.spaceMix);
    space.width = spaceWidth;
    space.freezeMode = 0.0f;
    reverb.setParameters (space);

    phaser.setRate (r.phaserRate);
    phaser.setDepth (r.phaserDepth);
    phaser.setCentreFrequency (r.phaserFreq);
    phaser.setFeedback (r.phaserFeedback);
    phaser.setMix (r.phaserMix);

    flanger.setRate (r.flangeRate);
    flanger.setDepth (r.flangeDepth);
    flanger.setCentreDelay (r.flangeDelay);
    flanger.setFeedback (r.flangeFeedback);
    flanger.setMix (r.flangeMix);
}

void TumbrixProcessor::clearTails()
{
    filter.reset();
    chorus.reset();
    flanger.reset();
    phaser.reset();
    reverb.reset();

    tapeBuffer.clear();
    stutterCapture.clear();
    stutterSlice.clear();

    stutterLevel = 0.0f;
    tapeState[0] = tapeState[1] = 0.0f;
    tapeWrite = captureWrite = sliceLength = slicePos = 0;
    stutterActive = false;

    echoBuffer.clear();
    echoWrite = 0;
    echoDelay = 0.0f;
    holdL = holdR = 0.0f;
    holdCount = 0;
}

void TumbrixProcessor::runChunk (float* const* channels, int numChannels, int numSamples, double bpm)
{
    const int n = numSamples;

    // A host that plays before preparing gets silence: the lines have no length yet.
    if (workBuffer.getNumSamples() < n)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (channels[ch], n);

        return;
    }

    const int roll = currentRoll();
    const float wild = currentWild();
    const bool twin = twinOn();

    refreshRecipe (roll, wild, twin);
    copyInput (channels, numChannels, n);

    for (int b = 0; b < tumbrix::numBlocks; ++b)
        if (! recipe.active[b])
            blockLevels[(size_t) b].store (0.0f);

    runGrit (n);
    runFilter (n, bpm);
    runChorus (n);
    runPhaser (n);
    runFlange (n);
    runRingMod (n);
    runTape (n);
    runPulse (n, bpm);
    runAutoPan (n, bpm);
    runStutter (n, bpm);
    runEcho (n, bpm);
    runSpace (n);

    runOutputStage (channels, numChannels, n);

    if (changePending && wetFade <= 0.0f)
        finishPendingChange (roll, wild, twin);
}

void TumbrixProcessor::refreshRecipe (int roll, float wild, bool twin)
{
    if (appliedRoll < 0)
    {
        appliedRoll = roll;
        appliedWild = wild;
        appliedTwin = twin;
        apply (tumbrix::roll (roll, wild, twin));
    }
    else if (roll != appliedRoll || twin != appliedTwin)
    {
        // Played with the old recipe while the effected signal fades out; the swap happens at the end of a chunk.
        changePending = true;
    }
    else if (! changePending && std::abs (wild - appliedWild) > wildThreshold)
    {
        // Wild re-rolls at once and keeps the tails, so turning the knob changes the sound smoothly.
        appliedWild = wild;
        apply (tumbrix::roll (roll, wild, twin));
    }
}

void TumbrixProcessor::finishPendingChange (int roll, float wild, bool twin)
{
    changePending = false;
    appliedRoll = roll;
    appliedWild = wild;
    appliedTwin = twin;
    clearTails();
    apply (tumbrix::roll (appliedRoll, appliedWild, appliedTwin));
}

void TumbrixProcessor::copyInput (float* const* channels, int numChannels, int n)
{
    const float* const sources[2] = { channels[0], numChannels > 1 ? channels[1] : channels[0] };

    for (int ch = 0; ch < 2; ++ch)
    {
        float* const work = workBuffer.getWritePointer (ch);
        float* const dry = dryBuffer.getWritePointer (ch);

        // A single NaN or infinity from the host would otherwise circulate for ever in the feedback lines.
        for (int i = 0; i < n; ++i)
        {
            const float x = sources[ch][i];
            work[i] = dry[i] = isFinite (x) ? x : 0.0f;
        }
    }
}

void TumbrixProcessor::updateLevel (int block, int n)
{
    const float* const left = workBuffer.getReadPointer (0);
    const float* const right = workBuffer.getReadPointer (1);

    float sum = 0.0f;

    for (int i = 0; i < n; ++i)
        sum += left[i] * left[i] + right[i] * right[i];

    const float rms = std::sqrt (sum / (float) (2 * n));
    auto& level = blockLevels[(size_t) block];
    const float old = level.load (std::memory_order_relaxed);
    level.store (old < rms ? rms : meterKeep * old + meterFall * rms, std::memory_order_relaxed);
}
