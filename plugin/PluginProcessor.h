#pragma once

#include "ClockedGains.h"
#include "Recipe.h"
#include "Signup.h"
#include "StereoChorus.h"
#include "StereoFilter.h"
#include "StereoPhaser.h"
#include "StereoReverb.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>

/** The Tumbrix audio processor: five parameters, the roll history, and the chain of twelve effect
    blocks that plays the recipe of the current roll. Audio is processed in chunks of at most 32
    samples so that a parameter change reaches the sound within one chunk.
*/
class TumbrixProcessor : public juce::AudioProcessor
{
public:
    /** Only the plug-in entry point asks for the user's sign-up record; the command-line tool and the
        tests leave it alone, so they never read, write or submit it.
    */
    explicit TumbrixProcessor (tumbrix::SignupRecord signupRecord = tumbrix::SignupRecord::leftAlone);
    ~TumbrixProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The state tree's XML from a saved state, or nullptr when the data is no usable Tumbrix state.
        Damaged text is refused before the framework's XML reader sees it: on some it reads past its
        buffer or never returns. Everything that reads a state goes through here.
    */
    static std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

    static constexpr const char* stateType = "Tumbrix";

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Throws the dice: remembers the current roll and sets a new, different one as a host gesture. */
    void rollDice();

    /** Goes back to the newest roll of the history, taking it off, as a host gesture. Returns false,
        changing nothing, when the history is empty.
    */
    bool goBack();

    void runChunk (float* const* channels, int numChannels, int numSamples, double bpm);
    void apply (const tumbrix::Recipe& r);
    void clearTails();

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    static constexpr int maxChunk = 32;
    static constexpr int scopeSize = 4096;
    static constexpr int maxHistory = 100;

    // The parameters' defaults, which a value that is not a number is read as.
    static constexpr int defaultRoll = 7;
    static constexpr float defaultWild = 0.5f;
    static constexpr float defaultMix = 1.0f;
    static constexpr float defaultOut = 0.0f;
    static constexpr bool defaultTwin = true;

    /** A parameter's raw value, or fallback when a host has set it to something that is not a
        number. Lock-free, for the audio thread and the editor alike.
    */
    static float readValue (const std::atomic<float>& raw, float fallback) noexcept
    {
        const float value = raw.load (std::memory_order_relaxed);
        return std::isnan (value) ? fallback : value;
    }

    /** The roll, wild and twin values as the chain plays them; the editor shows the same. */
    int currentRoll() const noexcept { return juce::roundToInt (readValue (*rollValue, (float) defaultRoll)); }
    float currentWild() const noexcept { return readValue (*wildValue, defaultWild); }
    bool twinOn() const noexcept { return readValue (*twinValue, defaultTwin ? 1.0f : 0.0f) > twinOnAbove; }

    static constexpr float twinOnAbove = 0.5f;

    juce::AudioProcessorValueTreeState apvts;
    tumbrix::Signup signup;
    bool runsInHost;
    juce::Array<int> rollHistory;

    // The effect chain. Each member names the block that owns it; lengths and positions are in
    // samples, phases in cycles (0 to 1), clocks in beats.

    // The recipe being played, and the roll, wild and twin values it was rolled from (-1: none yet).
    tumbrix::Recipe recipe;
    int appliedRoll = -1;
    float appliedWild = -1.0f;
    bool appliedTwin = true;
    // Recipe change: factor on the effected signal (0 to 1), and whether a swap waits for it to reach 0.
    float wetFade = 1.0f;
    bool changePending = false;
    // The sample rate given to prepareToPlay, in Hz.
    double currentRate = 44100.0;

    // FILTER, CHORUS, FLANGE (a second chorus), PHASER and SPACE: the project's stereo versions of
    // the framework's StateVariableTPTFilter, Chorus, Phaser and Reverb, which sound the same to the bit.
    tumbrix::StereoFilter filter;
    tumbrix::StereoChorus chorus;
    tumbrix::StereoChorus flanger;
    tumbrix::StereoPhaser phaser;
    tumbrix::StereoReverb reverb;

