#pragma once

#include "StandaloneInput.h"
#include "TempoField.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tumbrix
{

/** The standalone application's own controls, in the header between the subtitle and the sign-up
    panel: the TEST SOUND switch, the tempo field and, below them, what the test sound plays, with
    BEAT to go back to the beat while a dropped file plays. The line about the last file dropped
    (message) stands elsewhere in the window, which places it. Shown only in the standalone
    application; refresh brings them up to what the input holds.
*/
class StandaloneControls : public juce::Component
{
public:
    explicit StandaloneControls (StandaloneInput& input);

    void resized() override;

    /** Shows what the input holds now, if it has changed since the last call. */
    void refresh();

    static constexpr int controlsWidth = 196;
    static constexpr int controlsHeight = 56;

    /** The line the window shows while nothing has been dropped yet. */
    static constexpr const char* dropHint = "Drop a WAV, AIFF or FLAC file on the window to play it in a loop";

    /** What the test sound plays, as the line below the switch says it. */
    static juce::String playsText (const StandaloneInput& input);

    StandaloneInput& input;
    juce::ToggleButton testSoundSwitch { "TEST SOUND" };
    TempoField tempo;
    juce::Label plays;
    juce::TextButton beatButton { "BEAT" };
    juce::Label message; // placed by the window; its tooltip says it whole

private:
    int shownChanges = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneControls)
};

} // namespace tumbrix
