// The whole window, painted headless, compared to the bit with committed reference pictures. A set of
// states that together show every element: rolls with audio through the scope, every face of both
// dice at rest, a frame of a tumble, a hovered knob, tooltips, kept blocks, a roll being typed and
// the sign-up panel. A failure writes the new picture, a difference picture and both side by side
// into the build folder; `make editor-pictures` writes the references again after a deliberate
// change.

#include "HeadlessWindow.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScratchFavourites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

namespace
{
const juce::File referenceFolder { TUMBRIX_EDITOR_PICTURES };
const juce::File failureFolder { TUMBRIX_EDITOR_PICTURES_OUT };

bool rewritingReferences() { return juce::SystemStats::getEnvironmentVariable ("TUMBRIX_WRITE_PICTURES", {}).isNotEmpty(); }

constexpr double audioRate = 48000.0;
constexpr int audioBlock = 512;
constexpr int blocksPerTick = 3; // 32 ms of audio between two ticks, close to the timer's 33

/** A repeatable input with something in every part of the scope: a low chord, a bright partial and
    a noise burst four times a second.
*/
void fillInput (juce::AudioBuffer<float>& block, juce::int64 firstFrame, juce::Random& noise)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const auto n = (double) (firstFrame + i);
        const auto t = n / audioRate;
        const auto sinceBurst = std::fmod (t, 0.25);
        const auto burst = sinceBurst < 0.03 ? (1.0 - sinceBurst / 0.03) * 0.3 * (noise.nextDouble() * 2.0 - 1.0) : 0.0;
        const auto chord = 0.2 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t) + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 277.2 * t);
        const auto partial = 0.04 * std::sin (juce::MathConstants<double>::twoPi * 3520.0 * t);
        block.setSample (0, i, (float) (chord + partial + burst));
        block.setSample (1, i, (float) (chord - partial + 0.5 * burst));
    }
}

/** The window painted the way the reference pictures are: all of it, onto opaque black. */
juce::Image paintWholeWindow (juce::Component& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colours::black);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
    return image;
}

int channelDifference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

struct Difference
{
    int pixels = 0;
    int largest = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
    {
        // Rows that are the same byte for byte hold the same colours.
        if (pixelsA.pixelFormat == pixelsB.pixelFormat && std::memcmp (pixelsA.getLinePointer (y), pixelsB.getLinePointer (y), (size_t) (a.getWidth() * pixelsA.pixelStride)) == 0)
            continue;

        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto channels = channelDifference (pixelsA.getPixelColour (x, y), pixelsB.getPixelColour (x, y));
            d.pixels += channels > 0 ? 1 : 0;
            d.largest = juce::jmax (d.largest, channels);
        }
    }

    return d;
}

/** Where two pictures first differ, row by row, as a list of points. */
std::string firstDifferences (const juce::Image& a, const juce::Image& b, int most)
{
    std::string points;

    for (int y = 0; y < a.getHeight() && most > 0; ++y)
        for (int x = 0; x < a.getWidth() && most > 0; ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                points += "(" + std::to_string (x) + ", " + std::to_string (y) + ") ";
                --most;
            }

    return points;
}

/** Unchanged pixels as a dim grey of the reference; changed ones red, turning yellow as they differ more. */
juce::Image differencePicture (const juce::Image& reference, const juce::Image& actual)
{
    juce::Image out (juce::Image::RGB, reference.getWidth(), reference.getHeight(), false, juce::SoftwareImageType());

    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto was = reference.getPixelAt (x, y);
            const auto channels = channelDifference (was, actual.getPixelAt (x, y));
            const auto grey = (juce::uint8) (was.getPerceivedBrightness() * 70.0f);
            out.setPixelAt (x, y, channels == 0 ? juce::Colour (grey, grey, grey) : juce::Colour ((juce::uint8) 255, (juce::uint8) juce::jmin (255, 64 + 8 * channels), (juce::uint8) 0));
        }

    return out;
}