    // ECHO: the delay line, 2 channels of 3 seconds plus 4 samples.
    juce::AudioBuffer<float> echoBuffer;
    // The chain: the chunk being processed and an untouched copy of its input, 2 channels of 32 samples.
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> dryBuffer;
    // ECHO: the next write position in echoBuffer, and the gliding delay in samples (0 or less: not set).
    int echoWrite = 0;
    float echoDelay = 0.0f;
    // GRIT: the held left and right samples, and how many samples remain before the next is taken.
    float holdL = 0.0f, holdR = 0.0f;
    int holdCount = 0;
    // FILTER: the cutoff sweep's phase, in cycles.
    double sweepPhase = 0.0;
    // PULSE: the phase within the current note division, in cycles.
    double pulsePhase = 0.0;

    // TAPE: the delay line, 2 channels of 30 ms plus 8 samples.
    juce::AudioBuffer<float> tapeBuffer;
    // STUTTER: the running recording and the frozen slice, 2 channels of 3 seconds plus 4 samples each.
    juce::AudioBuffer<float> stutterCapture;
    juce::AudioBuffer<float> stutterSlice;
    // TAPE: the next write position in tapeBuffer.
    int tapeWrite = 0;
    // STUTTER: the next write position in stutterCapture, the slice's length and the playback counter
    // in it, in samples; whether this cycle's window has begun; the blend towards the slice (0 to 1).
    int captureWrite = 0;
    int sliceLength = 0;
    int slicePos = 0;
    bool stutterActive = false;
    float stutterLevel = 0.0f;
    // RING MOD: the carrier's phase, in cycles.
    double ringPhase = 0.0;
    // AUTO PAN: the pan sweep's phase, in cycles.
    double panPhase = 0.0;
    // TAPE: the wow (0.7 Hz) and flutter (7.3 Hz) phases, in cycles.
    double wowPhase = 0.0, flutterPhase = 0.0;
    // STUTTER: the beat counter since preparation, in beats, wrapped at 4096.
    double beatPosition = 0.0;
    // TAPE: the tone filter's state, left and right.
    float tapeState[2] = { 0.0f, 0.0f };

    std::atomic<float>* twinValue = nullptr;
    std::array<std::atomic<float>, tumbrix::numBlocks> blockLevels;
    // The level meters: each block's output energy per sample of the chunk, summed at its end, and
    // whether the block has measured it in this chunk.
    alignas (16) float levelEnergy[tumbrix::numBlocks][maxChunk] = {};
    bool levelMeasured[tumbrix::numBlocks] = {};
    std::array<std::atomic<float>, scopeSize> scopeDry;
    std::array<std::atomic<float>, scopeSize> scopeWet;
    std::atomic<int> scopeWrite { 0 };

    // The output stage: the dry/wet mix (0 to 1) and the output gain (a factor, not decibels), each
    // gliding to a new value over 30 ms.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoothed;

    std::atomic<float>* rollValue = nullptr;
    std::atomic<float>* wildValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outValue = nullptr;

private:
    void refreshRecipe (int roll, float wild, bool twin);
    void copyInput (float* const* channels, int numChannels, int n);
    void updateLevel (int block, int n);
    void storeLevels (int n);
    void storeLevel (int block, float energy, int n);
    void finishPendingChange (int roll, float wild, bool twin);
    void setRollAsGesture (int newRoll);
    static void readNaNAsZero (juce::ValueTree& tree);
    void keepValuesOfMissingParameters (juce::ValueTree& tree) const;

    // Die one.
    void runGrit (int n);
    void runFilter (int n, double bpm);
    void runChorus (int n);
    tumbrix::chain::PulseEnvelope pulseEnvelope (double bpm) const;
    void runPulse (int n, double bpm);
    void runEcho (int n, double bpm);
    void echoReadPositions (int n, float target, float* positions);
    void runEchoReadsFirst (int n, int write, const float* positions);
    void runEchoInOrder (int n, int write, const float* positions);
    void runSpace (int n);

    // Die two.
    void runPhaser (int n);
    void runFlange (int n);
    void runRingMod (int n);
    tumbrix::chain::TapeWobble tapeWobble();
    bool tapeReadsBehindChunk (int n) const;
    void writeTapeChunk (int n);
    void runTape (int n);
    tumbrix::chain::PanSweep panSweep (double bpm) const;
    void runAutoPan (int n, double bpm);
    void runStutter (int n, double bpm);
    void freezeSlice();

    void runOutputStage (float* const* channels, int numChannels, int n);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TumbrixProcessor)
};
