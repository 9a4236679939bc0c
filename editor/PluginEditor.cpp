#include "PluginEditor.h"

#include "BinaryData.h"
#include "LevelMatchTable.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int headerHeight = 70;
constexpr int linkHeight = 28;
constexpr int contentMarginX = 14;
constexpr int contentMarginY = 10;
constexpr int topRowHeight = 160;
constexpr int diceColumnWidth = 250;
constexpr int diceHeight = 98;
constexpr int rollRowHeight = 36;
constexpr int backRowHeight = 26;
constexpr int readoutWidth = 170;
constexpr int knobPanelInsetX = 8;
constexpr int knobPanelTitleHeight = 30;
constexpr int knobCaptionHeight = 20;
constexpr int switchCellWidth = 118;
constexpr int switchWidth = 112;
constexpr int switchHeight = 28;
constexpr int switchGap = 8; // between TWIN DICE and LEVEL MATCH below it
constexpr int forwardGap = 4; // between BACK and FORWARD, which takes the rest of BACK's row
constexpr int slotRowTop = 5; // the A/B switch and the copy button, in the title row of "Your say"
constexpr int slotRowHeight = 20;
constexpr int slotSwitchWidth = 58;
constexpr int copySlotWidth = 80;
constexpr int slotGap = 6;
constexpr int readoutIconSide = 20; // the star and the list button, either side of the roll number
constexpr int readoutIconInset = 6; // the list button from the readout's left edge
constexpr int starGap = 2; // the star from where the roll field ends
constexpr int favouritesPanelTop = 246; // the panel's body, below the readout
constexpr int chainHeight = 148;
constexpr int rowGap = 12;

constexpr int knobTextBoxWidth = 78;
constexpr int knobTextBoxHeight = 18;

constexpr int logoInset = 18;
constexpr int logoMaxSide = 52;
constexpr int logoTextGap = 14;
constexpr float titleMaxSize = 27.0f;
constexpr float titleKerning = 0.16f;
constexpr float titlePartGap = 0.35f; // of the title size, between the light and the bold part
constexpr int headerRightMargin = 10;
constexpr int subtitleOffset = 124;
constexpr int subtitleMinRoom = 31;
constexpr int subtitleMaxWidth = 380;

constexpr int readoutBlockHeight = 100;
constexpr int readoutLabelHeight = 18;
constexpr int readoutNumberHeight = 60;
constexpr int keepLineTop = 100; // from the top of the readout's block, below its last line
constexpr int keepLineHeight = 18;
const juce::String countGroupGap = " "; // the face's space is narrow: it reads as a thin space
constexpr float wildTolerance = 0.001f;

const char* const makerName = "QUORVEL";
const char* const slotsTooltipRest = "A and B each keep a whole sound: roll, wild, mix, output, TWIN DICE and LEVEL MATCH.\n"
                                     "With LEVEL MATCH on, they play at matched loudness, so you compare the effects and not the volume.";
const char* const subtitlePrefix = "free dice effect   v";

// The cast picks the withAlpha overload that takes 0 to 255 instead of the one that takes a 0 to 1
// float. The colour's own alpha is replaced, not scaled: 0x1F gives 31 / 255, about 12 %. Keep
// alpha within a byte, as 256 would wrap to 0.
juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha ((juce::uint8) alpha);
}

int dieOneFace (int roll) { return roll % 6 + 1; }
int dieTwoFace (int roll) { return (roll / 6) % 6 + 1; }

/** The window's keyboard traversal, with no component to give the keys to, by default or by Tab:
    when the window gains the focus, or a click lands on something that takes no keys, nothing of
    the window takes them, and they stay the host's; and Tab leaving a text field (a knob's value
    typed, the e-mail field) gives them to no other field, so that the e-mail field takes keys only
    once it is clicked.
*/
class NoDefaultFocus : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    juce::Component* getNextComponent (juce::Component*) override { return nullptr; }
    juce::Component* getPreviousComponent (juce::Component*) override { return nullptr; }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return {}; }
};

/** Controls that take no keys: buttons, switches, knobs and every other component but a text field
    neither want the keyboard focus nor take it when clicked. A host's keys (space to play, Return)
    then still reach the host after a click on one of them, and never a button's own Return.
*/
void leaveKeysToTextFields (juce::Component& component)
{
    if (dynamic_cast<juce::TextEditor*> (&component) != nullptr)
        return;

    component.setMouseClickGrabsKeyboardFocus (false);

    if (dynamic_cast<juce::Button*> (&component) != nullptr)
        component.setWantsKeyboardFocus (false);

    for (auto* child : component.getChildren())
        leaveKeysToTextFields (*child);
}
} // namespace