juce::Image sideBySide (const juce::Image& reference, const juce::Image& actual, const juce::Image& difference)
{
    const int w = reference.getWidth(), h = reference.getHeight(), gap = 8;
    juce::Image out (juce::Image::RGB, 3 * w + 2 * gap, h, true, juce::SoftwareImageType());
    juce::Graphics g (out);
    g.drawImageAt (reference, 0, 0);
    g.drawImageAt (actual, w + gap, 0);
    g.drawImageAt (difference, 2 * (w + gap), 0);
    return out;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image.convertedToFormat (juce::Image::RGB), stream);
}

//==============================================================================
/** One open window on a processor, set up the way a state of the table asks. */
class Window
{
public:
    struct Settings
    {
        int roll = 7;
        float wild = 0.5f, mix = 1.0f, out = 0.0f;
        bool twin = true;
        bool match = false;
        bool audio = false; // about a second of the test input through the processor, ticking as it plays
        bool history = false; // an earlier roll to go back to, so BACK is enabled
        bool signup = false; // the standalone application's sign-up panel is offered
        bool onDesktop = false; // shown on a headless desktop, for the mouse and the keyboard focus
        std::vector<tumbrix::Favourite> favourites; // in the window's own favourites file
        bool ownInput = false; // and the standalone application's own input: its test sound plays
    };

    explicit Window (const Settings& s)
    {
        processor.favouritesFile = favourites.file();

        for (const auto& f : s.favourites)
            favourites.add ({ f });

        scratch.createDirectory();
        set ("roll", (float) s.roll);
        set ("wild", s.wild);
        set ("mix", s.mix);
        set ("out", s.out);
        set ("twin", s.twin ? 1.0f : 0.0f);
        set ("match", s.match ? 1.0f : 0.0f);

        if (s.history)
            processor.rollHistory.add (4242);

        if (s.signup)
        {
            // A record file that does not exist yet: no address recorded, nothing to submit.
            processor.signup.load (record.getFile());
            processor.runsInHost = false;
        }

        if (s.ownInput)
            processor.playOwnInput (scratch.getChildFile ("Tumbrix.standalone"));

        processor.prepareToPlay (audioRate, audioBlock);

        if (s.ownInput)
            processor.ownInput->refresh();

        open (s.onDesktop);

        if (s.audio)
            play (30);
    }

    void open (bool onDesktop)
    {
        editor.reset (dynamic_cast<TumbrixEditor*> (processor.createEditorIfNeeded()));
        editor->timerCallback();

        if (onDesktop)
            desk = std::make_unique<HeadlessWindow> (*editor);
    }

    void close()
    {
        desk.reset();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void set (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Ticks of the editor's timer, each after 32 ms of the test input or of silence. */
    void play (int ticks, bool silent = false)
    {
        juce::AudioBuffer<float> block (2, audioBlock);
        juce::MidiBuffer midi;

        for (int tick = 0; tick < ticks; ++tick)
        {
            for (int b = 0; b < blocksPerTick; ++b)
            {
                if (silent)
                    block.clear();
                else
                    fillInput (block, played, noise);

                played += audioBlock;
                processor.processBlock (block, midi);
            }

            editor->timerCallback();
        }
    }

    /** A keep set in the processor, and the tick that shows it. */
    void keep (int block, tumbrix::Keep k)
    {
        processor.setKeep (block, k);
        editor->timerCallback();
    }

    /** Ticks with no audio processed in between, as when a host stops calling the processor. */
    void tickOnly (int ticks)
    {
        for (int tick = 0; tick < ticks; ++tick)
            editor->timerCallback();
    }

    ScratchFavourites favourites; // goes after the processor that reads it
    /** A file dropped on the window, with these bytes, under this name. */
    void drop (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = scratch.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        editor->filesDropped ({ file.getFullPathName() }, 0, 0);
        editor->timerCallback();
    }

    ~Window()
    {
        close();
        processor.ownInput.reset(); // it writes its settings as it goes
        scratch.deleteRecursively();
    }

    juce::File scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-pictures-" + juce::Uuid().toString());
    TumbrixProcessor processor;
    std::unique_ptr<TumbrixEditor> editor;
    std::unique_ptr<HeadlessWindow> desk;

private:
    juce::TemporaryFile record { ".signup" };
    juce::Random noise { 18 };
    juce::int64 played = 0;
};

/** A second of a plucked A at 44.1 kHz, as a mono 16-bit WAV. */
juce::MemoryBlock pluckWav()
{
    juce::MemoryBlock bytes;
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
    stream.release();
    juce::AudioBuffer<float> audio (1, 44100);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, (float) (0.6 * std::exp (-3.0 * i / 44100.0) * std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / 44100.0)));

    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    return bytes;
}

