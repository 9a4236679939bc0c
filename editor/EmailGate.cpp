/*
 * Runs the sign-up panel from typed text to stored record. Return and the button both end in go,
 * which either swaps the prompt for the rejection text and waits for another try, or updates the
 * shared Signup record, saves it, posts it and schedules onDone. Once an address is accepted, go
 * ignores further calls. wanted reads the same `registered` flag that go sets, so it answers false
 * after a sign-up.
 */
#include "EmailGate.h"

#include "Neon.h"

namespace tumbrix
{

namespace
{
    constexpr float cornerSize = 8.0f;
    constexpr int paddingX = 8;
    constexpr int paddingY = 5;
    constexpr int promptHeight = 16;
    constexpr int promptGap = 2;
    constexpr int buttonWidth = 70;
    constexpr int buttonGap = 6;
    constexpr float promptFontHeight = 11.5f;
    constexpr float boxFontHeight = 15.0f;

    const juce::Colour panelFill { 0xFF232C38 };
    const juce::Colour rimColour = juce::Colours::white.withAlpha ((juce::uint8) 0x1F);
    const juce::Colour promptColour = juce::Colours::white.withAlpha ((juce::uint8) 0xCC);
} // namespace

// The record is held by reference and has to outlive the panel; the callback is the panel's own
// copy.
EmailGate::EmailGate (Signup& record, std::function<void()> whenDone)
    : signup (record)
    , onDone (std::move (whenDone))
{
    prompt.setFont (juce::Font (promptFontHeight, juce::Font::plain));
    prompt.setJustificationType (juce::Justification::centredLeft);
    prompt.setColour (juce::Label::textColourId, promptColour);
    prompt.setText (promptText, juce::dontSendNotification);
    addAndMakeVisible (prompt);

    addressBox.setTextToShowWhenEmpty (sampleAddress, juce::Colours::grey);
    addressBox.setFont (juce::Font (boxFontHeight, juce::Font::plain));
    addressBox.setColour (juce::TextEditor::backgroundColourId, neon::Pal::night0);
    addressBox.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    addressBox.setColour (juce::TextEditor::outlineColourId, neon::Pal::edge);
    addressBox.onReturnKey = [this]
    { go(); };

    sendButton.setColour (juce::TextButton::buttonColourId, neon::Pal::blue);
    sendButton.onClick = [this]
    { go(); };

    addAndMakeVisible (addressBox);
    addAndMakeVisible (sendButton);
}

EmailGate::~EmailGate() = default;

bool EmailGate::wanted (const Signup& record, bool runsInHost)
{
    // The flag is atomic, hence the explicit load. All three conditions must hold, and a plug-in
    // running in a host is ruled out first.
    return ! runsInHost && record.usesRecord() && ! record.registered.load();
}

void EmailGate::go()
{
    if (accepted)
        return;

    const auto text = addressBox.getText();

    // A rejected text leaves `accepted` false, so the user can correct it and send again.
    if (! Signup::looksLikeEmail (text))
    {
        prompt.setText (rejectedText, juce::dontSendNotification);
        return;
    }

    // Set before any of the work below, so that a repeated call returns at the top. The address is
    // trimmed before it is stored, and both the file and the flag are up to date by the time post
    // runs.
    accepted = true;
    signup.email = text.trim();
    Signup::save (signup.file, signup.email, false);
    signup.registered.store (true);
    signup.post();

    // A copy, so that the call is safe even if the panel is gone by the time it runs.
    juce::MessageManager::callAsync ([done = onDone]
                                     {
                                         if (done)
                                             done(); });
}

void EmailGate::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (panelFill);
    g.fillRoundedRectangle (bounds, cornerSize);

    // Inset by half a pixel so the one-pixel stroke lies inside the panel's edge; the limits keep
    // a tiny panel from giving a negative size.
    const auto rim = juce::Rectangle<float> (bounds.getX() + 0.5f,
                                             bounds.getY() + 0.5f,
                                             juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                             juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    g.setColour (rimColour);
    g.drawRoundedRectangle (rim, cornerSize, 1.0f);
}

void EmailGate::resized()
{
    auto area = juce::Rectangle<int> (paddingX,
                                      paddingY,
                                      juce::jmax (0, getWidth() - 2 * paddingX),
                                      juce::jmax (0, getHeight() - 2 * paddingY));

    // The order of the cuts sets the layout. At 400 by 56 the padded area is 384 by 46: the prompt
    // takes 16 and the gap 2, leaving a row 28 high in which the button gets 70, the gap 6 and the
    // address box the remaining 308.
    prompt.setBounds (area.removeFromTop (promptHeight));
    area.removeFromTop (promptGap);
    sendButton.setBounds (area.removeFromRight (buttonWidth));
    area.removeFromRight (buttonGap);
    addressBox.setBounds (area);
}

} // namespace tumbrix
