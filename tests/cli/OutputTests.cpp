/*
 * Checks what the command-line tool writes and prints, byte by byte where it can. Small
 * little-endian and chunk readers take float WAV headers apart independently of the tool, and two
 * in-memory streams let the writer pass the 32-bit size limit without storing gigabytes. Further
 * tests compare percentages with the equal fractions and with the plugin's own parameter text. The
 * last group computes from a long fixed tail where an automatic one should end, then holds render
 * and audition to that. Generated sines followed by silence are the input throughout.
 */
#include "AudioFiles.h"
#include "CliTestSupport.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

namespace
{
// Sound and silence are rounded to frames separately: 0.2 s and 0.1 s at 48000 Hz give 9600 + 4800
// = 14400. Channels differ in pitch, 330 Hz and then 440 Hz, so a mix-up of channels is audible in
// the data.
juce::AudioBuffer<float> sineWithSilence (int numChannels, double soundSeconds, double silenceSeconds, double sampleRate)
{
    const int sound = (int) std::lround (soundSeconds * sampleRate);
    juce::AudioBuffer<float> signal (numChannels, sound + (int) std::lround (silenceSeconds * sampleRate));
    // A new AudioBuffer's samples are not initialised, and the loop below fills only the sounding
    // part; the silence comes from here.
    signal.clear();

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < sound; ++i)
            signal.setSample (channel, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * (330.0 + 110.0 * channel) * i / sampleRate));

    return signal;
}

// These readers do not check bounds: the caller makes sure that enough bytes follow the offset.
juce::uint32 le32 (const juce::MemoryBlock& bytes, size_t at) { return juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + at); }
juce::uint16 le16 (const juce::MemoryBlock& bytes, size_t at) { return juce::ByteOrder::littleEndianShort (static_cast<const char*> (bytes.getData()) + at); }
juce::uint64 le64 (const juce::MemoryBlock& bytes, size_t at) { return juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (bytes.getData()) + at); }
// Keeps all four characters, so a short id includes its padding space, as in "fmt ".
juce::String idAt (const juce::MemoryBlock& bytes, size_t at) { return juce::String (static_cast<const char*> (bytes.getData()) + at, 4); }

/** A RIFF file's chunks, in order: id, where its data starts and how long it is. */
struct Chunk
{
    juce::String id;
    // Counted from the start of the file, past the chunk's own 8-byte header.
    size_t start;
    // As declared in the header, without the padding byte that follows an odd size.
    juce::uint32 size;
};

// Walks by declared sizes and stops when fewer than 8 bytes remain for a chunk header. A size
// running past the end is still reported, so callers compare it with the file themselves.
std::vector<Chunk> chunksOf (const juce::MemoryBlock& bytes)
{
    std::vector<Chunk> chunks;

    // The first 12 bytes are the RIFF id, its size and the form type; chunks start after them.
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = le32 (bytes, at + 4);
        chunks.push_back ({ idAt (bytes, at), at + 8, size });
        // Chunks begin on even offsets: a size of 5 advances 8 + 5 + 1 = 14 bytes, a size of 18
        // advances 26. The sum is made in size_t so that a large size does not wrap in 32 bits.
        at += 8 + (size_t) size + (size & 1);
    }

    return chunks;
}

/** A program's exit status, stdout and stderr, run through the shell with its output in files. */
ToolRun runProgram (const juce::String& commandLine, const juce::File& folder)
{
    const auto out = folder.getChildFile ("program.out"), err = folder.getChildFile ("program.err");
    // The output paths are quoted here, but the command line reaches the shell as given, so
    // callers quote their own file names. A program that is not installed shows up as the shell's
    // exit status 127.
    const int status = std::system ((commandLine + " > '" + out.getFullPathName() + "' 2> '" + err.getFullPathName() + "'").toRawUTF8());
    // A program ended by a signal has no exit status and is reported as -1. Both files are read
    // before they are deleted below.
    ToolRun run { WIFEXITED (status) ? WEXITSTATUS (status) : -1, out.loadFileAsString(), err.loadFileAsString() };
    out.deleteFile();
    err.deleteFile();
    return run;
}

//==============================================================================
// The float WAV files the tool writes have a header common readers take as it is

