#pragma once

#include "ChainView.h"
#include "DicePair.h"
#include "EmailGate.h"
#include "FavouritesPanel.h"
#include "IconButton.h"
#include "MakerSite.h"
#include "NeonLookAndFeel.h"
#include "PluginProcessor.h"
#include "RollEntry.h"
#include "ScopeView.h"
#include "SlotSwitch.h"
#include "StandaloneControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The Tumbrix window, 940 x 700: header, dice with ROLL, BACK and FORWARD, the roll readout with
    the favourite's star and the favourites list's button beside the number, the "Your say" knobs
    and switches with the A/B compare in its title row, the chain view and the scope, and the
    favourites panel over them while it is open. A 33 ms timer keeps it current; it holds no audio
    state and reads the processor only through atomics. In the standalone application it also shows
    the processor's own input (StandaloneControls), and plays an audio file dropped on it.
*/
class TumbrixEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    explicit TumbrixEditor (TumbrixProcessor& processorToShow);
    ~TumbrixEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    /** Tab (either way) in a text field of the window, which the field itself has not used, closes
        it as a click elsewhere does, and the keys go to nothing: no other field takes them.
    */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Files are taken only in the standalone application, where the first one dropped plays in a
        loop as the input.
    */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    static constexpr int editorWidth = 940;
    static constexpr int editorHeight = 700;
    static constexpr int timerIntervalMs = 33;
    static constexpr float smallestTitleSize = 14.0f;

    /** The upper-cased product name split at its first space: a light first word, a bold rest. */
    struct TitleParts
    {
        juce::String light;
        juce::String bold;
    };

    static TitleParts splitTitle (const juce::String& productName);

    /** The title's two fonts at a size: "Ultra Light" for the light part, "Demi Bold" for the rest. */
    static juce::Font titleFont (float size, bool light);

    /** The width of the whole title at a size, with the gap between its parts. */
    static float titleWidth (const TitleParts& parts, float size);

    /** The title size: from startSize down by whole units, never below 14, until it fits in room. */
    static float fitTitleSize (const TitleParts& parts, float startSize, float room);

    /** The readout's last line for a roll: die 1's face, and die 2's only while twin is on; with
        LEVEL MATCH on, its gain in dB, such as "the dice show 3 and 3 · level −6.2 dB".
    */
    static juce::String readoutLine (int roll, bool twinOn, bool matchOn = false, float matchDecibels = 0.0f);

    /** The readout's last line for the processor's current roll, wild, twin and LEVEL MATCH values. */
    juce::String currentReadoutLine() const;

    /** LEVEL MATCH's gain on the effected signal now, in dB: the table's and the trim's together. */
    float levelMatchDecibels() const;

    /** The link's text, which ends in the maker's web domain. */
    static juce::String linkText();

    /** A count as the window prints it: digits in groups of three from the right, with a space
        between groups ("1 234").
    */
    static juce::String countText (int count);

    /** The line below the readout while something is kept: how many rolls fit the keeps, such as
        "1 234 rolls keep your choice", or "no roll keeps all of these"; when the roll playing is the
        only one that fits, so that no throw can honour the keeps, it says so instead.
    */
    static juce::String keepLine (int rollsThatFit, bool onlyThisRoll = false);

    /** The line the window shows now: keepLine for the processor's keeps, or empty when nothing is kept. */
    juce::String currentKeepLine() const { return shownKeepLine; }

    // The tooltips of ROLL and the dice, and theirs when no throw can honour the keeps.
    static constexpr const char* rollTooltip = "Throw the dice: a new set of effects.";
    static constexpr const char* diceTooltip = "Click the dice to roll. Die 1 is the classic six effects, die 2 adds six more.";
    static constexpr const char* noFitTooltip = "No roll keeps all of these.\nFree a keep to throw again.";
    static constexpr const char* onlyThisRollTooltip = "No other roll keeps your choice.\nFree a keep to throw again.";

    /** The A/B switch's tooltip while a slot plays, and the copy button's text and tooltip. */
    static juce::String slotTooltip (int playingSlot);
    static juce::String copySlotText (int playingSlot);
    static juce::String copySlotTooltip (int playingSlot);

    // The star's tooltips, off and on, and the list button's.
    static constexpr const char* starOffTooltip = "Keep this throw (roll, wild and TWIN DICE) as a favourite.";
    static constexpr const char* starOnTooltip = "This throw is a favourite: click to remove it from your favourites.";
    static constexpr const char* listTooltip = "Your favourites, shared by every Tumbrix: play one, name it or remove it; copy this throw as text, or export them all as host presets.";

    // Declaration order is construction order: the attachments die before their controls, the
    // tooltip window before everything else and the look-and-feel last.
    TumbrixProcessor& proc;
    neon::LookAndFeel lnf;
    juce::Image bgCache;
    juce::uint32 bgCacheAccent = 0;
    /** Everything of the window that changes only with its size, and with the roll for the chain
        view: the background, the header, the knob panel with its captions, and the static layers of
        the chain and scope views (which then paint only what moves). Opaque, the window's size.
    */
    juce::Image backdrop;
    juce::Image logo;
    juce::TextButton rollButton { "ROLL" };
    juce::TextButton backButton { "BACK" };
    juce::TextButton forwardButton { "FORWARD" };
    tumbrix::SlotSwitch slotSwitch; // in the "Your say" title row, with the copy button after it
    juce::TextButton copySlotButton;
    juce::ToggleButton twinButton { "TWIN DICE" };
    juce::ToggleButton matchButton { "LEVEL MATCH" };
    // Given its address here: assigning a URL later copies its empty form data through a null memcpy.
    juce::HyperlinkButton link { linkText(), juce::URL (tumbrix::makerSite::address()) };
    juce::Slider wildKnob, mixKnob, outKnob;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> twinAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> matchAttachment;
    tumbrix::DicePair dice;
    tumbrix::ChainView chain;
    tumbrix::ScopeView scope;
    tumbrix::RollEntry rollEntry; // over the readout's roll number
    tumbrix::IconButton starButton { "Favourite", tumbrix::IconButton::Icon::star }; // right of the roll number
    tumbrix::IconButton listButton { "Favourites", tumbrix::IconButton::Icon::list }; // left of it
    tumbrix::FavouritesPanel favouritesPanel; // over the chain view and the scope while open
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> knobArea;
    juce::Rectangle<int> readoutArea;
    juce::Rectangle<int> keepLineArea; // in the readout, below its last line
    int lastRoll = -1;
    float lastWild = -1.0f;
    bool lastTwin = true; // the readout's last line names die 2 only while twin is on
    bool lastMatch = false; // and LEVEL MATCH's gain only while it is on
    int lastMatchTenths = 0; // the gain the readout shows, in tenths of a dB
    tumbrix::Throw starThrow { -1, -1.0f, false }; // the throw the star was last set for

    /** What the keep line, ROLL and the dice last showed was worked out for: the keeps, twin and roll. */
    struct KeepState
    {
        std::array<tumbrix::Keep, tumbrix::numBlocks> keeps {};
        bool twin = false;
        int roll = -1;

        bool operator== (const KeepState& other) const { return keeps == other.keeps && twin == other.twin && roll == other.roll; }
        bool operator!= (const KeepState& other) const { return ! (*this == other); }
    };

    KeepState shownKeepState;
    juce::String shownKeepLine; // empty while nothing is kept
    bool shownNoFit = false; // the line says no throw can honour the keeps
    const char* shownRefusal = nullptr; // the tooltip of ROLL and the dice while no throw can honour the keeps
    juce::TooltipWindow tooltips { this, 700 };
    std::unique_ptr<tumbrix::EmailGate> gate; // the sign-up panel while it is shown
    std::unique_ptr<tumbrix::StandaloneControls> standaloneControls; // in the standalone application only

    // Where the standalone application's controls stand: in the header, between the subtitle and
    // the sign-up panel; and the line about the last file dropped, in the scope's title row
    // between its title and its legend.
    static constexpr int standaloneControlsX = 320;
    static constexpr int standaloneControlsY = 7;
    static constexpr int dropMessageInsetX = 200;
    static constexpr int dropMessageInsetY = 7;
    static constexpr int dropMessageRightInset = 162;
    static constexpr int dropMessageHeight = 18;

private:
    void throwDice();
    void goBack();
    void goForward();
    void switchSlot();
    void copyToOtherSlot();
    void showPlayingSlot();
    void playTypedRoll (int roll);
    void playPastedThrow (const tumbrix::Throw& t);
    void showStar();
    void toggleFavourite();
    void toggleFavouritesPanel();
    KeepState currentKeepState() const;
    void refreshKeeps();
    void setUpKnob (juce::Slider& knob, const char* parameterId, const char* tooltip);
    void setUpSwitch (juce::ToggleButton& button, const char* parameterId, const char* tooltip, std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment);
    void renderBackground();
    void refreshBackdrop();
    void paintStaticLayers (juce::Graphics& g);
    void paintHeader (juce::Graphics& g) const;
    void paintKnobPanel (juce::Graphics& g) const;
    void paintReadout (juce::Graphics& g) const;
    int currentRoll() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TumbrixEditor)
};