TumbrixEditor::TumbrixEditor (TumbrixProcessor& processorToShow)
    : juce::AudioProcessorEditor (processorToShow)
    , proc (processorToShow)
    , dice (processorToShow)
    , chain (processorToShow)
    , scope (processorToShow)
    , rollEntry (processorToShow)
    , favouritesPanel (processorToShow)
{
    setLookAndFeel (&lnf);

    logo = juce::ImageCache::getFromMemory (BinaryData::QuorvelLogo_png, BinaryData::QuorvelLogo_pngSize);

    rollButton.setTooltip (rollTooltip);
    rollButton.setColour (juce::TextButton::buttonColourId, neon::Pal::orange);
    rollButton.setColour (juce::TextButton::textColourOffId, neon::Pal::night0);
    rollButton.onClick = [this]
    { throwDice(); };

    dice.onRoll = [this]
    { throwDice(); };
    dice.setTooltip (diceTooltip);

    backButton.setTooltip ("Go back to the roll before.");
    backButton.onClick = [this]
    { goBack(); };

    forwardButton.setTooltip ("Go forward again to the roll you went back from.");
    forwardButton.onClick = [this]
    { goForward(); };

    slotSwitch.onClick = [this]
    { switchSlot(); };
    copySlotButton.onClick = [this]
    { copyToOtherSlot(); };
    showPlayingSlot();

    starButton.setTooltip (starOffTooltip);
    starButton.onClick = [this]
    { toggleFavourite(); };
    listButton.setTooltip (listTooltip);
    listButton.onClick = [this]
    { toggleFavouritesPanel(); };
    favouritesPanel.onListChanged = [this]
    { showStar(); };
    // The list button is lit while its panel is open.
    favouritesPanel.onOpenedOrClosed = [this]
    { listButton.setToggleState (favouritesPanel.isOpen(), juce::dontSendNotification); };
    favouritesPanel.onThrowPlayed = [this]
    {
        dice.rollStart = dice.clock();
        timerCallback();
    };

    setUpSwitch (twinButton, "twin", "Switch the second die on or off. Off gives the sound of version 1.", twinAttachment);
    setUpSwitch (matchButton, "match", "Bring every throw to the same loudness, so you judge the effect and not the volume.", matchAttachment);

    // The look rounds the tip's corners: the window shows through them.
    tooltips.setOpaque (false);

    link.setFont (neon::font (12.0f, "Medium"), false, juce::Justification::centred);
    link.setColour (juce::HyperlinkButton::textColourId, neon::Pal::cyan);

    rollEntry.onRollTyped = [this] (int roll)
    { playTypedRoll (roll); };
    rollEntry.onThrowPasted = [this] (const tumbrix::Throw& t)
    { playPastedThrow (t); };
    rollEntry.onEditingChanged = [this]
    { repaint (readoutArea); };

    chain.onKeepsChanged = [this]
    { refreshKeeps(); };

    // The editor keeps the static layers of both views in its backdrop.
    chain.staticLayerBehind = true;
    scope.staticLayerBehind = true;

    addAndMakeVisible (rollButton);
    addAndMakeVisible (backButton);
    addAndMakeVisible (link);
    addAndMakeVisible (twinButton);
    addAndMakeVisible (matchButton);
    addAndMakeVisible (dice);
    addAndMakeVisible (chain);
    addAndMakeVisible (scope);
    addAndMakeVisible (rollEntry);
    addAndMakeVisible (forwardButton);
    addAndMakeVisible (slotSwitch);
    addAndMakeVisible (copySlotButton);
    addAndMakeVisible (starButton);
    addAndMakeVisible (listButton);
    addChildComponent (favouritesPanel);
    // The favourites as they are now: another instance may have changed them since the last window.
    favouritesPanel.reload();
    showStar();

    setUpKnob (wildKnob, "wild", "How far each effect goes. It keeps the same roll.");
    setUpKnob (mixKnob, "mix", "Dry to effected.");
    setUpKnob (outKnob, "out", "Output level.");

    if (proc.ownInput != nullptr)
    {
        standaloneControls = std::make_unique<tumbrix::StandaloneControls> (*proc.ownInput);
        addAndMakeVisible (*standaloneControls);
        addAndMakeVisible (standaloneControls->message);
    }

    setSize (editorWidth, editorHeight);

    if (tumbrix::EmailGate::wanted (proc.signup, proc.runsInHost))
    {
        auto removeGate = [editor = juce::Component::SafePointer<TumbrixEditor> (this)]
        {
            if (editor == nullptr || editor->gate == nullptr)
                return;

            // The keys go to nothing first: a field removed with them hands them to its parents.
            if (editor->gate->hasKeyboardFocus (true))
                editor->gate->giveAwayKeyboardFocus();

            editor->gate.reset();
        };

        gate = std::make_unique<tumbrix::EmailGate> (proc.signup, std::move (removeGate));
        addAndMakeVisible (*gate);
        gate->setBounds (getWidth() - tumbrix::EmailGate::rightInset, tumbrix::EmailGate::topInset, tumbrix::EmailGate::panelWidth, tumbrix::EmailGate::panelHeight);
    }

    // Only a text field that is clicked takes the keys; a click anywhere else takes them back.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    leaveKeysToTextFields (*this);
    addMouseListener (this, true);

    scope.refresh();
    startTimer (timerIntervalMs);
}