struct WrittenWav
{
    const char* name;
    const char* commandLine; // {dir} is the test's folder; it writes {dir}/out/in-roll0007.wav or {dir}/out.wav
    // The same output file as in the command line, relative to the test's folder.
    const char* written;
    int numChannels;
    double sampleRate;
};

// GoogleTest finds this by argument-dependent lookup and prints the command line for a failing
// case instead of the struct's raw bytes.
void PrintTo (const WrittenWav& c, std::ostream* os) { *os << c.commandLine; }

class FloatWavHeader : public ToolFolderTest, public ::testing::WithParamInterface<WrittenWav>
{
};

// Three readers have to agree on one file: the chunk walk above, the framework's audio reader and
// sox. The input is made with the case's own channel count and rate, which the header must then
// repeat.
TEST_P (FloatWavHeader, IsCompleteAndSoxReadsItWithoutAWarning)
{
    const auto& c = GetParam();
    writeAudio (file ("in.wav"), sineWithSilence (c.numChannels, 0.2, 0.1, c.sampleRate), c.sampleRate);
    const auto run = runToolLine (inFolder (c.commandLine));
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto written = file (c.written);
    const auto bytes = bytesOf (written);
    ASSERT_GE (bytes.getSize(), 12u);
    EXPECT_EQ (idAt (bytes, 0), "RIFF");
    // A RIFF size counts everything after itself, so it is 8 less than the file's length.
    EXPECT_EQ (le32 (bytes, 4), bytes.getSize() - 8);
    EXPECT_EQ (idAt (bytes, 8), "WAVE");

    // Read by hand, as the format's definition has it: a non-PCM fmt chunk carries cbSize, and a
    // fact chunk gives the frame count.
    std::optional<Chunk> fmt, fact, data;

    for (const auto& chunk : chunksOf (bytes))
    {
        if (chunk.id == "fmt ")
            fmt = chunk;
        else if (chunk.id == "fact")
            fact = chunk;
        else if (chunk.id == "data")
            data = chunk;
    }

    // Has to stop the test here, because the optionals are dereferenced from the next lines on.
    ASSERT_TRUE (fmt && fact && data);
    // Bytes per frame at four bytes a sample: 8 for stereo, 4 for mono. At 48000 Hz stereo the
    // byte rate checked below is 48000 * 8 = 384000.
    const auto blockAlign = (juce::uint32) c.numChannels * 4;
    // Sixteen bytes of common fields and the two of cbSize.
    EXPECT_EQ (fmt->size, 18u);
    EXPECT_EQ (le16 (bytes, fmt->start), 3u) << "WAVE_FORMAT_IEEE_FLOAT";
    EXPECT_EQ (le16 (bytes, fmt->start + 2), (juce::uint16) c.numChannels);
    EXPECT_EQ (le32 (bytes, fmt->start + 4), (juce::uint32) c.sampleRate);
    EXPECT_EQ (le32 (bytes, fmt->start + 8), (juce::uint32) c.sampleRate * blockAlign);
    EXPECT_EQ (le16 (bytes, fmt->start + 12), blockAlign);
    EXPECT_EQ (le16 (bytes, fmt->start + 14), 32u);
    EXPECT_EQ (le16 (bytes, fmt->start + 16), 0u) << "cbSize";
    EXPECT_EQ (fact->size, 4u);
    // Holds only if no chunk and no padding follow the data.
    EXPECT_EQ (data->start + data->size, bytes.getSize()) << "the data runs to the end of the file";
    EXPECT_EQ (data->size % blockAlign, 0u);
    const auto frames = data->size / blockAlign;
    EXPECT_EQ (le32 (bytes, fact->start), frames);

    // The data chunk holds the floats the framework's reader reads, bit for bit.
    const auto audio = readAudio (written);
    // Needed before the loop, which indexes the decoded samples by the frame count taken from the
    // header.
    ASSERT_EQ ((juce::uint32) audio.samples.getNumSamples(), frames);
    double sumOfSquares = 0.0;

    for (juce::uint32 frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < c.numChannels; ++channel)
        {
            const float sample = audio.samples.getSample (channel, (int) frame);
            // Comparing bit patterns is stricter than comparing floats, which would take 0.0 and
            // -0.0 for equal.
            juce::uint32 bits;
            std::memcpy (&bits, &sample, 4);
            // Samples are interleaved: in stereo, frame 3 of channel 1 lies 3 * 8 + 4 = 28 bytes
            // into the data.
            ASSERT_EQ (le32 (bytes, data->start + (frame * blockAlign) + (juce::uint32) channel * 4), bits) << "frame " << frame;
            sumOfSquares += (double) sample * sample;
        }

    // sox reads the header without a word on stderr, and the same audio.
    const auto quoted = "'" + written.getFullPathName() + "'";
    const auto info = runProgram ("sox --i " + quoted, folder.getFile());
    ASSERT_EQ (info.exitCode, 0) << "sox (tools/debian-packages.txt) is needed: " << info.err;
    EXPECT_TRUE (info.err.isEmpty()) << info.err;
    EXPECT_TRUE (info.out.contains ("32-bit Floating Point PCM")) << info.out;
    EXPECT_TRUE (info.out.contains ("= " + juce::String (frames) + " samples")) << info.out;

    // sox prints these statistics on stderr, so that stream cannot be required to be empty as
    // above; only a warning in it fails.
    const auto stat = runProgram ("sox " + quoted + " -n stat", folder.getFile());
    ASSERT_EQ (stat.exitCode, 0) << stat.err;
    EXPECT_FALSE (stat.err.containsIgnoreCase ("warn")) << stat.err;
    const auto rmsLine = stat.err.fromFirstOccurrenceOf ("RMS     amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // Taken over the samples of all channels together, which is how the figure from sox is
    // compared.
    const double rms = std::sqrt (sumOfSquares / ((double) frames * c.numChannels));
    // The absolute part allows for the rounding of the printed figure, the relative part for
    // louder signals: at an RMS of 0.2 the tolerance is 1e-6 + 2e-6 = 3e-6.
    EXPECT_NEAR (rmsLine.getDoubleValue(), rms, 1e-6 + rms * 1e-5) << stat.err;
}

// Covers both commands, mono and stereo, and fixed as well as automatic tails, where the frame
// count is known only once the output has gone quiet. The last case adds level matching, which
// holds the render in memory first.
INSTANTIATE_TEST_SUITE_P (
    Files,
    FloatWavHeader,
    ::testing::Values (
        WrittenWav { "RenderStereo48k", "render {dir}/in.wav {dir}/out.wav --roll 7", "out.wav", 2, 48000.0 },
        WrittenWav { "RenderMono44k", "render {dir}/in.wav {dir}/out.wav --roll 2894 --tail 0.1", "out.wav", 1, 44100.0 },
        WrittenWav { "RenderTailUntilQuiet", "render {dir}/in.wav {dir}/out.wav --roll 7 --tail auto", "out.wav", 2, 44100.0 },
        WrittenWav { "RenderAt1kHz", "render {dir}/in.wav {dir}/out.wav --roll 42", "out.wav", 2, 1000.0 },
        WrittenWav { "Audition", "audition {dir}/in.wav {dir}/out --rolls 7", "out/in-roll0007.wav", 2, 48000.0 },
        WrittenWav { "AuditionMatchLevel", "audition {dir}/in.wav {dir}/out --rolls 7 --match-level --tail auto", "out/in-roll0007.wav", 2, 48000.0 }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

/** Keeps the first bytes written and only counts the rest, so a writer can be taken past 4 GiB. */
class HeaderKeepingStream : public juce::OutputStream
{
public:
    // Room for the 94-byte header and the first frames after it.
    static constexpr size_t kept = 256;

    // Zero-filled, so bytes the writer has not reached have a defined value.
    HeaderKeepingStream() { header.setSize (kept, true); }

    juce::int64 getPosition() override { return position; }

    // Seeking back must work, since the writer returns to the header to fill in its sizes.
    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }

    void flush() override {}

    bool write (const void* data, size_t numBytes) override
    {
        // Copies only what falls below the limit: 20 bytes written at position 250 store 6 and
        // still move the position to 270. A block wholly beyond the limit costs no copying, which
        // keeps a run past 4 GiB affordable.
        for (size_t i = 0; i < numBytes && position + (juce::int64) i < (juce::int64) kept; ++i)
            static_cast<char*> (header.getData())[position + (juce::int64) i] = static_cast<const char*> (data)[i];

        position += (juce::int64) numBytes;
        // The furthest byte ever reached. Rewriting the header moves position back but leaves this
        // alone, so it stands for the file's length.
        end = std::max (end, position);
        return true;
    }

    juce::MemoryBlock header;
    juce::int64 position = 0, end = 0;
};

/** Passes everything on to a stream the test keeps, so the header can be read once the writer,
    which deletes its stream, is gone.
*/
class ForwardingStream : public juce::OutputStream
{
public:
    explicit ForwardingStream (HeaderKeepingStream& s)
        : target (s)
    {
    }

    juce::int64 getPosition() override { return target.getPosition(); }
    bool setPosition (juce::int64 p) override { return target.setPosition (p); }
    void flush() override {}
    bool write (const void* d, size_t n) override { return target.write (d, n); }

private:
    // Not owned: the stream behind it has to outlive the writer that owns this one.
    HeaderKeepingStream& target;
};

// Past what a RIFF size can say, the header becomes RF64's (EBU Tech 3306), as long as before.
TEST (FloatWavWriter, BecomesRf64WhenTheDataOutgrowsARiffSize)
{
    // Made up of 12 bytes of RIFF header, 8 + 28 of JUNK or ds64, 8 + 18 of fmt, 8 + 4 of fact and
    // 8 of the data chunk's header. With it, riffFrames below is (4294967295 - 86) / 8 =
    // 536870901, rounded down.
    constexpr juce::uint64 headerBytes = 94;
    // Stereo frames of eight bytes: the most that a 32-bit RIFF size holds.
    constexpr juce::uint64 riffFrames = (0xffffffffull - (headerBytes - 8)) / 8;

    // Declared before the writer, so it is destroyed after it even when an assertion leaves the
    // test early.
    HeaderKeepingStream kept;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    ASSERT_TRUE (tumbrix::cli::createFloatWavWriter (std::make_unique<ForwardingStream> (kept), 96000.0, 2, writer).wasOk());

    // The same 4194304 frames per channel are written again and again. Reaching riffFrames takes
    // 128 passes, the last of them 11 frames short, while only these two vectors are held in
    // memory. Distinct constants tell left from right.
    std::vector<float> left (1 << 22, 0.25f), right (1 << 22, -0.5f);
    const float* channels[] = { left.data(), right.data() };

    for (juce::uint64 done = 0; done < riffFrames;)
    {
        const auto n = (int) std::min ((juce::uint64) left.size(), riffFrames - done);
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, n));
        done += (juce::uint64) n;
    }

    // Flushing has to bring the header up to date while the writer stays open for the frame still
    // to come.
    ASSERT_TRUE (writer->flush());
    // A copy, because the header kept in the stream is rewritten further down.
    const auto riff = kept.header;
    EXPECT_EQ (idAt (riff, 0), "RIFF");
    // Comes to 86 + 4294967208 = 4294967294, one below the largest 32-bit value; another frame of
    // 8 bytes no longer fits.
    EXPECT_EQ (le32 (riff, 4), headerBytes - 8 + riffFrames * 8);
    // The placeholder takes up exactly the room of the later ds64 chunk, so the header can change
    // kind without moving any audio.
    EXPECT_EQ (idAt (riff, 12), "JUNK");
    EXPECT_EQ (le32 (riff, 82), riffFrames) << "fact";
    EXPECT_EQ (idAt (riff, 86), "data");
    EXPECT_EQ (le32 (riff, 90), riffFrames * 8);

    // One frame more.
    ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, 1));
    // Destroying the writer finishes the header and deletes the forwarding stream; kept remains
    // readable.
    writer.reset();
    const auto frames = riffFrames + 1;
    const auto dataBytes = frames * 8;
    const auto& h = kept.header;
    EXPECT_EQ ((juce::uint64) kept.end, headerBytes + dataBytes);
    EXPECT_EQ (idAt (h, 0), "RF64");
    // In RF64 this value in a 32-bit size field refers the reader to the 64-bit one in ds64. The
    // fact count and the data size below carry it as well.
    EXPECT_EQ (le32 (h, 4), 0xffffffffu);
    EXPECT_EQ (idAt (h, 8), "WAVE");
    EXPECT_EQ (idAt (h, 12), "ds64");
    // Three 64-bit numbers and a 32-bit table length: 8 + 8 + 8 + 4.
    EXPECT_EQ (le32 (h, 16), 28u);
    EXPECT_EQ (le64 (h, 20), headerBytes - 8 + dataBytes) << "RIFF size";
    EXPECT_EQ (le64 (h, 28), dataBytes);
    EXPECT_EQ (le64 (h, 36), frames);
    EXPECT_EQ (le32 (h, 44), 0u) << "no table";
    EXPECT_EQ (idAt (h, 48), "fmt ");
    EXPECT_EQ (le32 (h, 52), 18u);
    EXPECT_EQ (le16 (h, 56), 3u);
    EXPECT_EQ (le16 (h, 58), 2u);
    EXPECT_EQ (le32 (h, 60), 96000u);
    EXPECT_EQ (idAt (h, 74), "fact");
    EXPECT_EQ (le32 (h, 82), 0xffffffffu);
    EXPECT_EQ (idAt (h, 86), "data");
    EXPECT_EQ (le32 (h, 90), 0xffffffffu);

    // The samples are interleaved, left first, as the floats' own bits.
    const float first[] = { 0.25f, -0.5f };
    // The first frame still follows directly after the header, at byte 94, so the switch to RF64
    // has not shifted the audio.
    EXPECT_EQ (std::memcmp (static_cast<const char*> (h.getData()) + headerBytes, first, sizeof (first)), 0);
}

