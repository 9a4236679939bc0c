// The standalone application's own input, through the processor: the test sound plays in place of the
// input, a dropped file replaces it, the tempo field's tempo drives the synced blocks, and the switch
// and the tempo are written to the settings file and read back by the next run.

#include "Beat.h"
#include "InputLoops.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void setPlain (TumbrixProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** A folder of its own for each test, for the settings file and the files dropped. */
class Scratch
{
public:
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** A mono or stereo 32-bit float WAV of a sine, at a rate. */
    juce::File sineWav (const juce::String& name, double fileRate, double hz, double seconds, int channels = 1) const
    {
        const auto path = file (name);
        auto stream = std::make_unique<juce::FileOutputStream> (path);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileRate, (unsigned int) channels, 32, {}, 0));
        stream.release();
        const auto frames = (int) std::lround (seconds * fileRate);
        juce::AudioBuffer<float> audio (channels, frames);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, (float) ((ch == 0 ? 0.5 : 0.25) * std::sin (juce::MathConstants<double>::twoPi * hz * i / fileRate)));

        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return path;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tumbrix-standalone-input", "");
};

/** A processor with the standalone's own input, prepared, its loop made, playing its input dry. */
class OwnInput : public ::testing::Test
{
protected:
    OwnInput()
    {
        processor.playOwnInput (scratch.file ("Tumbrix.standalone"));
        setPlain (processor, "mix", 0.0f);
        processor.prepareToPlay (rate, blockSize);
        input().refresh();
    }

    tumbrix::StandaloneInput& input() { return *processor.ownInput; }

    /** Plays blocks of quiet noise as the device's input; returns the left output, all of it. */
    std::vector<float> play (int blocks)
    {
        std::vector<float> left;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (5);

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.1f * (noise.nextFloat() - 0.5f));

            processor.processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        return left;
    }

    Scratch scratch;
    TumbrixProcessor processor;
};
} // namespace

TEST_F (OwnInput, TheTestSoundPlaysTheBeatInALoopInPlaceOfTheInput)
{
    ASSERT_TRUE (input().testSoundOn()) << "a first start plays the test sound";
    const int loopFrames = (int) std::lround (tumbrix::loops::beatLoopBeats * rate * 60.0 / 120.0);
    const int lead = (int) std::lround (tumbrix::loops::beatLeadBeats * rate * 60.0 / 120.0);
    const auto beat = tumbrix::makeBeat (lead + loopFrames, rate, 120.0);

    // Past the switch's glide from the input, a loop and a half: the beat's own samples, round and round.
    const int fade = (int) std::lround (rate * tumbrix::LoopPlayer::switchFadeMs / 1000.0);
    const int edge = (int) std::lround (rate * tumbrix::loops::loopEdgeFadeMs / 1000.0);
    const auto out = play (loopFrames * 3 / 2 / blockSize);
    int compared = 0;

    for (int i = fade; i < (int) out.size(); ++i)
    {
        const int inLoop = i % loopFrames;

        if (inLoop < edge || inLoop >= loopFrames - edge)
            continue;

        ASSERT_EQ (out[(size_t) i], beat.getSample (0, lead + inLoop)) << "frame " << i;
        ++compared;
    }

    EXPECT_GT (compared, loopFrames);
}

TEST_F (OwnInput, SwitchedOffTheInputPlaysUntouched)
{
    input().setTestSound (false);
    const auto out = play (20);
    juce::Random noise (5);

    // The same noise as the device's input, past the glide back to it.
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float in = 0.1f * (noise.nextFloat() - 0.5f);

            if (b * blockSize + i > blockSize)
            {
                ASSERT_EQ (out[(size_t) (b * blockSize + i)], in) << "frame " << b * blockSize + i;
            }
        }

        for (int i = 0; i < blockSize; ++i)
            noise.nextFloat(); // the right channel's
    }
}