std::unique_ptr<juce::ComponentTraverser> TumbrixEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<NoDefaultFocus>();
}

void TumbrixEditor::focusOfChildComponentChanged (FocusChangeType cause)
{
    // The keys left a field of the window, and not for something clicked: when the framework has
    // handed them on to a control around the window (the standalone wrapper's first button), they
    // go to nothing instead, and the next Return or space changes nothing.
    if (hasKeyboardFocus (true) || cause == focusChangedByMouseClick)
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused != nullptr && dynamic_cast<juce::TextEditor*> (focused) == nullptr && focused->getTopLevelComponent() == getTopLevelComponent())
        focused->giveAwayKeyboardFocus();
}

bool TumbrixEditor::keyPressed (const juce::KeyPress& key)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (key.getKeyCode() != juce::KeyPress::tabKey || focused == nullptr || ! isParentOf (focused))
        return false;

    focused->giveAwayKeyboardFocus();
    return true;
}

bool TumbrixEditor::isInterestedInFileDrag (const juce::StringArray&)
{
    return proc.ownInput != nullptr;
}

void TumbrixEditor::filesDropped (const juce::StringArray& files, int, int)
{
    if (proc.ownInput == nullptr || files.isEmpty())
        return;

    proc.ownInput->playFile (juce::File (files[0]));
    standaloneControls->refresh();
}

void TumbrixEditor::mouseDown (const juce::MouseEvent& e)
{
    // Called for a press on any component of the window, after that component has had it.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused != nullptr && isParentOf (focused) && focused != e.eventComponent && ! focused->isParentOf (e.eventComponent))
        focused->giveAwayKeyboardFocus();
}

TumbrixEditor::~TumbrixEditor()
{
    stopTimer();
    // The look is a member, and members are destroyed before the Component base. Letting go of it
    // here keeps the base from holding a pointer to a look that is gone.
    setLookAndFeel (nullptr);
}

// The id must name a parameter in proc.apvts. The attachment is made last: it gives the knob the
// parameter's range and current value, and from then on passes changes both ways.
void TumbrixEditor::setUpKnob (juce::Slider& knob, const char* parameterId, const char* tooltip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, knobTextBoxWidth, knobTextBoxHeight);
    knob.setColour (juce::Slider::rotarySliderFillColourId, neon::Pal::orange);
    knob.setColour (juce::Slider::textBoxTextColourId, neon::Pal::text);
    knob.setTooltip (tooltip);
    addAndMakeVisible (knob);
    // The text box was made before the knob had a parent, by the default look: remake it with ours.
    knob.sendLookAndFeelChange();
    knobAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (proc.apvts, parameterId, knob));
}

// The new attachment is stored through the reference, so it lives as long as the caller's pointer
// keeps it. Dropping it would cut the switch off from its parameter.
void TumbrixEditor::setUpSwitch (juce::ToggleButton& button,
                                 const char* parameterId,
                                 const char* tooltip,
                                 std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment)
{
    button.setTooltip (tooltip);
    button.setColour (juce::ToggleButton::textColourId, neon::Pal::text);
    button.setColour (juce::ToggleButton::tickColourId, neon::Pal::orange);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (proc.apvts, parameterId, button);
}

//==============================================================================
void TumbrixEditor::throwDice()
{
    // ROLL and the dice are disabled then; a click that gets through changes nothing.
    if (! proc.canThrow())
        return;

    proc.rollDice();
    dice.rollStart = dice.clock();
    timerCallback();
}

void TumbrixEditor::goBack()
{
    proc.goBack();
    dice.rollStart = dice.clock();
    timerCallback();
}

void TumbrixEditor::goForward()
{
    proc.goForward();
    dice.rollStart = dice.clock();
    timerCallback();
}

void TumbrixEditor::switchSlot()
{
    const int before = currentRoll();
    proc.switchSlot();
    showPlayingSlot();

    if (currentRoll() != before)
        dice.rollStart = dice.clock();

    timerCallback();
}

void TumbrixEditor::copyToOtherSlot() { proc.copyToOtherSlot(); }

void TumbrixEditor::showPlayingSlot()
{
    const int slot = proc.playingSlot();
    slotSwitch.setPlaying (slot);
    slotSwitch.setTooltip (slotTooltip (slot));
    copySlotButton.setButtonText (copySlotText (slot));
    copySlotButton.setTooltip (copySlotTooltip (slot));
}