//==============================================================================
// --wild and --mix also take the window's percentages

struct PercentForm
{
    const char* name;
    const char* percent; // a command line with the percent form; {dir} is the test's folder
    const char* fraction; // the same with fractions
};

void PrintTo (const PercentForm& c, std::ostream* os) { *os << c.percent; }

class PercentIsTheFraction : public ToolFolderTest, public ::testing::WithParamInterface<PercentForm>
{
};

TEST_P (PercentIsTheFraction, ToTheBit)
{
    // Each run gets its own output name, so the second cannot overwrite the file it is compared
    // with. Commands without {out} are unaffected by the replacement.
    const auto withPercent = runToolLine (inFolder (GetParam().percent).replace ("{out}", "a"));
    const auto withFraction = runToolLine (inFolder (GetParam().fraction).replace ("{out}", "b"));
    ASSERT_EQ (withPercent.exitCode, 0) << withPercent.err;
    ASSERT_EQ (withFraction.exitCode, 0) << withFraction.err;
    // For recipe and find the printed text is the whole result; they write no file, so the byte
    // comparison below is for the state cases.
    EXPECT_EQ (withPercent.out, withFraction.out);

    if (file ("a").exists())
    {
        EXPECT_EQ (bytesOf (file ("a")), bytesOf (file ("b")));
    }
}

