// The standalone application's own controls in the window: where they stand and that only the
// standalone shows them, the test sound switch and BEAT, the tempo field typed and dragged, and files
// dropped on the window through its peer, as a file manager drops them.

#include "HeadlessWindow.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

namespace
{
/** A processor with the standalone's own input (its settings in a scratch folder, with the files
    dropped), and its window on a headless desktop.
*/
class StandaloneWindow
{
public:
    // The order matters: the processor is told it runs standalone and given its input before the
    // editor exists, because the editor has its standalone controls only when that input is there.
    // Settings go to the scratch folder, so each window begins as at a first start.
    explicit StandaloneWindow (bool ownInput = true)
    {
        folder.createDirectory();
        processor.runsInHost = false;
        processor.signup.load (folder.getChildFile ("Tumbrix.signup"));

        // With false, processor.ownInput stays null and so does the editor's standaloneControls;
        // controls() and input() must not be called on such a window.
        if (ownInput)
            processor.playOwnInput (folder.getChildFile ("Tumbrix.standalone"));

        processor.prepareToPlay (48000.0, 512);
        // The caller owns the editor that createEditorIfNeeded returns, while the processor keeps
        // a plain pointer to it. That is why the destructor must announce the deletion.
        editor.reset (dynamic_cast<TumbrixEditor*> (processor.createEditorIfNeeded()));
        editor->timerCallback();
        desk = std::make_unique<HeadlessWindow> (*editor);
    }

    // Takes things down from the outside in: the desktop window holds the editor, and the
    // processor must forget the editor before it is deleted. Members would go only after this body
    // has run, so each step is done by hand.
    ~StandaloneWindow()
    {
        desk.reset();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        // Must come before the folder is deleted, or the settings would be written to a place that
        // is gone.
        processor.ownInput.reset(); // it writes its settings as it goes
        folder.deleteRecursively();
    }

    tumbrix::StandaloneControls& controls() { return *editor->standaloneControls; }
    tumbrix::StandaloneInput& input() { return *processor.ownInput; }

    // Converts the component's own bounds to the editor's coordinates, so it works for a child at
    // any depth. The timer callback is then run by hand, so that the controls show the new state
    // before the test looks at them.
    void click (juce::Component& c)
    {
        desk->clickAt (editor->getLocalArea (&c, c.getLocalBounds()).getCentre());
        editor->timerCallback();
    }

    void drop (const juce::File& file)
    {
        desk->dropFiles ({ file.getFullPathName() }, editor->scope.getBounds().getCentre());
        editor->timerCallback();
    }

    // Writes a tenth of a second of silence, 4800 samples at 48 kHz, as mono 16-bit. The file is
    // complete when the caller gets the path, because the writer is destroyed on return and
    // finishes the WAV header then.
    juce::File wav (const juce::String& name) const
    {
        const auto path = folder.getChildFile (name);
        auto stream = std::make_unique<juce::FileOutputStream> (path);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
        // The writer has taken over the stream and deletes it, so the unique_ptr has to let go or
        // it would be deleted twice.
        stream.release();
        juce::AudioBuffer<float> audio (1, 4800);
        audio.clear();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return path;
    }

    // The Uuid gives each window a folder of its own, so test programs running side by side don't
    // share settings or audio files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-standalone-window-" + juce::Uuid().toString());
    TumbrixProcessor processor;
    std::unique_ptr<TumbrixEditor> editor;
    std::unique_ptr<HeadlessWindow> desk;
};
} // namespace

TEST (StandaloneControls, OnlyTheStandaloneShowsThemAndTakesFiles)
{
    StandaloneWindow withoutOwnInput (false);
    EXPECT_EQ (withoutOwnInput.editor->standaloneControls, nullptr) << "a window without the standalone's input, such as the sign-up pictures'";
    EXPECT_FALSE (withoutOwnInput.editor->isInterestedInFileDrag ({ "/tmp/drums.wav" }));
    withoutOwnInput.drop (withoutOwnInput.wav ("drums.wav")); // changes nothing, and does not fail

    StandaloneWindow standalone;
    ASSERT_NE (standalone.editor->standaloneControls, nullptr);
    EXPECT_TRUE (standalone.editor->isInterestedInFileDrag ({ "/tmp/drums.wav" }));
}