juce::String TumbrixEditor::slotTooltip (int playingSlot)
{
    const auto playing = tumbrix::SlotSwitch::letter (playingSlot);
    const auto other = tumbrix::SlotSwitch::letter (1 - playingSlot);
    return playing + " is playing: click to play " + other + ".\n" + slotsTooltipRest;
}

juce::String TumbrixEditor::copySlotText (int playingSlot)
{
    return "COPY TO " + tumbrix::SlotSwitch::letter (1 - playingSlot);
}

juce::String TumbrixEditor::copySlotTooltip (int playingSlot)
{
    using tumbrix::SlotSwitch;
    return "Copy " + SlotSwitch::letter (playingSlot) + " into " + SlotSwitch::letter (1 - playingSlot) + ", so that both hold the sound playing now.";
}

void TumbrixEditor::showStar()
{
    starThrow = proc.currentThrow();
    const bool on = favouritesPanel.currentThrowIsFavourite();

    if (on != starButton.getToggleState())
    {
        starButton.setToggleState (on, juce::dontSendNotification);
        starButton.setTooltip (on ? starOnTooltip : starOffTooltip);
    }
}

void TumbrixEditor::toggleFavourite()
{
    // The panel says when the list changed, and the star follows.
    favouritesPanel.toggleCurrentThrow();
}

void TumbrixEditor::toggleFavouritesPanel()
{
    if (favouritesPanel.isOpen())
        favouritesPanel.close();
    else
        favouritesPanel.open();
}

void TumbrixEditor::playTypedRoll (int roll)
{
    const int before = currentRoll();
    proc.playRoll (roll);

    if (currentRoll() != before)
        dice.rollStart = dice.clock();

    timerCallback();
}

void TumbrixEditor::playPastedThrow (const tumbrix::Throw& t)
{
    const int before = currentRoll();
    proc.playThrow (t);

    if (currentRoll() != before)
        dice.rollStart = dice.clock();

    timerCallback();
}

int TumbrixEditor::currentRoll() const
{
    return proc.currentRoll();
}

TumbrixEditor::KeepState TumbrixEditor::currentKeepState() const
{
    KeepState state;

    for (int block = 0; block < tumbrix::numBlocks; ++block)
        state.keeps[(size_t) block] = proc.keep (block);

    state.twin = proc.twinOn();
    state.roll = currentRoll();
    return state;
}

void TumbrixEditor::refreshKeeps()
{
    const auto state = currentKeepState();

    if (state == shownKeepState)
        return;

    shownKeepState = state;

    const bool kept = proc.anyKept();
    const int fitting = kept ? proc.rollsThatFit() : tumbrix::numRolls;
    const bool canThrow = proc.canThrow();

    // Why a throw is refused, or null; the tooltips change only with it.
    const char* const refusal = canThrow ? nullptr : (fitting == 0 ? noFitTooltip : onlyThisRollTooltip);

    if (refusal != shownRefusal)
    {
        shownRefusal = refusal;
        rollButton.setEnabled (canThrow);
        dice.setEnabled (canThrow);
        rollButton.setTooltip (canThrow ? rollTooltip : refusal);
        dice.setTooltip (canThrow ? diceTooltip : refusal);
    }

    // The playing roll counts among the fitting ones, but a throw never lands on it again.
    const bool onlyThisRoll = kept && fitting > 0 && ! canThrow;
    const auto line = kept ? keepLine (fitting, onlyThisRoll) : juce::String();

    if (line != shownKeepLine)
    {
        shownKeepLine = line;
        shownNoFit = kept && ! canThrow;
        repaint (keepLineArea);
    }
}

void TumbrixEditor::timerCallback()
{
    backButton.setEnabled (! proc.rollHistory.isEmpty());
    forwardButton.setEnabled (proc.canGoForward());
    refreshKeeps();

    if (proc.currentThrow() != starThrow)
        showStar();

    if (standaloneControls != nullptr)
        standaloneControls->refresh();

    const int roll = currentRoll();
    const float wild = proc.currentWild();
    const bool twin = proc.twinOn();

    const bool match = proc.matchOn();

    // LEVEL MATCH's gain follows the music: the readout is painted again when the tenth of a dB it
    // shows has moved.
    const int matchTenths = match ? juce::roundToInt (levelMatchDecibels() * 10.0f) : 0;

    if (twin != lastTwin || match != lastMatch || matchTenths != lastMatchTenths)
    {
        lastTwin = twin;
        lastMatch = match;
        lastMatchTenths = matchTenths;
        repaint (readoutArea);
    }

    if (roll != lastRoll || std::abs (wild - lastWild) > wildTolerance)
    {
        // A roll changed from outside (automation, a preset) tumbles too; the first tick only records.
        if (lastRoll >= 0 && roll != lastRoll)
            dice.rollStart = dice.clock();

        lastRoll = roll;
        lastWild = wild;
        repaint (readoutArea);
    }

    // Each view repaints what would now look different, and nothing more.
    scope.refresh();
    scope.repaintIfChanged();
    chain.repaintIfChanged();
    dice.repaintIfChanged();
}

