#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

/** What a run of the command-line tool printed and how it ended. */
struct ToolRun
{
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

/** Starts the tool with stdout and stderr in separate files, which juce::ChildProcess cannot keep
    apart; wait() collects them. A run that hangs is killed, so it fails its test instead of stopping
    the whole suite.
*/
class ToolProcess
{
public:
    explicit ToolProcess (const juce::StringArray& args)
    {
        std::vector<std::string> words { TUMBRIX_CLI_PATH };

        for (const auto& arg : args)
            words.push_back (arg.toStdString());

        std::vector<char*> argv;

        for (auto& word : words)
            argv.push_back (word.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outFile.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errFile.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (posix_spawn (&pid, TUMBRIX_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~ToolProcess()
    {
        if (pid != 0)
        {
            kill (pid, SIGKILL);
            wait();
        }
    }

    void interrupt() const
    {
        if (pid != 0)
            kill (pid, SIGINT);
    }

    ToolRun wait()
    {
        ToolRun run;

        if (pid == 0)
            return run;

        int status = 0;

        for (int waitedMs = 0; waitpid (pid, &status, WNOHANG) == 0; waitedMs += pollMs)
        {
            if (waitedMs >= waitLimitMs)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
                break;
            }

            juce::Thread::sleep (pollMs);
        }

        pid = 0;
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        run.out = outFile.getFile().loadFileAsString();
        run.err = errFile.getFile().loadFileAsString();

        // A debug build of the framework announces its version on stderr at start-up.
        if (run.err.startsWith ("JUCE v"))
            run.err = run.err.fromFirstOccurrenceOf ("\n", false, false);

        return run;
    }

private:
    static constexpr int waitLimitMs = 120000;
    static constexpr int pollMs = 5;

    const juce::TemporaryFile outFile, errFile;
    pid_t pid = 0;
};

inline ToolRun runTool (const juce::StringArray& args) { return ToolProcess (args).wait(); }

/** An audio file as the framework's readers see it, for tests that check what the tool wrote. */
struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool isFloat = false;
    juce::String formatName;
};

inline AudioFile readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    AudioFile audio;

    if (reader == nullptr)
    {
        ADD_FAILURE() << "unreadable " << file.getFullPathName();
        return audio;
    }

    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    audio.formatName = reader->getFormatName();
    return audio;
}

/** Runs the tool on words split at spaces; a quoted word may hold spaces. */
inline ToolRun runToolLine (const juce::String& commandLine)
{
    auto words = juce::StringArray::fromTokens (commandLine, " ", "\"");

    for (auto& word : words)
        word = word.unquoted();

    return runTool (words);
}

inline juce::var parseJson (const juce::String& text)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (text, parsed);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage() << "\n"
                                 << text;
    return parsed;
}

/** An object's member names, in the order the text gave them. */
inline juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            keys.add (property.name.toString());

    return keys;
}

inline juce::StringArray linesOf (const juce::String& text)
{
    return juce::StringArray::fromLines (text.trimEnd());
}

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

enum class Format
{
    wav, // 32-bit float
    aiff, // 16-bit
    flac // 24-bit
};

/** Writes the signal with the framework's own writer, which the tool's readers are checked against. */
inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate, Format format = Format::wav)
{
    std::unique_ptr<juce::AudioFormat> audioFormat;
    int bits = 16;

    switch (format)
    {
        case Format::wav:
            audioFormat = std::make_unique<juce::WavAudioFormat>();
            bits = 32;
            break;
        case Format::aiff:
            audioFormat = std::make_unique<juce::AiffAudioFormat>();
            break;
        case Format::flac:
            audioFormat = std::make_unique<juce::FlacAudioFormat>();
            bits = 24;
            break;
    }

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) signal.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()));
}

/** A fresh folder for one test's files, deleted with everything in it afterwards. */
class ToolFolderTest : public ::testing::Test
{
protected:
    ToolFolderTest() { folder.getFile().createDirectory(); }

    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    /** The names in a folder, sorted. */
    static juce::StringArray filesIn (const juce::File& dir)
    {
        juce::StringArray names;

        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

    /** The command line with {dir} standing for this test's folder. */
    juce::String inFolder (const juce::String& commandLine) const
    {
        return commandLine.replace ("{dir}", folder.getFile().getFullPathName());
    }

    juce::TemporaryFile folder;
};

/** A command line the tool must refuse, and what its one-line message must name. */
struct BadInvocation
{
    const char* name;
    const char* commandLine; // {dir} is the test's folder
    const char* mentioned;
};

inline void PrintTo (const BadInvocation& c, std::ostream* os) { *os << c.commandLine; }

/** How every command fails: exit status 2, nothing on stdout, one line on stderr that names the problem. */
inline void expectRefusal (const ToolRun& run, const juce::String& commandLine, const juce::String& mentioned)
{
    EXPECT_EQ (run.exitCode, 2) << commandLine;
    EXPECT_TRUE (run.out.isEmpty()) << run.out;
    EXPECT_TRUE (run.err.endsWith ("\n")) << run.err;
    EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
    EXPECT_TRUE (run.err.contains (mentioned)) << run.err;
}