/** The dice's clock stopped at a moment of its own, for a frame of a tumble. */
double frozenClock() { return 50000.0; }

struct PictureState
{
    const char* name;
    Window::Settings settings;
    std::function<void (Window&)> then; // what happens in the open window before the picture, if anything
};

void PrintTo (const PictureState& s, std::ostream* os) { *os << s.name; }

Window::Settings rolled (int roll, bool twin = true)
{
    Window::Settings s;
    s.roll = roll;
    s.twin = twin;
    return s;
}

Window::Settings withAudio (Window::Settings s, float wild, float mix, float out, bool history)
{
    s.audio = true;
    s.wild = wild;
    s.mix = mix;
    s.out = out;
    s.history = history;
    return s;
}

Window::Settings withSignup (Window::Settings s, bool onDesktop)
{
    s.signup = true;
    s.onDesktop = onDesktop;
    return s;
}

Window::Settings withLevelMatch (Window::Settings s)
{
    s.match = true;
    return s;
}

Window::Settings onDesktop (Window::Settings s)
{
    s.onDesktop = true;
    return s;
}

Window::Settings withFavourites (Window::Settings s, std::vector<tumbrix::Favourite> favourites)
{
    s.favourites = std::move (favourites);
    return s;
}

Window::Settings thrown (int roll, float wild, bool twin)
{
    auto s = rolled (roll, twin);
    s.wild = wild;
    return s;
}

const std::vector<tumbrix::Favourite> threeFavourites { { "Dusty tape", 1465, 0.5f, true }, { {}, 2894, 0.8f, true }, { "Glass hall at dusk", 36, 0.125f, false } };

/** The standalone application as it starts: its sign-up panel and its own input, the test sound on. */
Window::Settings standalone (Window::Settings s, bool withAudio = true)
{
    s.signup = true;
    s.ownInput = true;
    s.audio = withAudio;
    return s;
}