//==============================================================================
void TumbrixEditor::resized()
{
    auto area = getLocalBounds();
    headerArea = area.removeFromTop (headerHeight);
    link.setBounds (area.removeFromBottom (linkHeight));

    auto content = area.reduced (contentMarginX, contentMarginY);
    auto topRow = content.removeFromTop (topRowHeight);

    auto diceColumn = topRow.removeFromLeft (diceColumnWidth);
    dice.setBounds (diceColumn.removeFromTop (diceHeight));
    rollButton.setBounds (diceColumn.removeFromTop (rollRowHeight).reduced (0, 2));
    auto backRow = diceColumn.removeFromTop (backRowHeight);
    const auto back = backRow.reduced (60, 1);
    backButton.setBounds (back);
    forwardButton.setBounds (backRow.withLeft (back.getRight() + forwardGap).reduced (0, 1));

    topRow.removeFromLeft (10);
    readoutArea = topRow.removeFromLeft (readoutWidth);
    const int readoutTop = readoutArea.getY() + (readoutArea.getHeight() - readoutBlockHeight) / 2;
    rollEntry.setBounds (readoutArea.getX(), readoutTop + readoutLabelHeight, readoutArea.getWidth(), readoutNumberHeight);
    keepLineArea = { readoutArea.getX(), readoutTop + keepLineTop, readoutArea.getWidth(), keepLineHeight };

    // Beside the number, clear of the roll field, which lies over its middle while a roll is typed.
    const auto number = rollEntry.getBounds();
    const int iconY = number.getCentreY() - readoutIconSide / 2;
    starButton.setBounds (number.getRight() - tumbrix::RollEntry::fieldInsetX + starGap, iconY, readoutIconSide, readoutIconSide);
    listButton.setBounds (number.getX() + readoutIconInset, iconY, readoutIconSide, readoutIconSide);

    const auto panelBody = juce::Rectangle<int> (readoutArea.getX(), favouritesPanelTop, tumbrix::FavouritesPanel::bodyWidth, tumbrix::FavouritesPanel::bodyHeight);
    favouritesPanel.setBounds (panelBody.expanded (tumbrix::FavouritesPanel::shadowMargin));
    topRow.removeFromLeft (4);
    knobArea = topRow;

    auto knobRow = knobArea.reduced (knobPanelInsetX, 0).withTrimmedTop (knobPanelTitleHeight).withTrimmedBottom (knobCaptionHeight);
    // The two switches one above the other, together in the middle of their cell.
    const auto switchCell = knobRow.removeFromRight (switchCellWidth);
    const int switchX = switchCell.getX() + (switchCell.getWidth() - switchWidth) / 2;
    const int switchesTop = switchCell.getY() + (switchCell.getHeight() - (2 * switchHeight + switchGap)) / 2;
    twinButton.setBounds (switchX, switchesTop, switchWidth, switchHeight);
    matchButton.setBounds (switchX, switchesTop + switchHeight + switchGap, switchWidth, switchHeight);

    // The A/B switch and its copy button end where the switches do.
    auto slotRow = juce::Rectangle<int> (knobArea.getX(), knobArea.getY() + slotRowTop, switchX + switchWidth - knobArea.getX(), slotRowHeight);
    copySlotButton.setBounds (slotRow.removeFromRight (copySlotWidth));
    slotRow.removeFromRight (slotGap);
    slotSwitch.setBounds (slotRow.removeFromRight (slotSwitchWidth));

    const int third = knobRow.getWidth() / 3;
    wildKnob.setBounds (knobRow.removeFromLeft (third));
    mixKnob.setBounds (knobRow.removeFromLeft (third));
    outKnob.setBounds (knobRow);

    content.removeFromTop (rowGap);
    chain.setBounds (content.removeFromTop (chainHeight));
    content.removeFromTop (rowGap);
    scope.setBounds (content);

    if (standaloneControls != nullptr)
    {
        standaloneControls->setTopLeftPosition (standaloneControlsX, standaloneControlsY);
        const auto row = scope.getBounds().withTrimmedLeft (dropMessageInsetX).withTrimmedRight (dropMessageRightInset).withTrimmedTop (dropMessageInsetY);
        standaloneControls->message.setBounds (row.withHeight (dropMessageHeight));
    }

    backdrop = {};
}

//==============================================================================
TumbrixEditor::TitleParts TumbrixEditor::splitTitle (const juce::String& productName)
{
    const auto name = productName.toUpperCase().trim();
    const int space = name.indexOfChar (' ');

    if (space < 0)
        return { {}, name };

    return { name.substring (0, space), name.substring (space + 1) };
}

juce::Font TumbrixEditor::titleFont (float size, bool light)
{
    return neon::font (size, light ? "Ultra Light" : "Demi Bold").withExtraKerningFactor (titleKerning);
}

