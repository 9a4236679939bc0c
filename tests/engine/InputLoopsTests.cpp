// The standalone application's loops: the beat's, and a file's read into memory at the rate the
// processor plays, compared with the beat itself, the file's own samples and the sine it holds.

#include "Beat.h"
#include "InputLoops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace
{
/** The gain fadeEdges gives frame i of a loop of n frames: the ramp in, the ramp out, 1 between. */
float edgeGain (int i, int n, double rate)
{
    // The fade is counted in whole frames. Frame 0 and frame n - 1 both get gain 0, and the ramp
    // reaches 1 at frame fade: with fade 4, the gains run 0, 0.25, 0.5, 0.75, 1. A fade that
    // rounds to 0 frames matches neither test, so nothing is divided by zero.
    const int fade = (int) std::lround (rate * tumbrix::loops::loopEdgeFadeMs / 1000.0);
    const int fromEnd = n - 1 - i;
    return i < fade ? (float) i / (float) fade : fromEnd < fade ? (float) fromEnd / (float) fade
                                                                : 1.0f;
}

// A scratch directory that lives as long as the object. Tests declare it before they read, because
// its destructor deletes every file made in it.
class Folder
{
public:
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }

    /** A WAV of a sine (left at 0.5, right at 0.25), in 32-bit floats or 16-bit integers. */
    juce::File sine (const juce::String& name, double rate, double hz, juce::int64 frames, int channels = 1, int bits = 32) const
    {
        const auto path = folder.getChildFile (name);
        // createWriterFor gets the raw pointer and the writer it returns owns the stream, so the
        // unique_ptr has to release it; otherwise the stream would be deleted twice.
        auto stream = std::make_unique<juce::FileOutputStream> (path);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        stream.release();
        juce::AudioBuffer<float> audio (channels, (int) frames);

        // Unequal levels make swapped or mixed channels show up. The value is worked out in double
        // and narrowed once, and the stereo test repeats the same expression so that it can
        // compare the samples exactly. With 0 frames the loop writes nothing and the file has a
        // header but no audio.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < (int) frames; ++i)
                audio.setSample (ch, i, (float) ((ch == 0 ? 0.5 : 0.25) * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));

        // The writer is a local, so it is destroyed on return, which completes the header and
        // closes the file before the caller opens the path.
        writer->writeFromAudioSampleBuffer (audio, 0, (int) frames);
        return path;
    }

    juce::File bytes (const juce::String& name, const juce::MemoryBlock& data) const
    {
        const auto path = folder.getChildFile (name);
        path.replaceWithData (data.getData(), data.getSize());
        return path;
    }

    // The random part of the name keeps tests that run at the same time out of each other's
    // directories. As a default member initialiser it is set before the constructor body creates
    // the directory.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-loops-" + juce::Uuid().toString());
};
} // namespace

