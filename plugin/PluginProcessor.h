#pragma once

#include "Chain.h"
#include "Favourites.h"
#include "QuitOnSignals.h"
#include "RollSelection.h"
#include "Signup.h"
#include "StandaloneInput.h"
#include "ThrowText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>

/** The Tumbrix audio processor: six parameters, the roll history and what the throws keep, the
    saved state, the sign-up record, and the effect chain that plays the recipe of the current roll.
    Audio is processed in chunks of at most 32 samples so that a parameter change reaches the sound
    within one chunk.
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

    /** The framework's bypass, which lets the input through; the host's tempo in a bypassed block is
        held as in any other, since an LV2 host sends it only when it changes.
    */
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    /** The editor window; defined with the editor, which the processor does not include. */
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

    /** Throws the dice: remembers the current roll and sets a new, different one as a host gesture,
        drawn uniformly from the rolls that fit the keeps. With nothing kept that is every other roll
        from 1 to 9999. When no other roll fits, nothing changes.
    */
    void rollDice();

    /** Goes straight to a roll from 1 to 9999 as a throw would: the current roll goes on the history
        and the new one is set as one host gesture. Anything else changes nothing and returns false;
        the roll already playing is left as it is (nothing is added to the history) and returns true.
    */
    bool playRoll (int roll);

    /** What the throws keep of a block (a tumbrix::Block number); Keep::free for any other number.
        The keeps belong to the message thread and are not part of the saved state. A second-die
        keep is held while TWIN DICE is off, and counts again when it comes back on.
    */
    tumbrix::Keep keep (int block) const;

    /** Sets what the throws keep of a block; the roll being played does not change. */
    void setKeep (int block, tumbrix::Keep k);

    /** How many rolls from 1 to 9999 fit the keeps, for the current twin setting (the current roll
        counts when it fits).
    */
    int rollsThatFit() const;

    /** Whether any keep counts for the current twin setting. */
    bool anyKept() const;

    /** Whether a throw can land on a fitting roll other than the current one. */
    bool canThrow() const;

    /** Goes back to the newest roll of the history, taking it off, as a host gesture; the roll
        playing until then goes onto the forward list. Returns false, changing nothing, when the
        history is empty.
    */
    bool goBack();

    /** Goes forward again to the roll BACK left last, taking it off the forward list, as a host
        gesture; the roll playing until then goes onto the history. Returns false, changing nothing,
        when BACK has left nothing to go forward to. Whatever the roll is now (a host may have set it
        in between), it is what goes onto the other list, so BACK and FORWARD never lose a roll.
    */
    bool goForward();

    /** Whether FORWARD has somewhere to go. */
    bool canGoForward() const noexcept { return ! rollForward.isEmpty(); }

    /** The roll, wild and twin values playing now. */
    tumbrix::Throw currentThrow() const noexcept { return { currentRoll(), currentWild(), twinOn() }; }

    /** Plays a whole throw (a pasted line, a recalled favourite): roll, wild and twin are set together
        as one gesture each, beginning and ending together, and MIX, OUTPUT and LEVEL MATCH stay. As a
        throw does, it puts the roll before on the history when the roll changes and drops what BACK
        left to go forward to. A roll outside 1 to 9999 or a wild outside 0 to 1 changes nothing and
        returns false; the throw already playing is left as it is and returns true.
    */
    bool playThrow (const tumbrix::Throw& t);

    /** The six values of a sound as the parameters hold them, in the order roll, wild, mix, out,
        twin, match: what an A/B slot keeps.
    */
    using Sound = std::array<float, 6>;

    /** The sound playing now. */
    Sound currentSound() const noexcept;

    /** The two slots of the A/B compare, 0 for A and 1 for B. The playing slot is always the sound
        playing now, whatever changed it (the window, a host, a loaded project); the other holds what
        was playing when the user last left it, or was copied into it. Until the first switch or copy
        the other slot is a copy of the playing one, so a fresh instance starts with both at its
        current values, also when a host restores a project into it. Message thread only; not saved.
    */
    Sound slotSound (int slot) const noexcept;
    int playingSlot() const noexcept { return playing; }

    /** Plays the other slot: the sound playing now is kept in this one, and each of the six values
        that differs is set as a host gesture. The roll history is left alone: a compare is not a throw.
    */
    void switchSlot();

    /** Copies the sound playing now into the other slot, so that the two are the same. */
    void copyToOtherSlot();

    /** The user's favourites, read from favouritesFile when first asked for and kept while the
        processor lives, across its editors. Message thread only.
    */
    tumbrix::Favourites& favourites();

    /** The file favourites() reads: the user's, unless another is set before the first call. */
    juce::File favouritesFile = tumbrix::Favourites::userFile();

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    static constexpr int maxChunk = tumbrix::maxChunk;
    static constexpr int scopeSize = tumbrix::ScopeRings::size;
    static constexpr int maxHistory = 100;

    // The tempo the synced blocks play until a host gives one, and the floor at or below which a
    // host's tempo is no tempo, in beats per minute.
    static constexpr double fallbackBpm = 120.0;
    static constexpr double hostBpmFloor = 20.0;

    /** The tempo played until a host gives one, in beats per minute; the standalone application's
        tempo field sets it. A value at or below the floor, or not finite, plays fallbackBpm.
    */
    std::atomic<double> ownTempo { fallbackBpm };

    /** Gives the processor what the standalone application plays of its own (StandaloneInput): the
        test sound or a dropped file in place of the input, and the tempo of its tempo field, with
        its settings kept in the file given. The constructor does this in the standalone application;
        the tests do it themselves. Message thread, before the audio starts; once only.
    */
    void playOwnInput (const juce::File& settingsFile);

    // The parameters' defaults, which a value that is not a number is read as.
    static constexpr int defaultRoll = 7;
    static constexpr float defaultWild = 0.5f;
    static constexpr float defaultMix = 1.0f;
    static constexpr float defaultOut = 0.0f;
    static constexpr bool defaultTwin = true;
    static constexpr bool defaultMatch = false;

    /** A parameter's raw value, or fallback when a host has set it to something that is not a
        number. Lock-free, for the audio thread and the editor alike.
    */
    static float readValue (const std::atomic<float>& raw, float fallback) noexcept
    {
        const float value = raw.load (std::memory_order_relaxed);
        return std::isnan (value) ? fallback : value;
    }

    /** The five values as the chain plays them, read from the parameters. */
    tumbrix::ChainSettings chainSettings() const noexcept;

    /** The roll, wild and twin values as the chain plays them; the editor shows the same. */
    int currentRoll() const noexcept { return juce::roundToInt (readValue (*rollValue, (float) defaultRoll)); }
    float currentWild() const noexcept { return readValue (*wildValue, defaultWild); }
    bool twinOn() const noexcept { return readValue (*twinValue, defaultTwin ? 1.0f : 0.0f) > twinOnAbove; }
    bool matchOn() const noexcept { return readValue (*matchValue, defaultMatch ? 1.0f : 0.0f) > twinOnAbove; }

    /** A switch parameter is on above this raw value. */
    static constexpr float twinOnAbove = 0.5f;

    juce::AudioProcessorValueTreeState apvts;
    tumbrix::Signup signup;
    bool runsInHost;
    juce::Array<int> rollHistory;
    juce::Array<int> rollForward; // the rolls BACK left, the last left at the end; message thread only

    // The standalone application's own input and tempo (null in a host, and wherever playOwnInput
    // was not called), and its quit on a signal (in the standalone application only).
    std::unique_ptr<tumbrix::StandaloneInput> ownInput;
    std::unique_ptr<tumbrix::QuitOnSignals> quitOnSignals;

    // The effect chain, and what of it the editor reads: the level meters, the scope's rings and the
    // sample rate given to prepareToPlay, in Hz.
    tumbrix::Chain chain;
    std::array<std::atomic<float>, tumbrix::numBlocks>& blockLevels = chain.meters.levels;
    std::array<std::atomic<float>, scopeSize>& scopeDry = chain.scope.dry;
    std::array<std::atomic<float>, scopeSize>& scopeWet = chain.scope.wet;
    std::atomic<int>& scopeWrite = chain.scope.write;
    double currentRate = 44100.0;

    std::atomic<float>* rollValue = nullptr;
    std::atomic<float>* wildValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outValue = nullptr;
    std::atomic<float>* twinValue = nullptr;
    std::atomic<float>* matchValue = nullptr;

private:
    double tempoForBlock() noexcept;
    void holdHostTempo() noexcept;
    void tellLv2HostEveryValue();

    // The last tempo above the floor that the play head gave, in a block played or bypassed, in beats
    // per minute, or 0 before the first. An LV2 host sends its position only when something changes,
    // so the tempo it gave holds until it gives another; only a new processor forgets it. Audio
    // thread only.
    double heldHostBpm = 0.0;

    void setRollAsGesture (int newRoll);
    void setSoundAsGestures (const Sound& sound);
    void rememberCurrentRoll (int current);
    static void rememberOn (juce::Array<int>& list, int roll);
    tumbrix::BlockChoice keptChoice() const noexcept;

    std::array<tumbrix::Keep, tumbrix::numBlocks> keeps {};

    std::unique_ptr<tumbrix::Favourites> favouriteList;

    // The A/B compare: the playing slot, and the other slot's sound once it has one of its own.
    int playing = 0;
    std::array<Sound, 2> slots {};
    bool otherSlotKept = false;
    static void readNaNAsZero (juce::ValueTree& tree);
    void keepValuesOfMissingParameters (juce::ValueTree& tree) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TumbrixProcessor)
};