// Has to add up the same way as boldX in paintHeader(), light text plus a gap of 0.35 of the size,
// or the title could be fitted to one width and drawn at another.
float TumbrixEditor::titleWidth (const TitleParts& parts, float size)
{
    const float lightWidth = parts.light.isEmpty() ? 0.0f : titleFont (size, true).getStringWidthFloat (parts.light) + titlePartGap * size;
    return lightWidth + titleFont (size, false).getStringWidthFloat (parts.bold);
}

// Shrinks the title in steps of 1 until it fits, stopping at smallestTitleSize. At that floor the
// result may still be wider than the room; a start size already below the floor is returned as it
// is.
float TumbrixEditor::fitTitleSize (const TitleParts& parts, float startSize, float room)
{
    float size = startSize;

    while (size > smallestTitleSize && titleWidth (parts, size) > room)
        size = juce::jmax (smallestTitleSize, size - 1.0f);

    return size;
}

juce::String TumbrixEditor::readoutLine (int roll, bool twinOn, bool matchOn, float matchDecibels)
{
    auto line = "the dice show " + juce::String (dieOneFace (roll));

    if (twinOn)
        line << " and " << dieTwoFace (roll);

    if (matchOn)
    {
        // One decimal, with a true minus sign; a gain that rounds to nothing reads 0.0 dB.
        const float tenths = std::round (matchDecibels * 10.0f) / 10.0f;
        // The digits come from std::abs, so the sign is added apart: -1.26 rounds to -1.3 and
        // reads as a minus and 1.3. A gain of -0.04 rounds to negative zero, which is neither
        // below nor above 0 and so gets no sign.
        const auto sign = tenths < 0.0f ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) : juce::String (tenths > 0.0f ? "+" : "");
        line << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 level ")) << sign << juce::String (std::abs (tenths), 1) << " dB";
    }

    return line;
}

juce::String TumbrixEditor::linkText()
{
    return juce::String ("Like it? See the other Quorvel plug-ins at ") + tumbrix::makerSite::domain;
}

juce::String TumbrixEditor::countText (int count)
{
    auto digits = juce::String (std::abs (count));
    juce::String grouped;

    while (digits.length() > 3)
    {
        grouped = countGroupGap + digits.getLastCharacters (3) + grouped;
        digits = digits.dropLastCharacters (3);
    }

    return (count < 0 ? "-" : "") + digits + grouped;
}

juce::String TumbrixEditor::keepLine (int rollsThatFit, bool onlyThisRoll)
{
    if (rollsThatFit <= 0)
        return "no roll keeps all of these";

    if (onlyThisRoll)
        return "only this roll keeps your choice";

    return countText (rollsThatFit) + (rollsThatFit == 1 ? " roll keeps your choice" : " rolls keep your choice");
}

juce::String TumbrixEditor::currentReadoutLine() const
{
    const bool twin = proc.twinOn();
    const bool match = proc.matchOn();
    return readoutLine (currentRoll(), twin, match, match ? levelMatchDecibels() : 0.0f);
}

float TumbrixEditor::levelMatchDecibels() const
{
    const bool twin = proc.twinOn();

    // The chain's gain, table and trim together, while it plays the roll shown; before that, the
    // table's, which a throw starts from.
    if (proc.chain.totalMatchRecipe.load (std::memory_order_relaxed) == tumbrix::Chain::matchRecipeKey (currentRoll(), twin))
        return juce::Decibels::gainToDecibels (proc.chain.totalMatchGain.load (std::memory_order_relaxed));

    return tumbrix::levelMatch::gainDecibels (currentRoll(), proc.currentWild(), twin);
}

//==============================================================================
void TumbrixEditor::paint (juce::Graphics& g)
{
    // Has to come before the draw, as the backdrop may be empty after a resize. The readout is
    // kept out of the image and drawn on top, so a new roll number doesn't need a full rebuild.
    refreshBackdrop();
    g.drawImageAt (backdrop, 0, 0);

    if (g.clipRegionIntersects (readoutArea))
        paintReadout (g);
}