// Faces: 7 shows 2 and 2, 2894 3 and 3, 9999 4 and 5 (die 2 off), 22 5 and 4, 29 6 and 5, 30 1 and 6,
// 36 1 and 1. Roll 2894 lights all twelve blocks, ECHO among them.
const PictureState pictureStates[] = {
    { "Roll7Audio", withAudio (rolled (7), 0.5f, 1.0f, 0.0f, false), {} },
    { "Roll2894Audio", withAudio (rolled (2894), 0.8f, 0.6f, -6.0f, true), {} },
    { "Roll2894LevelMatchAudio", withLevelMatch (withAudio (rolled (2894), 0.5f, 1.0f, 0.0f, false)), {} },
    { "Roll9999TwinOffAudio", withAudio (rolled (9999, false), 0.25f, 0.35f, -12.5f, true), {} },
    { "Roll36MixHoveredOutputTyped", onDesktop (rolled (36)), [] (Window& w)
      {
          // A value being typed into OUTPUT's text box, with the mouse resting on MIX.
          for (auto* child : w.editor->outKnob.getChildren())
              if (auto* box = dynamic_cast<juce::Label*> (child))
              {
                  box->showEditor();

                  if (auto* typing = box->getCurrentTextEditor())
                  {
                      typing->setText ("-3.5");
                      typing->moveCaretToEnd();
                  }
              }

          const auto knob = w.editor->mixKnob.getBounds();
          w.desk->moveMouseTo ({ knob.getCentreX(), knob.getY() + 40 });
      } },
    { "Roll22RollTooltip", rolled (22), [] (Window& w)
      {
          w.editor->tooltips.displayTip ({ 150, 196 }, w.editor->rollButton.getTooltip());
      } },
    { "Roll29SignupPlaceholder", withSignup (rolled (29), false), {} },
    { "Roll30SignupCaret", withSignup (rolled (30), true), [] (Window& w)
      {
          auto& box = w.editor->gate->addressBox;
          box.grabKeyboardFocus();
          box.setText ("sam@quorvel.exa");
          box.moveCaretToEnd();
      } },
    { "Roll22BackTooltip", withAudio (rolled (22), 0.5f, 1.0f, 0.0f, true), [] (Window& w)
      {
          w.editor->tooltips.displayTip (w.editor->backButton.getBounds().getCentre(), w.editor->backButton.getTooltip());
      } },
    { "Roll22WildTooltip", rolled (22), [] (Window& w)
      {
          w.editor->tooltips.displayTip (w.editor->wildKnob.getBounds().getCentre(), w.editor->wildKnob.getTooltip());
      } },
    { "Roll7KeepsOnOffCountLine", onDesktop (withAudio (rolled (7), 0.5f, 1.0f, 0.0f, false)), [] (Window& w)
      {
          // SPACE kept on, CHORUS kept off, and the pointer over ECHO, whose free pin then shows.
          w.keep (tumbrix::spaceBlock, tumbrix::Keep::on);
          w.keep (tumbrix::chorusBlock, tumbrix::Keep::off);
          const auto echo = w.editor->chain.cellArea (tumbrix::echoBlock) + w.editor->chain.getPosition();
          w.desk->moveMouseTo (echo.getCentre());
      } },
    { "Roll9999TwinOffKeepsGreyed", rolled (9999, false), [] (Window& w)
      {
          // The second die's keeps held but ignored while it is off; FILTER's counts.
          w.keep (tumbrix::filterBlock, tumbrix::Keep::on);
          w.keep (tumbrix::phaserBlock, tumbrix::Keep::on);
          w.keep (tumbrix::stutterBlock, tumbrix::Keep::off);
      } },
    { "Roll7NoRollFits", rolled (7), [] (Window& w)
      {
          // At least two of the first die's blocks are always on: with five kept off, no roll fits.
          for (const auto block : { tumbrix::filterBlock, tumbrix::gritBlock, tumbrix::chorusBlock, tumbrix::echoBlock, tumbrix::spaceBlock })
              w.keep (block, tumbrix::Keep::off);

          // Pointed at the left of ROLL, so that the tip leaves the line below the readout in view.
          const auto roll = w.editor->rollButton.getBounds();
          w.editor->tooltips.displayTip ({ roll.getX() + 40, roll.getCentreY() }, w.editor->rollButton.getTooltip());
      } },
    { "Roll1234TypingARoll", onDesktop (rolled (1234)), [] (Window& w)
      {
          const auto number = w.editor->rollEntry.getBounds().getCentre();
          w.desk->clickAt (number);
          w.desk->clickAt (number);
          w.desk->type ("42");
      } },
    { "Roll17BackAndForwardEnabled", rolled (17), [] (Window& w)
      {
          // As after two throws and BACK: a roll to go back to, and one to go forward to.
          w.processor.rollHistory.add (4242);
          w.processor.rollForward.add (22);
          w.editor->timerCallback();
      } },
    { "Roll2894SlotBPlaying", withAudio (rolled (2894), 0.8f, 0.6f, -6.0f, false), [] (Window& w)
      {
          w.editor->slotSwitch.onClick();
          w.editor->tooltips.displayTip (w.editor->slotSwitch.getBounds().getCentre(), w.editor->slotSwitch.getTooltip());
      } },
    { "Roll1465StarOn", withFavourites (thrown (1465, 0.5f, true), threeFavourites), {} },
    { "Roll1465FavouritesListOfThree", withFavourites (thrown (1465, 0.5f, true), threeFavourites), [] (Window& w)
      {
          w.editor->listButton.onClick();
      } },
    { "Roll7FavouritesFileDamaged", rolled (7), [] (Window& w)
      {
          // A file cut short, found when the list opens: moved aside under a name with the time in
          // it, which the picture shows as a fixed one.
          w.favourites.file().replaceWithText ("{\"version\": 1, \"favourites\": [{\"name\": \"Dusty");
          w.editor->listButton.onClick();
          auto& panel = w.editor->favouritesPanel;
          ASSERT_TRUE (panel.messageIsTrouble) << panel.shownMessage;
          const auto stamp = panel.shownMessage.fromFirstOccurrenceOf (".damaged-", false, false).upToFirstOccurrenceOf (",", false, false);
          ASSERT_EQ (stamp.length(), 15) << panel.shownMessage;
          panel.shownMessage = panel.shownMessage.replace (stamp, "20270104-180342");
          panel.repaint();
      } },
    { "Roll7StandaloneTestSound", standalone (rolled (7)), {} },
    { "Roll2894StandaloneFileDropped", standalone (rolled (2894), false), [] (Window& w)
      {
          w.drop ("drums.wav", pluckWav());
          w.play (30);
      } },
    { "Roll22StandaloneFileRefused", standalone (rolled (22)), [] (Window& w)
      {
          w.drop ("song.mp3", juce::MemoryBlock ("ID3", 3));
      } },
    { "Roll36StandaloneTempoTyped", onDesktop (standalone (rolled (36), false)), [] (Window& w)
      {
          auto& tempo = w.editor->standaloneControls->tempo;
          const auto centre = w.editor->getLocalArea (&tempo, tempo.getLocalBounds()).getCentre();
          w.desk->clickAt (centre);
          w.desk->clickAt (centre);
          w.desk->type ("96");
      } },
    { "Roll29StandaloneTestSoundOffTooltip", standalone (rolled (29), false), [] (Window& w)
      {
          w.editor->standaloneControls->testSoundSwitch.triggerClick();
          juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
          w.editor->timerCallback();
          auto& button = w.editor->standaloneControls->testSoundSwitch;
          w.editor->tooltips.displayTip (w.editor->getLocalArea (&button, button.getLocalBounds()).getCentre(), button.getTooltip());
      } },
    { "Roll4321Tumbling", rolled (4321), [] (Window& w)
      {
          // 300 ms into the tumble: die 1 on face 5, die 2 on face 5, both turned and lifted.
          w.editor->dice.clock = &frozenClock;
          w.editor->dice.rollStart = frozenClock() - 300.0;
      } },
};

