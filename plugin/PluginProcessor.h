#pragma once

#include "Recipe.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** The Tumbrix audio processor: five parameters, the roll history, and the chain of twelve effect
    blocks that plays the recipe of the current roll. Audio is processed in chunks of at most 32
    samples so that a parameter change reaches the sound within one chunk.
*/
class TumbrixProcessor : public juce::AudioProcessor
{
public:
    TumbrixProcessor();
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

    juce::AudioProcessorValueTreeState apvts;
    bool runsInHost;
    juce::Array<int> rollHistory;

    // The effect chain.
    tumbrix::Recipe recipe;
    int appliedRoll = -1;
    float appliedWild = -1.0f;
    bool appliedTwin = true;
    float wetFade = 1.0f;
    bool changePending = false;
    double currentRate = 44100.0;

    juce::dsp::StateVariableTPTFilter<float> filter;
    juce::dsp::Chorus<float> chorus;
    juce::dsp::Chorus<float> flanger;
    juce::dsp::Phaser<float> phaser;
    juce::Reverb reverb;

    juce::AudioBuffer<float> echoBuffer;
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> dryBuffer;
    int echoWrite = 0;
    float echoDelay = 0.0f;
    float holdL = 0.0f, holdR = 0.0f;
    int holdCount = 0;
    double sweepPhase = 0.0;
    double pulsePhase = 0.0;

    juce::AudioBuffer<float> tapeBuffer;
    juce::AudioBuffer<float> stutterCapture;
    juce::AudioBuffer<float> stutterSlice;
    int tapeWrite = 0;
    int captureWrite = 0;
    int sliceLength = 0;
    int slicePos = 0;
    bool stutterActive = false;
    float stutterLevel = 0.0f;
    double ringPhase = 0.0;
    double panPhase = 0.0;
    double wowPhase = 0.0, flutterPhase = 0.0;
    double beatPosition = 0.0;
    float tapeState[2] = { 0.0f, 0.0f };

    std::atomic<float>* twinValue = nullptr;
    std::array<std::atomic<float>, tumbrix::numBlocks> blockLevels;
    std::array<std::atomic<float>, scopeSize> scopeDry;
    std::array<std::atomic<float>, scopeSize> scopeWet;
    std::atomic<int> scopeWrite { 0 };

    // The output stage.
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
    void finishPendingChange (int roll, float wild, bool twin);
    void setRollAsGesture (int newRoll);
    static void readNaNAsZero (juce::ValueTree& tree);
    void keepValuesOfMissingParameters (juce::ValueTree& tree) const;

    // Die one.
    void runGrit (int n);
    void runFilter (int n, double bpm);
    void runChorus (int n);
    void runPulse (int n, double bpm);
    void runEcho (int n, double bpm);
    void runSpace (int n);

    // Die two.
    void runPhaser (int n);
    void runFlange (int n);
    void runRingMod (int n);
    void runTape (int n);
    void runAutoPan (int n, double bpm);
    void runStutter (int n, double bpm);
    void freezeSlice();

    void runOutputStage (float* const* channels, int numChannels, int n);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TumbrixProcessor)
};