//==============================================================================
struct BeatCase
{
    // Also becomes the suffix of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    double rate, bpm;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo (const BeatCase& c, std::ostream* os) { *os << c.name; }

class BeatLoop : public ::testing::TestWithParam<BeatCase>
{
};

TEST_P (BeatLoop, IsTwoBarsOfTheBeatFromWhereItsChordHasSwelled)
{
    const auto& c = GetParam();
    // Stays fractional, so that rounding happens once per length. At 22050 Hz and 97.5 BPM a beat
    // is 13569.23 frames and eight are 108554; eight rounded beats would come to 108552.
    const double beatFrames = c.rate * 60.0 / c.bpm;
    const int frames = (int) std::lround (8.0 * beatFrames);
    const int lead = (int) std::lround (2.0 * beatFrames);
    const auto loop = tumbrix::loops::makeBeatLoop (c.rate, c.bpm);
    // Rendered from its own start and long enough for the last index compared, lead + frames - 1.
    const auto beat = tumbrix::makeBeat (lead + frames, c.rate, c.bpm);

    ASSERT_EQ (loop->audio.getNumChannels(), 2);
    ASSERT_EQ (loop->audio.getNumSamples(), frames);
    EXPECT_EQ (loop->sampleRate, c.rate);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ (loop->audio.getSample (ch, i), beat.getSample (ch, lead + i) * edgeGain (i, frames, c.rate)) << "channel " << ch << ", frame " << i;

    // The swell is over where the loop starts: its chord is the beat's full chord.
    EXPECT_GE (lead / c.rate, 0.25);
}

INSTANTIATE_TEST_SUITE_P (Loops,
                          BeatLoop,
                          ::testing::Values (BeatCase { "At120BpmAnd48kHz", 48000.0, 120.0 },
                                             BeatCase { "At30BpmAnd44kHz", 44100.0, 30.0 },
                                             BeatCase { "At300BpmAnd96kHz", 96000.0, 300.0 },
                                             BeatCase { "At97Point5BpmAnd22kHz", 22050.0, 97.5 }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });

//==============================================================================
TEST (FileLoop, AtTheFilesRateIsTheFilesOwnSamplesWithItsEdgesFaded)
{
    Folder folder;
    // 32-bit floats store the samples without quantising them, which the exact comparison below
    // depends on.
    const auto file = folder.sine ("stereo.wav", 48000.0, 440.0, 30000, 2);
    const auto read = tumbrix::loops::readFileLoop (file, 48000.0);
    // An ASSERT, as the lines after it dereference the loop; on failure the reader's own message
    // is shown.
    ASSERT_NE (read.loop, nullptr) << read.error;
    EXPECT_FALSE (read.cut);
    EXPECT_NEAR (read.fileSeconds, 30000.0 / 48000.0, 1.0e-12);
    ASSERT_EQ (read.loop->audio.getNumSamples(), 30000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 30000; ++i)
        {
            const auto written = (float) ((ch == 0 ? 0.5 : 0.25) * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0));
            ASSERT_EQ (read.loop->audio.getSample (ch, i), written * edgeGain (i, 30000, 48000.0)) << "channel " << ch << ", frame " << i;
        }
}

TEST (FileLoop, AMonoFilePlaysOnBothSides)
{
    Folder folder;
    const auto read = tumbrix::loops::readFileLoop (folder.sine ("mono.wav", 44100.0, 300.0, 5000, 1, 16), 44100.0);
    ASSERT_NE (read.loop, nullptr) << read.error;

    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (read.loop->audio.getSample (0, i), read.loop->audio.getSample (1, i));

    // The tolerance leaves room for 16-bit rounding, whose step is about 0.00003. Frame 1000 is
    // 22.7 ms in, and the sine there is about -0.47, so silence would not pass.
    EXPECT_NEAR (read.loop->audio.getSample (0, 1000), 0.5 * std::sin (juce::MathConstants<double>::twoPi * 300.0 * 1000 / 44100.0), 1.0e-4);
}

TEST (FileLoop, AtAnotherRateItIsResampledToTheSameSineAtThatRate)
{
    Folder folder;
    constexpr double fileRate = 44100.0, playRate = 48000.0, hz = 1000.0;
    constexpr juce::int64 fileFrames = 3 * 65536 + 123; // across several blocks of reading
    const auto read = tumbrix::loops::readFileLoop (folder.sine ("tone.wav", fileRate, hz, fileFrames), playRate);
    ASSERT_NE (read.loop, nullptr) << read.error;
    // The length is rounded down: 196731 frames at 44100 Hz come to 214128.98 at 48000 Hz, and
    // 214128 are expected.
    ASSERT_EQ (read.loop->audio.getNumSamples(), (int) std::floor ((double) fileFrames * playRate / fileRate));

    // Lagrange interpolation lags by two of the file's samples.
    const double lagSeconds = 2.0 / fileRate;
    // Leaves out 20.8 ms at each end, where the edge fades keep the loop from matching a plain
    // sine.
    const int edge = 1000;
    double worst = 0.0;

    for (int i = edge; i < read.loop->audio.getNumSamples() - edge; ++i)
    {
        const double expected = 0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * ((double) i / playRate - lagSeconds));
        worst = std::max (worst, std::abs (read.loop->audio.getSample (0, i) - expected));
    }

    EXPECT_LT (worst, 1.0e-4);
}