class EditorPicture : public ::testing::TestWithParam<PictureState>
{
};

TEST_P (EditorPicture, MatchesItsReferenceToTheBit)
{
    const auto& state = GetParam();
    Window window (state.settings);

    if (state.then)
        state.then (window);

    const auto actual = paintWholeWindow (*window.editor);
    const auto name = juce::String (state.name);
    const auto referenceFile = referenceFolder.getChildFile (name + ".png");

    if (rewritingReferences())
    {
        ASSERT_TRUE (writePng (actual, referenceFile)) << referenceFile.getFullPathName();
        return;
    }

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
    ASSERT_TRUE (reference.isValid()) << "no reference picture " << referenceFile.getFullPathName() << " (make editor-pictures writes it)";
    ASSERT_EQ (reference.getBounds(), actual.getBounds());

    const auto d = compare (reference, actual);

    if (d.pixels > 0)
    {
        const auto difference = differencePicture (reference, actual);
        writePng (actual, failureFolder.getChildFile (name + ".png"));
        writePng (difference, failureFolder.getChildFile (name + "-difference.png"));
        writePng (sideBySide (reference, actual, difference), failureFolder.getChildFile (name + "-side-by-side.png"));
    }

    EXPECT_EQ (d.pixels, 0) << d.pixels << " pixels differ (" << juce::String (100.0 * d.pixels / (actual.getWidth() * actual.getHeight()), 3)
                            << " % of the window), by up to " << d.largest << " in a channel; the new picture and the difference are in "
                            << failureFolder.getFullPathName();
}

INSTANTIATE_TEST_SUITE_P (Window, EditorPicture, ::testing::ValuesIn (pictureStates), [] (const auto& testCase)
                          { return std::string (testCase.param.name); });

