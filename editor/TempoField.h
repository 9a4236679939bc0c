#pragma once

#include "StandaloneInput.h"
#include "TypingField.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tumbrix
{

/** The standalone application's tempo field: the tempo its synced blocks follow while no host
    gives one, shown as "120 BPM". A drag up or down moves it by a bpm every dragPixelsPerBpm, the
    mouse wheel by a bpm a notch, always within 30 to 300; a double-click opens a TypingField on it,
    which plays a tempo from 30 to 300 typed with at most one decimal (and "bpm" after it, or not),
    and refuses anything else. It takes no keys but while typed into.
*/
class TempoField : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit TempoField (StandaloneInput& input);

    static constexpr int dragPixelsPerBpm = 3;

    /** The tempo as the field shows it: "120 BPM", or "92.5 BPM". */
    static juce::String tempoText (double bpm);

    /** The tempo typed text asks for, or 0 when it is none from 30 to 300. */
    static double typedTempo (const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    bool isEditing() const { return field.isOpen(); }

    StandaloneInput& input;
    TypingField field;

private:
    void play (double bpm);

    double tempoAtPress = StandaloneSettings::defaultTempo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoField)
};

} // namespace tumbrix
