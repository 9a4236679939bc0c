#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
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