TEST (StandaloneControls, StandInTheHeadersFreeSpaceAndTheMessageInTheScopesTitleRow)
{
    StandaloneWindow w;
    const auto& e = *w.editor;
    const juce::Rectangle<int> freeSpace (320, 0, 516 - 320, 70);
    const auto controls = w.controls().getBounds();
    EXPECT_TRUE (freeSpace.contains (controls)) << controls.toString();
    EXPECT_FALSE (controls.intersects (e.gate->getBounds()));

    // A child's bounds are relative to its parent, hence the comparison with the local bounds and
    // not with the position in the editor.
    for (auto* child : w.controls().getChildren())
        EXPECT_TRUE (w.controls().getLocalBounds().contains (child->getBounds())) << child->getName() << " " << child->getBounds().toString();

    // Between "WHAT IT DOES TO YOUR SOUND" and the legend, within the title row.
    const auto message = w.controls().message.getBounds();
    const auto scope = e.scope.getBounds();
    // The message is a child of the editor, not of the controls, so its bounds can be compared
    // directly with the scope's.
    EXPECT_EQ (w.controls().message.getParentComponent(), w.editor.get());
    EXPECT_GE (message.getX(), scope.getX() + 190);
    EXPECT_LE (message.getRight(), scope.getRight() - 152);
    EXPECT_GE (message.getY(), scope.getY());
    EXPECT_LE (message.getBottom(), scope.getY() + 30);
}

TEST (StandaloneControls, EachHasATooltipAndNoneTakesTheKeysWhenClicked)
{
    StandaloneWindow w;
    // A file has to be playing for the BEAT button to be visible, so that all five controls are in
    // use when they are checked.
    w.input().playFile (w.wav ("drums.wav"));
    w.editor->timerCallback();
    auto& c = w.controls();

    for (auto* control : { static_cast<juce::Component*> (&c.testSoundSwitch), static_cast<juce::Component*> (&c.tempo), static_cast<juce::Component*> (&c.plays), static_cast<juce::Component*> (&c.beatButton), static_cast<juce::Component*> (&c.message) })
    {
        // Component is not itself a TooltipClient, so this cast across the class hierarchy gives
        // null for a control that offers no tooltip.
        auto* tip = dynamic_cast<juce::TooltipClient*> (control);
        ASSERT_NE (tip, nullptr);
        EXPECT_TRUE (tip->getTooltip().isNotEmpty()) << control->getName();
        // Either flag being off is enough: a control may accept the keyboard in general as long as
        // a click doesn't hand it over.
        EXPECT_FALSE (control->getWantsKeyboardFocus() && control->getMouseClickGrabsKeyboardFocus()) << control->getName();
    }

    // A click on the tempo field (no double-click) leaves the keys with nothing.
    w.click (c.tempo);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
}

TEST (StandaloneControls, TheSwitchPlaysTheTestSoundAndBeatGoesBackToTheBeat)
{
    StandaloneWindow w;
    auto& c = w.controls();
    ASSERT_TRUE (c.testSoundSwitch.getToggleState()) << "on at the first start";
    EXPECT_EQ (c.plays.getText(), "plays the beat");

    w.click (c.testSoundSwitch);
    EXPECT_FALSE (w.input().testSoundOn());
    EXPECT_FALSE (w.input().player.isOn());
    EXPECT_EQ (c.plays.getText(), "off: the input plays");

    w.drop (w.wav ("drums.wav"));
    EXPECT_TRUE (c.testSoundSwitch.getToggleState()) << "a dropped file switches the test sound on";
    EXPECT_EQ (c.plays.getText(), "plays drums.wav");
    EXPECT_TRUE (c.beatButton.isVisible());

    w.click (c.beatButton);
    // An empty File stands for the built-in beat.
    EXPECT_EQ (w.input().playedFile(), juce::File());
    EXPECT_EQ (c.plays.getText(), "plays the beat");
    EXPECT_FALSE (c.beatButton.isVisible());
}

TEST (StandaloneControls, AFileDroppedPlaysAndADamagedOneGetsItsMessageWhileTheLoopPlaysOn)
{
    StandaloneWindow w;
    auto& message = w.controls().message;
    EXPECT_EQ (message.getText(), tumbrix::StandaloneControls::dropHint);

    const auto drums = w.wav ("drums.wav");
    w.drop (drums);
    EXPECT_EQ (w.input().playedFile(), drums);
    EXPECT_EQ (message.getText(), "drums.wav plays in a loop");
    EXPECT_EQ (message.findColour (juce::Label::textColourId), neon::Pal::dim);

    // The name ends in .wav and the content starts with RIFF, so the file looks right until it is
    // read. The loop already playing must survive the failure.
    const auto damaged = w.folder.getChildFile ("damaged.wav");
    damaged.replaceWithText ("RIFF, and then nothing of a WAV");
    w.drop (damaged);
    EXPECT_EQ (message.getText(), "damaged.wav is not a WAV, AIFF or FLAC file: drums.wav plays on");
    EXPECT_EQ (message.findColour (juce::Label::textColourId), neon::Pal::pink);
    EXPECT_EQ (w.input().playedFile(), drums);
}