// Fractional percentages matter because dividing by 100 could round differently from reading the
// decimal: 7.25% has to land on the same stored value as 0.0725. The recipe case shows that 150%
// is accepted there as 1.5, while saving a state refuses more than 100%.
INSTANTIATE_TEST_SUITE_P (
    CommandLines,
    PercentIsTheFraction,
    ::testing::Values (
        PercentForm { "StateWholePercents", "state save {dir}/{out} --wild 33% --mix 50%", "state save {dir}/{out} --wild 0.33 --mix 0.5" },
        PercentForm { "StateFractionalPercent", "state save {dir}/{out} --wild 12.5% --mix 7.25%", "state save {dir}/{out} --wild 0.125 --mix 0.0725" },
        PercentForm { "StateEnds", "state save {dir}/{out} --wild 0% --mix 100%", "state save {dir}/{out} --wild 0 --mix 1" },
        PercentForm { "RecipeBeyondTheKnob", "recipe --roll 7 --wild 150%", "recipe --roll 7 --wild 1.5" },
        PercentForm { "Find", "find --wild 25% --to 300 --where echoFeedback>0.3", "find --wild 0.25 --to 300 --where echoFeedback>0.3" }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

// What the window shows as N% is the value the tool sets for N%: the parameters' own text reading.
TEST_F (ToolFolderTest, PercentsAreTheValuesTheWindowsTextStandsFor)
{
    // Used only for its parameters, whose conversions between text and value are what the window
    // shows.
    TumbrixProcessor processor;

    for (const auto* percent : { "1%", "33%", "50%", "67%", "99%" })
    {
        const auto state = path ("p.state");
        // Arguments are passed as a list here, so the path needs no quoting.
        ASSERT_EQ (runTool ({ "state", "save", state, "--wild", percent, "--mix", percent }).exitCode, 0);
        const auto shown = runTool ({ "state", "show", state });
        ASSERT_EQ (shown.exitCode, 0) << shown.err;
        const auto values = parseJson (shown.out);

        for (const auto* id : { "wild", "mix" })
        {
            auto* parameter = processor.apvts.getParameter (id);
            // getValueForText gives a position from 0 to 1, which is converted to the parameter's
            // own range before it is compared with the stored value.
            const float windowValue = parameter->convertFrom0to1 (parameter->getValueForText (percent));
            EXPECT_EQ ((float) (double) values[id], windowValue) << id << " " << percent;
            // The way back: the stored value must display as the very percentage that was typed.
            // The 8 is the longest text asked for.
            EXPECT_EQ (parameter->getText (parameter->convertTo0to1 ((float) (double) values[id]), 8), juce::String (percent)) << id;
        }
    }
}

class PercentRefused : public ToolFolderTest, public ::testing::WithParamInterface<BadInvocation>
{
};

TEST_P (PercentRefused, NamingBothForms)
{
    const auto commandLine = inFolder (GetParam().commandLine);
    expectRefusal (runToolLine (commandLine), commandLine, GetParam().mentioned);
    // A refused value must not leave a state file behind, not even a partial one.
    EXPECT_FALSE (file ("new.state").exists());
}

// 5e1 is a valid way to write 50, yet the exponent is refused once a percent sign follows. Apart
// from the range, the cases cover a sign without a number and a doubled sign.
INSTANTIATE_TEST_SUITE_P (
    Invocations,
    PercentRefused,
    ::testing::Values (
        BadInvocation { "AboveAHundred", "state save {dir}/new.state --mix 150%", "(0 to 1, or 0% to 100%)" },
        BadInvocation { "Negative", "state save {dir}/new.state --wild -1%", "(0 to 1, or 0% to 100%)" },
        BadInvocation { "Words", "state save {dir}/new.state --mix fifty", "\"fifty\" is neither a number nor a percentage (0 to 1, or 0% to 100%)" },
        BadInvocation { "SignAlone", "state save {dir}/new.state --mix %", "\"%\"" },
        BadInvocation { "ExponentInAPercent", "state save {dir}/new.state --wild 5e1%", "\"5e1%\"" },
        BadInvocation { "TwoSigns", "state save {dir}/new.state --wild 50%%", "\"50%%\"" },
        BadInvocation { "FindAboveAHundred", "find --wild 101%", "0% to 100%" }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

//==============================================================================
// --tail auto: until the output has stayed below -90 dBFS for half a second, at most 30 s

struct QuietTail
{
    const char* name;
    const char* flags;
    int numChannels;
    double sampleRate;
    double soundSeconds;
    double silenceSeconds; // at the end of the input
    // Takes frame counts: the input's length, the end of the output, and the longest tail alone,
    // without the input. It confirms that the case still reaches the situation it was chosen for.
    std::function<bool (juce::int64 input, juce::int64 end, juce::int64 cap)> shows; // what this case is for
    // Frames per host block, kept as text because it goes straight into the command line. At the
    // default, the test also compares other block sizes.
    const char* block = "512";
};

void PrintTo (const QuietTail& c, std::ostream* os) { *os << c.name; }

class TailUntilQuiet : public ToolFolderTest, public ::testing::WithParamInterface<QuietTail>
{
protected:
    // Renders in.wav, which the test must have written, with the case's own flags added. A failed
    // run is recorded but does not stop the test here.
    AudioFile render (const juce::String& out, const juce::String& tail, const juce::String& block)
    {
        const auto run = runToolLine (inFolder ("render {dir}/in.wav {dir}/" + out + " --tail " + tail + " --block " + block + " " + GetParam().flags));
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return readAudio (file (out));
    }
};

/** The frame the rule ends at, read off a render with a long fixed tail: the first frame at or after
    the input's end by which every channel has stayed below -90 dBFS for half a second.
*/
juce::int64 quietEnd (const juce::AudioBuffer<float>& output, juce::int64 inputFrames, double sampleRate)
{
    // As an amplitude, -90 dBFS is 10 to the power of -4.5, about 0.0000316.
    const double quietLevel = std::pow (10.0, -90.0 / 20.0);
    // Half a second in frames, for example 22050 at 44100 Hz.
    const auto needed = (juce::int64) std::llround (0.5 * sampleRate);
    juce::int64 quietFor = 0;

    for (juce::int64 frame = 0; frame < output.getNumSamples(); ++frame)
    {
        bool quiet = true;

        // One loud channel is enough to make the frame count as loud.
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            quiet = quiet && std::abs ((double) output.getSample (channel, (int) frame)) < quietLevel;

        // A single loud frame starts the half second afresh. Counting runs from the first frame of
        // the output, so silence at the end of the input counts towards it.
        quietFor = quiet ? quietFor + 1 : 0;

        // frame + 1 is a length. With 28800 input frames at 48000 Hz and quiet from frame 14400,
        // the end is 14400 + 24000 = 38400; had the half second been complete earlier, the end
        // would be the input's own length.
        if (frame + 1 >= inputFrames && quietFor >= needed)
            return frame + 1;
    }

    // Never quiet for long enough: the whole render counts, which for the 30 s tail is the input
    // plus the cap.
    return output.getNumSamples();
}

// The expected length comes from the fixed render and not from a stored number, so a change in the
// sound moves both sides together.
TEST_P (TailUntilQuiet, EndsWhereTheOutputHasBeenQuietForHalfASecond)
{
    const auto& c = GetParam();
    const auto input = sineWithSilence (c.numChannels, c.soundSeconds, c.silenceSeconds, c.sampleRate);
    writeAudio (file ("in.wav"), input, c.sampleRate);
    const juce::int64 inputFrames = input.getNumSamples();
    const auto cap = (juce::int64) std::llround (30.0 * c.sampleRate);

    // A fixed tail of 30 s holds every length the rule can give, the same samples up to it.
    const auto fixed = render ("fixed.wav", "30", c.block);
    ASSERT_EQ (fixed.samples.getNumSamples(), inputFrames + cap);
    const auto expectedEnd = quietEnd (fixed.samples, inputFrames, c.sampleRate);
    // Without this, a roll whose sound had changed could go on passing while no longer showing
    // what its case is named for.
    ASSERT_TRUE (c.shows (inputFrames, expectedEnd, cap)) << "input " << inputFrames << ", end " << expectedEnd;

    const auto quiet = render ("auto.wav", "auto", c.block);
    // Stops the test on a different length, so the loop below does not read past the fixed render.
    ASSERT_EQ ((juce::int64) quiet.samples.getNumSamples(), expectedEnd);

    for (int channel = 0; channel < c.numChannels; ++channel)
        for (int i = 0; i < quiet.samples.getNumSamples(); ++i)
            ASSERT_EQ (quiet.samples.getSample (channel, i), fixed.samples.getSample (channel, i)) << "channel " << channel << " frame " << i;

    // Where it ends is the output's business alone, so host blocks that keep the chunks where they
    // were give the same file.
    if (juce::String (c.block) != "512")
        return;

    // Called for the files alone. The blocks of 32 and 4096 are compared with the 512 render
    // above.
    render ("auto32.wav", "auto", "32");
    render ("auto4096.wav", "auto", "4096");
    EXPECT_EQ (bytesOf (file ("auto32.wav")), bytesOf (file ("auto.wav")));
    EXPECT_EQ (bytesOf (file ("auto4096.wav")), bytesOf (file ("auto.wav")));
}

// In the first case the input is 0.4 * 44100 = 17640 frames, so the end must lie beyond 61740. In
// the last, 4 s at 8000 Hz make 32000 frames and the cap adds 240000, for an end at exactly
// 272000.
INSTANTIATE_TEST_SUITE_P (
    Renders,
    TailUntilQuiet,
    ::testing::Values (
        QuietTail { "EchoAndSpaceRingOut", "--roll 7", 2, 44100.0, 0.4, 0.0, [] (auto input, auto end, auto cap)
                    { return end > input + 44100 && end < input + cap; } },
        QuietTail { "AQuarterNoteEchoInMono", "--roll 2387 --twin off", 1, 48000.0, 0.1, 0.0, [] (auto input, auto end, auto cap)
                    { return end > input && end < input + cap; } },
        // Roll 42 is GRIT and FILTER only: silent half a second after the sound.
        QuietTail { "AlreadyQuietAtTheEnd", "--roll 42", 2, 48000.0, 0.3, 1.0, [] (auto input, auto end, auto)
                    { return end == input; } },
        QuietTail { "QuietRunStartsWithinTheInput", "--roll 42", 2, 48000.0, 0.3, 0.3, [] (auto input, auto end, auto)
                    { return end > input && end < input + 24000; } },
        // Blocks of one frame: the end is always at the end of a block.
        QuietTail { "EveryFrameEndsABlock", "--roll 2387 --twin off", 1, 8000.0, 0.1, 0.0, [] (auto input, auto end, auto cap)
                    { return end > input && end < input + cap; },
                    "1" },
        // Long overlapping echoes at 21 bpm never fall quiet: 30 s is all the tail gets.
        QuietTail { "NeverQuietWithinThirtySeconds", "--roll 217 --twin off --wild 1 --bpm 21", 2, 8000.0, 4.0, 0.0, [] (auto input, auto end, auto cap)
                    { return end == input + cap; } }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

// Two rolls that end differently, one ringing on and one soon quiet, show that each audition file
// gets its own tail and not one shared length.
TEST_F (ToolFolderTest, AuditionEndsItsTailsWhereRenderDoes)
{
    writeAudio (file ("in.wav"), sineWithSilence (2, 0.3, 0.0, 44100.0), 44100.0);

    for (const auto* rollNumber : { "7", "42" })
    {
        const auto out = path (juce::String ("render-") + rollNumber + ".wav");
        ASSERT_EQ (runTool ({ "render", path ("in.wav"), out, "--roll", rollNumber, "--tail", "auto" }).exitCode, 0);
    }

    // The plain run has to match render byte for byte. Level matching changes the samples, so for
    // that run only the lengths are compared.
    const auto plain = runTool ({ "audition", path ("in.wav"), path ("plain"), "--rolls", "7,42", "--tail", "auto" });
    const auto matched = runTool ({ "audition", path ("in.wav"), path ("matched"), "--rolls", "7,42", "--tail", "auto", "--match-level" });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (matched.exitCode, 0) << matched.err;

    EXPECT_EQ (bytesOf (file ("plain/in-roll0007.wav")), bytesOf (file ("render-7.wav")));
    EXPECT_EQ (bytesOf (file ("plain/in-roll0042.wav")), bytesOf (file ("render-42.wav")));

    // --match-level holds each render in memory: as long as render's, scaled.
    for (const auto* name : { "in-roll0007.wav", "in-roll0042.wav" })
        EXPECT_EQ (readAudio (file ("matched").getChildFile (name)).samples.getNumSamples(), readAudio (file ("plain").getChildFile (name)).samples.getNumSamples()) << name;
}

class TailRefused : public ToolFolderTest, public ::testing::WithParamInterface<BadInvocation>
{
protected:
    // The input exists, so a refusal cannot be put down to a missing file.
    void SetUp() override { writeAudio (file ("in.wav"), sineWithSilence (2, 0.1, 0.0, 44100.0), 44100.0); }
};

TEST_P (TailRefused, WithOneLine)
{
    const auto commandLine = inFolder (GetParam().commandLine);
    expectRefusal (runToolLine (commandLine), commandLine, GetParam().mentioned);
    // The refusal has to come before the output file is created.
    EXPECT_FALSE (file ("out.wav").exists());
}

// "Auto" with a capital is refused, so the word is case-sensitive. The input has 4410 frames,
// which puts the roll change at 4608 in the tail, whose length is not fixed in advance.
INSTANTIATE_TEST_SUITE_P (
    Invocations,
    TailRefused,
    ::testing::Values (
        BadInvocation { "AWordThatIsNotAuto", "render {dir}/in.wav {dir}/out.wav --tail soon", "neither a number of seconds (0 to 600) nor auto" },
        BadInvocation { "Negative", "render {dir}/in.wav {dir}/out.wav --tail -1", "--tail" },
        BadInvocation { "AuditionAWord", "audition {dir}/in.wav {dir}/out --rolls 1 --tail Auto", "nor auto" },
        // After the input, where a change would land is not known beforehand.
        BadInvocation { "RollChangeAfterTheInput", "render {dir}/in.wav {dir}/out.wav --tail auto --roll-changes 4608:5", "--tail auto" }),
    [] (const auto& testCase)
    { return std::string (testCase.param.name); });

} // namespace
