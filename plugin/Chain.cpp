#include "ChainMath.h"
#include "PluginProcessor.h"

#include <cmath>
#include <emmintrin.h>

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
    {
        levelMeasured[b] = false;

        if (! recipe.active[b])
            blockLevels[(size_t) b].store (0.0f);
    }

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

    storeLevels (n);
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

        // A single NaN or infinity from the host would otherwise circulate for ever in the feedback
        // lines: it becomes 0, found by its exponent, four samples at a time.
        const __m128i exponent = _mm_set1_epi32 (0x7f800000);
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = _mm_loadu_ps (sources[ch] + i);
            const __m128i nonFinite = _mm_cmpeq_epi32 (_mm_and_si128 (_mm_castps_si128 (x), exponent), exponent);
            const __m128 y = _mm_andnot_ps (_mm_castsi128_ps (nonFinite), x);
            _mm_storeu_ps (work + i, y);
            _mm_storeu_ps (dry + i, y);
        }

        for (; i < n; ++i)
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
    float* const energy = levelEnergy[block];

    // Each sample's left * left + right * right, four samples at a time; summed in storeLevels.
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_loadu_ps (left + i);
        const __m128 r = _mm_loadu_ps (right + i);
        _mm_store_ps (energy + i, _mm_add_ps (_mm_mul_ps (l, l), _mm_mul_ps (r, r)));
    }

    for (; i < n; ++i)
        energy[i] = left[i] * left[i] + right[i] * right[i];

    levelMeasured[block] = true;
}

void TumbrixProcessor::storeLevels (int n)
{
    // Each block's energies summed in order from the first sample, one block in each lane: the same
    // sums as one block at a time, but four independent chains of additions run side by side.
    static_assert (tumbrix::numBlocks % 4 == 0);

    for (int first = 0; first < tumbrix::numBlocks; first += 4)
    {
        if (! (levelMeasured[first] || levelMeasured[first + 1] || levelMeasured[first + 2] || levelMeasured[first + 3]))
            continue;

        const float* const e0 = levelEnergy[first];
        const float* const e1 = levelEnergy[first + 1];
        const float* const e2 = levelEnergy[first + 2];
        const float* const e3 = levelEnergy[first + 3];
        __m128 sum = _mm_setzero_ps();
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            // Rows of four samples of each block turned into columns of four blocks for each sample.
            __m128 s0 = _mm_load_ps (e0 + i), s1 = _mm_load_ps (e1 + i), s2 = _mm_load_ps (e2 + i), s3 = _mm_load_ps (e3 + i);
            _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
            sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, s0), s1), s2), s3);
        }

        for (; i < n; ++i)
            sum = _mm_add_ps (sum, _mm_setr_ps (e0[i], e1[i], e2[i], e3[i]));

        alignas (16) float sums[4];
        _mm_store_ps (sums, sum);

        for (int lane = 0; lane < 4; ++lane)
            if (levelMeasured[first + lane])
                storeLevel (first + lane, sums[lane], n);
    }
}

void TumbrixProcessor::storeLevel (int block, float energy, int n)
{
    const float rms = std::sqrt (energy / (float) (2 * n));
    auto& level = blockLevels[(size_t) block];
    const float old = level.load (std::memory_order_relaxed);
    level.store (old < rms ? rms : meterKeep * old + meterFall * rms, std::memory_order_relaxed);
}