//==============================================================================
struct TypedTempo
{
    // Also becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* typed;
    double plays; // 0: refused, the tempo stays at 120
};

void PrintTo (const TypedTempo& t, std::ostream* os) { *os << t.name; }

class TypingATempo : public ::testing::TestWithParam<TypedTempo>
{
};

TEST_P (TypingATempo, ReturnPlaysATempoFrom30To300WithOneDecimalAtMost)
{
    StandaloneWindow w;
    auto& tempo = w.controls().tempo;
    // Two clicks on the same spot make the double-click that opens the field; one alone doesn't.
    w.click (tempo);
    w.click (tempo);
    ASSERT_TRUE (tempo.isEditing());
    EXPECT_EQ (tempo.field.getText(), "120") << "it opens on the tempo";

    // The first key has to replace the 120 the field opened with: if "90" were added to it, the
    // result would be out of range and refused.
    w.desk->type (GetParam().typed);
    w.desk->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (tempo.isEditing());

    const double expected = GetParam().plays > 0.0 ? GetParam().plays : 120.0;
    // Exact comparison is fine here, since every accepted tempo in the table, 92.5 included, has
    // an exact binary value.
    EXPECT_EQ (w.input().tempo(), expected);
    EXPECT_EQ (w.processor.ownTempo.load(), expected);
}

// Several refused entries are refused for their form, not their size: "1e2" would be 100 and
// "92.55" lies in range. The three backspaces empty the field of "120", so Return meets no text at
// all.
INSTANTIATE_TEST_SUITE_P (Standalone,
                          TypingATempo,
                          ::testing::Values (TypedTempo { "Ninety", "90", 90.0 },
                                             TypedTempo { "OneDecimal", "92.5", 92.5 },
                                             TypedTempo { "TheSlowest", "30", 30.0 },
                                             TypedTempo { "TheFastest", "300", 300.0 },
                                             TypedTempo { "WithBpm", "96 bpm", 96.0 },
                                             TypedTempo { "WithBpmInCapitals", "96BPM", 96.0 },
                                             TypedTempo { "TooSlow", "29.9", 0.0 },
                                             TypedTempo { "TooFast", "300.1", 0.0 },
                                             TypedTempo { "TwoDecimals", "92.55", 0.0 },
                                             TypedTempo { "Negative", "-90", 0.0 },
                                             TypedTempo { "Exponent", "1e2", 0.0 },
                                             TypedTempo { "Letters", "fast", 0.0 },
                                             TypedTempo { "APointAlone", "90.", 0.0 },
                                             TypedTempo { "Nothing", "\b\b\b", 0.0 }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

TEST (TempoField, ShowsTheTempoAndMovesByABpmEveryFewPixelsDraggedAndANotchOfTheWheel)
{
    EXPECT_EQ (tumbrix::TempoField::tempoText (120.0), "120 BPM");
    EXPECT_EQ (tumbrix::TempoField::tempoText (92.5), "92.5 BPM");

    StandaloneWindow w;
    auto& tempo = w.controls().tempo;
    const auto centre = w.editor->getLocalArea (&tempo, tempo.getLocalBounds()).getCentre();
    // Plays a whole drag through the peer: press, halfway, full distance, release. Screen y grows
    // downwards, so a positive distance is subtracted to move up.
    const auto drag = [&w, centre] (int upPixels)
    {
        auto* peer = w.desk->getPeer();
        const auto at = [peer] (juce::Point<int> where, juce::ModifierKeys mods)
        {
            // JUCE also keeps the modifiers in this global, so it is set along with the event. The
            // release passes empty modifiers, which leaves no button held down for later events.
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where.toFloat(), mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        };
        const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
        at (centre, down);
        at (centre.translated (0, -upPixels / 2), down);
        at (centre.translated (0, -upPixels), down);
        at (centre.translated (0, -upPixels), {});
    };

    drag (10 * tumbrix::TempoField::dragPixelsPerBpm);
    EXPECT_EQ (w.input().tempo(), 130.0);
    // From 130 this asks for 400 BPM less, which would be -270, so the tempo stops at the lower
    // limit.
    drag (-400 * tumbrix::TempoField::dragPixelsPerBpm);
    EXPECT_EQ (w.input().tempo(), 30.0) << "never below 30";

    // The braces zero the other fields, so the notch carries vertical movement alone.
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.1f;
    w.desk->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, centre.toFloat(), juce::Time::currentTimeMillis(), notch);
    // One notch up from 30 gives 31, which also shows that the distance dragged past the limit was
    // not stored up.
    EXPECT_EQ (w.input().tempo(), 31.0);
}