//==============================================================================
// A tick repaints only what would look different; painting just that over the last frame, as a window
// system does, must give the picture a full repaint gives.

double steppedNow = 100000.0;
double steppedClock() { return steppedNow; }

TEST (EditorRepaints, PaintingWhatEachTickAsksForGivesTheWholePicture)
{
    Window::Settings settings;
    settings.onDesktop = true;
    Window w (settings);
    w.editor->dice.clock = &steppedClock;

    auto frame = paintWholeWindow (*w.editor);
    w.desk->takeDirtyArea();

    enum class Input
    {
        audio,
        silence,
        none
    };

    const auto tickAndCompare = [&] (const char* step, int ticks, Input input = Input::audio)
    {
        for (int i = 0; i < ticks; ++i)
        {
            steppedNow += 33.0;

            if (input == Input::none)
                w.tickOnly (1);
            else
                w.play (1, input == Input::silence);

            w.desk->paintDirtyArea (frame);

            const auto whole = paintWholeWindow (*w.editor);
            const auto d = compare (whole, frame);

            if (d.pixels > 0)
                writePng (sideBySide (whole, frame, differencePicture (whole, frame)), failureFolder.getChildFile ("EditorRepaints-side-by-side.png"));

            ASSERT_EQ (d.pixels, 0) << step << ", tick " << i << ": " << d.pixels << " stale pixels, by up to " << d.largest
                                    << ", the first at " << firstDifferences (whole, frame, 8);
        }
    };

    tickAndCompare ("audio playing", 10);

    w.set ("roll", 2894.0f); // as host automation does: the next tick starts a tumble
    tickAndCompare ("a tumble, with audio", 32);

    w.set ("wild", 0.9f);
    tickAndCompare ("wild moved", 2);

    // Keeps set from outside the pins: the pins, the count line, and ROLL and the dice when no roll fits.
    w.processor.setKeep (tumbrix::phaserBlock, tumbrix::Keep::on);
    tickAndCompare ("PHASER kept on", 2);

    for (const auto block : { tumbrix::filterBlock, tumbrix::gritBlock, tumbrix::chorusBlock, tumbrix::echoBlock, tumbrix::spaceBlock })
        w.processor.setKeep (block, tumbrix::Keep::off);

    tickAndCompare ("no roll fits", 2);

    w.processor.setKeep (tumbrix::spaceBlock, tumbrix::Keep::free);
    tickAndCompare ("a keep freed", 2);

    w.set ("twin", 0.0f);
    tickAndCompare ("die 2 switched off, its keep greyed", 2);

    w.set ("match", 1.0f);
    tickAndCompare ("LEVEL MATCH switched on", 2);

    w.processor.rollHistory.add (7);
    tickAndCompare ("BACK enabled", 2);

    w.processor.rollForward.add (36);
    tickAndCompare ("FORWARD enabled", 2);

    w.editor->slotSwitch.onClick();
    w.editor->copySlotButton.onClick();
    tickAndCompare ("B playing", 2);

    w.editor->starButton.onClick();
    tickAndCompare ("the throw marked a favourite", 2);

    w.editor->favouritesPanel.open();
    tickAndCompare ("the favourites open over the moving scope", 10);

    w.favourites.add ({ { "From elsewhere", 42, 0.5f, true } });
    w.editor->favouritesPanel.reload();
    w.editor->favouritesPanel.refresh();
    tickAndCompare ("a favourite added by another instance", 2);

    w.editor->favouritesPanel.close();
    tickAndCompare ("the favourites closed", 2);

    w.set ("mix", 0.0f);
    tickAndCompare ("the output dry", 3);

    w.set ("mix", 1.0f);
    tickAndCompare ("audio again", 10);

    // The rings stay as they are, while the spectra still move towards what they hold.
    tickAndCompare ("the host stopped processing", 15, Input::none);

    tickAndCompare ("silence coming in", 40, Input::silence);
}