// The sides are held to at least 1 because an image of zero size would not be valid, and
// refreshBackdrop() would then render it again at each paint.
void TumbrixEditor::renderBackground()
{
    const int width = juce::jmax (getWidth(), 1);
    const int height = juce::jmax (getHeight(), 1);

    // Part of the cache key: refreshBackdrop() compares it with the palette, so a new accent
    // colour redraws the glow even at the same size.
    bgCacheAccent = neon::Pal::orange.getARGB();
    // Opaque: the gradient covers every pixel.
    bgCache = juce::Image (juce::Image::RGB, width, height, true);

    juce::Graphics cache (bgCache);
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> all (0.0f, 0.0f, w, h);

    cache.setGradientFill (juce::ColourGradient (neon::Pal::bgTop, 0.0f, 0.0f, neon::Pal::night1, 0.0f, h, false));
    cache.fillAll();

    const auto white = juce::Colours::white;
    cache.setGradientFill (juce::ColourGradient (withAlphaByte (white, 0x12), 0.3f * w, 0.15f * h, withAlphaByte (white, 0), 0.9f * w, 0.15f * h, true));
    cache.fillRect (all);

    // The centre lies below the window at 1.1 h and the radius is 0.65 h, so the glow rises from
    // the bottom edge and fades out at 0.45 h.
    cache.setGradientFill (juce::ColourGradient (withAlphaByte (neon::Pal::orange, 0x0D), 0.5f * w, 1.1f * h, juce::Colours::transparentBlack, 0.5f * w, 0.45f * h, true));
    cache.fillRect (all);
}

// Brings both caches up to date, the lower one first. A new bgCache empties the backdrop built on
// it, and a full rebuild also covers a stale chain layer, so the partial redraw is needed just
// when the rest still holds.
void TumbrixEditor::refreshBackdrop()
{
    const int width = juce::jmax (getWidth(), 1);
    const int height = juce::jmax (getHeight(), 1);

    if (! bgCache.isValid() || bgCache.getWidth() != width || bgCache.getHeight() != height || bgCacheAccent != neon::Pal::orange.getARGB())
    {
        renderBackground();
        backdrop = {};
    }

    if (! backdrop.isValid() || backdrop.getBounds() != bgCache.getBounds())
    {
        // Not cleared, because paintStaticLayers() starts by covering it with bgCache.
        backdrop = juce::Image (juce::Image::RGB, width, height, false);
        juce::Graphics g (backdrop);
        paintStaticLayers (g);
    }
    else if (chain.staticLayerIsStale())
    {
        // A new roll, wild or twin: the chain view's part again, from the background up.
        juce::Graphics g (backdrop);
        // The clip keeps the header, panel and scope as they are. Inside it the background has to
        // be laid down again, or translucent parts would build up over their old copy.
        g.reduceClipRegion (chain.getBounds());
        paintStaticLayers (g);
    }
}

void TumbrixEditor::paintStaticLayers (juce::Graphics& g)
{
    g.drawImageAt (bgCache, 0, 0);
    paintHeader (g);
    paintKnobPanel (g);

    // Each view's static layer where the framework paints the view: clipped to its bounds, with its
    // position as the origin; so the pixels are those the view itself would paint there.
    const auto paintViewStatic = [&g] (auto& view)
    {
        // Skips a view outside the clip, as the scope is when the chain's part alone is redrawn.
        if (! g.clipRegionIntersects (view.getBounds()))
            return;

        // Puts the clip and origin back after each view. Otherwise the scope would be placed from
        // the chain's corner and clipped to its bounds.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (view.getBounds());
        g.setOrigin (view.getPosition());
        view.paintStatic (g);
    };

    paintViewStatic (chain);
    paintViewStatic (scope);
}

void TumbrixEditor::paintHeader (juce::Graphics& g) const
{
    const int hx = headerArea.getX();
    const int hy = headerArea.getY();
    const int hw = headerArea.getWidth();
    const int hh = headerArea.getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF2A3441), 0.0f, (float) hy, juce::Colour (0xFF222A35), 0.0f, (float) (hy + hh), false));
    g.fillRect (headerArea);
    g.setColour (withAlphaByte (juce::Colours::white, 0x1F));
    g.fillRect (juce::Rectangle<float> ((float) hx, (float) (hy + hh - 1), (float) hw, 1.0f));

    float x0 = (float) (hx + logoInset);

    if (logo.isValid())
    {
        // With a header of 70 this is the smaller of 52 and 56, so the logo is 52 high and the
        // title starts at 18 + 52 + 14 = 84 from the left.
        const int side = juce::jmin (logoMaxSide, hh - 14);
        const juce::Rectangle<int> square (hx + logoInset, hy + (hh - side) / 2, side, side);
        // Images are drawn with the opacity of the current colour, which the line under the header
        // left at about 12 %.
        g.setOpacity (1.0f);
        g.drawImage (logo, square.toFloat(), juce::RectanglePlacement::centred);
        x0 = (float) (hx + logoInset + side + logoTextGap);
    }

    const auto parts = splitTitle (proc.getName());
    const float right = (float) (hx + hw - headerRightMargin);
    // 0.4 * 70 = 28 is capped to 27, and the title shrinks from there if it would run past the
    // right margin.
    const float size = fitTitleSize (parts, juce::jmin (0.4f * (float) hh, titleMaxSize), right - x0);
    const juce::Rectangle<float> titleBox (x0, (float) hy + 0.1f * (float) hh, 600.0f, 0.5f * (float) hh);

    g.setColour (neon::Pal::text);
    float boldX = x0;

    if (parts.light.isNotEmpty())
    {
        const auto light = titleFont (size, true);
        g.setFont (light);
        g.drawText (parts.light, titleBox, juce::Justification::centredLeft);
        boldX = x0 + light.getStringWidthFloat (parts.light) + titlePartGap * size;
    }

    g.setFont (titleFont (size, false));
    g.drawText (parts.bold, titleBox.withX (boldX), juce::Justification::centredLeft);

    const int x0i = (int) x0;
    const int yi = (int) ((float) hy + 0.64f * (float) hh);

    g.setFont (neon::font (10.5f, "Demi Bold").withExtraKerningFactor (titleKerning));
    g.setColour (neon::Pal::dim);
    g.drawText (makerName, juce::Rectangle<float> ((float) (x0i + 1), (float) yi, 120.0f, 14.0f), juce::Justification::centredLeft);

    const int room = (int) right - (x0i + subtitleOffset);

    // In a narrow header the subtitle is left out instead of being squeezed to a few letters.
    if (room >= subtitleMinRoom)
    {
        g.setFont (neon::font (11.5f, "Regular"));
        g.setColour (withAlphaByte (neon::Pal::dim, 0xE6));
        g.drawText (juce::String (subtitlePrefix) + JucePlugin_VersionString,
                    juce::Rectangle<float> ((float) (x0i + subtitleOffset), (float) yi, (float) juce::jmin (room, subtitleMaxWidth), 14.0f),
                    juce::Justification::centredLeft);
    }
}