TEST (FileLoop, ALongFileGivesItsFirstPartAndSaysSo)
{
    Folder folder;
    // The last argument limits the loop to 2 seconds, so 16000 of the 24000 frames are kept, while
    // fileSeconds still reports the whole file's 3 seconds.
    const auto read = tumbrix::loops::readFileLoop (folder.sine ("long.wav", 8000.0, 200.0, 8000 * 3), 8000.0, 2.0);
    ASSERT_NE (read.loop, nullptr) << read.error;
    EXPECT_TRUE (read.cut);
    EXPECT_DOUBLE_EQ (read.fileSeconds, 3.0);
    EXPECT_EQ (read.loop->audio.getNumSamples(), 16000);
}

//==============================================================================
struct UnreadableCase
{
    const char* name;
    // A function rather than a file, because the cases are built before any test's Folder exists;
    // the test calls it with its own.
    std::function<juce::File (const Folder&)> make;
    // A part of the expected message, looked for anywhere in it.
    const char* says;
};

void PrintTo (const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableFile : public ::testing::TestWithParam<UnreadableCase>
{
};

TEST_P (UnreadableFile, GivesNoLoopAndOneLineNamingTheFileByItsName)
{
    Folder folder;
    const auto file = GetParam().make (folder);
    const auto read = tumbrix::loops::readFileLoop (file, 48000.0);

    EXPECT_EQ (read.loop, nullptr);
    EXPECT_TRUE (read.error.startsWith (file.getFileName())) << read.error;
    EXPECT_TRUE (read.error.contains (GetParam().says)) << read.error;
    // The message may name the file but not the directory it is in.
    EXPECT_FALSE (read.error.contains (folder.folder.getFullPathName())) << read.error;
    EXPECT_FALSE (read.error.containsAnyOf ("\r\n")) << read.error;
}

namespace
{
juce::MemoryBlock textBytes (const char* text) { return { text, std::strlen (text) }; }

/** A WAV whose header claims twice the audio it holds, as a copy cut short. */
juce::File cutShort (const Folder& folder)
{
    // Only the end is dropped. The sizes written in the header stay as they were for 4800 frames,
    // so they no longer match the file's length.
    juce::MemoryBlock whole;
    folder.sine ("whole.wav", 48000.0, 440.0, 4800, 1, 16).loadFileAsData (whole);
    return folder.bytes ("cut short.wav", juce::MemoryBlock (whole.getData(), 44 + (whole.getSize() - 44) / 2));
}
} // namespace

// Several of these files end in .wav and still must be refused, so the outcome rests on what is at
// the path and not on its extension. The missing case only builds a path and creates nothing
// there.
INSTANTIATE_TEST_SUITE_P (
    Loops,
    UnreadableFile,
    ::testing::Values (UnreadableCase { "Missing", [] (const Folder& f)
                                        { return f.folder.getChildFile ("gone.wav"); },
                                        "is not there any more" },
                       UnreadableCase { "AFolder", [] (const Folder& f)
                                        {
                                            const auto inside = f.folder.getChildFile ("drums");
                                            // The directory has to exist, or this would repeat the
                                            // missing case.
                                            inside.createDirectory();
                                            return inside;
                                        },
                                        "is a folder" },
                       UnreadableCase { "Text", [] (const Folder& f)
                                        { return f.bytes ("notes.wav", textBytes ("these are not samples")); },
                                        "is not a WAV, AIFF or FLAC file" },
                       UnreadableCase { "CutShort", cutShort, "is damaged" },
                       UnreadableCase { "NoAudio", [] (const Folder& f)
                                        { return f.sine ("empty.wav", 48000.0, 440.0, 0); },
                                        "holds no audio" },
                       UnreadableCase { "ThreeChannels", [] (const Folder& f)
                                        { return f.sine ("surround.wav", 48000.0, 440.0, 480, 3); },
                                        "only mono and stereo files can be played" }),
    [] (const auto& test)
    { return std::string (test.param.name); });