// The standalone application's controls and its line about a file dropped repaint themselves when what
// they show changes: a file dropped, refused, the beat again, the switch, a new tempo.
TEST (EditorRepaints, TheStandalonesControlsPaintedWhereEachTickAsksGiveTheWholePicture)
{
    Window w (onDesktop (standalone (rolled (7))));
    auto frame = paintWholeWindow (*w.editor);
    w.desk->takeDirtyArea();

    const auto tickAndCompare = [&] (const char* step)
    {
        for (int i = 0; i < 3; ++i)
        {
            w.play (1);
            w.desk->paintDirtyArea (frame);
            const auto whole = paintWholeWindow (*w.editor);
            const auto d = compare (whole, frame);

            if (d.pixels > 0)
                writePng (sideBySide (whole, frame, differencePicture (whole, frame)), failureFolder.getChildFile ("EditorRepaints-standalone-side-by-side.png"));

            ASSERT_EQ (d.pixels, 0) << step << ", tick " << i << ": " << d.pixels << " stale pixels, the first at " << firstDifferences (whole, frame, 8);
        }
    };

    auto& input = *w.processor.ownInput;
    w.drop ("drums.wav", pluckWav());
    tickAndCompare ("a file dropped");
    w.drop ("song.mp3", juce::MemoryBlock ("ID3", 3));
    tickAndCompare ("a file refused");
    input.playBeat();
    tickAndCompare ("the beat again");
    input.setTestSound (false);
    tickAndCompare ("the test sound off");
    input.setTempo (140.0);
    tickAndCompare ("a new tempo");
}

// Whatever a window has lived through, it shows what a window opened now on the same processor shows.
TEST (EditorRepaints, AfterEverythingMovedTheWindowShowsWhatAFreshOneShows)
{
    Window::Settings settings;
    settings.onDesktop = true;
    settings.audio = true;
    Window w (settings);
    w.editor->dice.clock = &steppedClock;
    auto frame = paintWholeWindow (*w.editor);

    const auto ticks = [&] (int count, bool silent)
    {
        for (int i = 0; i < count; ++i)
        {
            steppedNow += 33.0;
            w.play (1, silent);
            w.desk->paintDirtyArea (frame);
        }
    };

    for (const auto& [id, value] : { std::pair ("roll", 2894.0f), std::pair ("twin", 0.0f), std::pair ("wild", 0.85f), std::pair ("roll", 36.0f), std::pair ("twin", 1.0f), std::pair ("match", 1.0f), std::pair ("mix", 0.4f), std::pair ("wild", 0.2f) })
    {
        w.set (id, value);
        ticks (3, false);
    }

    // Long enough for every tumble to end, every tail to fade and every meter to empty.
    ticks (250, true);

    w.close();
    w.open (true);
    const auto fresh = paintWholeWindow (*w.editor);
    const auto d = compare (fresh, frame);

    if (d.pixels > 0)
        writePng (sideBySide (fresh, frame, differencePicture (fresh, frame)), failureFolder.getChildFile ("EditorRepaints-fresh-side-by-side.png"));

    EXPECT_EQ (d.pixels, 0) << d.pixels << " pixels differ from a fresh window, by up to " << d.largest << ", the first at " << firstDifferences (fresh, frame, 8);
}

TEST (EditorRepaints, WithSilenceComingInTheWindowSettlesAndNothingIsRepainted)
{
    Window::Settings settings;
    settings.onDesktop = true;
    settings.audio = true;
    Window w (settings);
    auto frame = paintWholeWindow (*w.editor);

    // Each tick's areas painted as a window system paints them, so each view knows what it shows.
    const auto tick = [&] (bool silent)
    {
        w.play (1, silent);
        return w.desk->paintDirtyArea (frame);
    };

    EXPECT_GT (tick (false), 0) << "audio moves the scope and the meters";

    // The reverb's tail takes a few seconds to fall below what moves a coordinate by 1/256 of a pixel.
    int ticks = 0;

    while (ticks < 600 && tick (true) > 0)
        ++ticks;

    EXPECT_LT (ticks, 600) << "the window never settled";

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (tick (true), 0) << "silent tick " << i << " after settling repainted something";
}

} // namespace