void TumbrixEditor::paintKnobPanel (juce::Graphics& g) const
{
    neon::glassPanel (g, knobArea.toFloat(), "Your say", 9.0f, 0.72f);

    const int kx = knobArea.getX();
    const int ky = knobArea.getY();
    const int kw = knobArea.getWidth();
    const int kh = knobArea.getHeight();
    // The 22 is knobCaptionHeight plus 2, so the captions end 2 pixels above the panel's lower
    // edge. It has to be changed by hand along with that constant.
    const int rowY = ky + kh - 22;
    // Repeats the split in resized() so that each caption sits under its knob; change both
    // together. A panel too narrow for the switches gives widths of 0, not negative ones.
    const int captionsWidth = juce::jmax (juce::jmax (kw - 2 * knobPanelInsetX, 0) - switchCellWidth, 0);
    const int third = captionsWidth / 3;
    const int mixWidth = juce::jmin (captionsWidth - third, third);
    const int outputWidth = juce::jmin (captionsWidth - third - mixWidth, third);

    g.setFont (neon::font (10.5f, "Demi Bold").withExtraKerningFactor (0.14f));
    g.setColour (neon::Pal::dim);

    auto captionBox = [rowY] (int x, int width)
    { return juce::Rectangle<float> ((float) x, (float) rowY, (float) width, (float) knobCaptionHeight); };

    const int x = kx + knobPanelInsetX;
    g.drawText ("WILD", captionBox (x, third), juce::Justification::centred);
    g.drawText ("MIX", captionBox (x + third, mixWidth), juce::Justification::centred);
    g.drawText ("OUTPUT", captionBox (x + third + mixWidth, outputWidth), juce::Justification::centred);
}

void TumbrixEditor::paintReadout (juce::Graphics& g) const
{
    const auto rx = (float) readoutArea.getX();
    const auto rw = (float) readoutArea.getWidth();
    const auto y0 = (float) (readoutArea.getY() + (readoutArea.getHeight() - readoutBlockHeight) / 2);

    g.setFont (neon::font (11.0f, "Demi Bold").withExtraKerningFactor (0.14f));
    g.setColour (neon::Pal::dim);
    g.drawText ("ROLL NO.", juce::Rectangle<float> (rx, y0, rw, (float) readoutLabelHeight), juce::Justification::centred);

    // While the roll is being typed, its field stands where the number is.
    if (! rollEntry.isEditing())
    {
        g.setFont (neon::font (44.0f, "Ultra Light"));
        g.setColour (neon::Pal::text);
        g.drawText (juce::String (currentRoll()), juce::Rectangle<float> (rx, y0 + (float) readoutLabelHeight, rw, (float) readoutNumberHeight), juce::Justification::centred);
    }

    g.setFont (neon::font (11.0f, "Medium"));
    g.setColour (neon::Pal::dim);
    g.drawText (currentReadoutLine(), juce::Rectangle<float> (rx, y0 + (float) (readoutLabelHeight + readoutNumberHeight), rw, 22.0f), juce::Justification::centred);

    if (shownKeepLine.isNotEmpty())
    {
        g.setFont (neon::font (11.0f, "Demi Bold"));
        g.setColour (shownNoFit ? neon::Pal::pink : neon::Pal::orange);
        g.drawText (shownKeepLine, keepLineArea.toFloat(), juce::Justification::centred);
    }
}
