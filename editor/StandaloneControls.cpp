/*
 * Ties a switch, a tempo field and two lines of text to one StandaloneInput, which holds the
 * state. Clicks write to the input and then call refresh, which copies the input's state back into
 * the controls. A change count decides whether refresh has anything to do, and a refresh that does
 * ends by laying the row out again.
 */
#include "StandaloneControls.h"

#include "Neon.h"

namespace tumbrix
{

namespace
{
    constexpr int switchWidth = 116;
    constexpr int rowHeight = 26;
    constexpr int rowGap = 6;
    constexpr int tempoWidth = 74;
    constexpr int tempoInsetY = 2;
    constexpr int beatButtonWidth = 42;
    constexpr int lineHeight = 18;
    constexpr float lineTextHeight = 11.0f;
} // namespace

StandaloneControls::StandaloneControls (StandaloneInput& standaloneInput)
    : input (standaloneInput)
    , tempo (standaloneInput)
{
    testSoundSwitch.setTooltip ("Play a loop in place of the input, so that every throw is heard at once: the beat, or an audio file dropped on the window.");
    testSoundSwitch.setColour (juce::ToggleButton::tickColourId, neon::Pal::orange);
    testSoundSwitch.setColour (juce::ToggleButton::textColourId, neon::Pal::text);
    testSoundSwitch.onClick = [this]
    {
        input.setTestSound (testSoundSwitch.getToggleState());
        // Called at once so the text beside the switch follows the click without waiting for the
        // owner's next refresh.
        refresh();
    };

    plays.setFont (neon::font (lineTextHeight, "Medium"));
    plays.setColour (juce::Label::textColourId, neon::Pal::dim);
    plays.setJustificationType (juce::Justification::centredLeft);
    plays.setBorderSize ({});
    // Text is never squeezed to fit; a name too long for the line is cut short instead.
    plays.setMinimumHorizontalScale (1.0f);
    plays.setTooltip ("What the test sound plays in place of the input: the beat, at the tempo beside it, or an audio file dropped on the window.");

    beatButton.setTooltip ("Play the beat again instead of the file.");
    beatButton.onClick = [this]
    {
        input.playBeat();
        refresh();
    };

    message.setFont (neon::font (lineTextHeight, "Medium"));
    message.setJustificationType (juce::Justification::centredLeft);
    message.setBorderSize ({});
    message.setMinimumHorizontalScale (1.0f);

    addAndMakeVisible (testSoundSwitch);
    addAndMakeVisible (tempo);
    addAndMakeVisible (plays);
    // Added hidden: refresh shows it only while a file is set.
    addChildComponent (beatButton);

    setSize (controlsWidth, controlsHeight);
    refresh();
}

juce::String StandaloneControls::playsText (const StandaloneInput& in)
{
    return in.testSoundOn() ? "plays " + in.playedName() : juce::String ("off: the input plays");
}

void StandaloneControls::resized()
{
    auto area = getLocalBounds();
    auto top = area.removeFromTop (rowHeight);
    testSoundSwitch.setBounds (top.removeFromLeft (switchWidth));
    tempo.setBounds (top.removeFromRight (tempoWidth).reduced (0, tempoInsetY));

    area.removeFromTop (rowGap);
    auto line = area.removeFromTop (lineHeight);

    // The button takes its width off the line first, so plays gets 154 of the 196 pixels beside it
    // and the full width when it is hidden.
    if (beatButton.isVisible())
        beatButton.setBounds (line.removeFromRight (beatButtonWidth));

    plays.setBounds (line);
}

void StandaloneControls::refresh()
{
    // The count shown starts at -1, so the constructor's call gets through for any count from 0
    // up.
    if (input.changes() == shownChanges)
        return;

    shownChanges = input.changes();
    // Sent without notification, since a click message would run onClick and write the state back
    // to the input.
    testSoundSwitch.setToggleState (input.testSoundOn(), juce::dontSendNotification);
    plays.setText (playsText (input), juce::dontSendNotification);
    beatButton.setVisible (input.playedFile() != juce::File());
    // The field reads the tempo from the input as it paints, so a repaint is all it needs.
    tempo.repaint();

    // Said whole in the tooltip too, where a long file name leaves the line cut short.
    const bool told = input.message().isNotEmpty();
    message.setText (told ? input.message() : juce::String (dropHint), juce::dontSendNotification);
    message.setTooltip (message.getText());
    message.setColour (juce::Label::textColourId, input.messageIsProblem() ? neon::Pal::pink : neon::Pal::dim);
    // Must follow setVisible above, because the layout depends on whether the button is showing.
    resized();
}

} // namespace tumbrix
