/*
 * Runs the recording relay as a child process and reads back what it logged. The constructor
 * starts it and waits for the port file that tells where it listens; the queries read the log file
 * afresh on each call, so they see what has arrived by then. Waiting is done with the message loop
 * running, so callbacks posted by the code under test still get through.
 */
#include "SignupRelay.h"

#include <juce_events/juce_events.h>

SignupRelay::SignupRelay (const juce::File& folder, const juce::StringArray& serveArguments)
    : log (folder.getNonexistentChildFile ("relay", ".log"))
{
    folder.createDirectory();
    const auto portFile = folder.getNonexistentChildFile ("relay", ".port");

    if (serveArguments.contains ("--tls"))
        scheme = "https";

    juce::StringArray command { "python3", TUMBRIX_SIGNUP_RELAY, "serve", "--port-file", portFile.getFullPathName(), "--log", log.getFullPathName() };
    command.addArray (serveArguments);

    // With flags of 0 the output is not piped, so a relay that prints a lot cannot stall on a pipe
    // nobody reads.
    if (! process.start (command, 0))
        return;

    // Also ends when the child exits early. The port then stays 0 and isRunning() answers false.
    waitUntil ([&]
               { return portFile.existsAsFile() || ! process.isRunning(); },
               10000);

    if (portFile.existsAsFile())
        port = portFile.loadFileAsString().trim().getIntValue();
}

SignupRelay::~SignupRelay()
{
    stop();
}

juce::String SignupRelay::address (const juce::String& path) const
{
    return scheme + "://127.0.0.1:" + juce::String (port) + path;
}

juce::Array<juce::var> SignupRelay::logEntries() const
{
    juce::StringArray lines;
    log.readLines (lines);
    juce::Array<juce::var> entries;

    // An empty line would parse to a void entry, so it is skipped.
    for (const auto& line : lines)
        if (line.isNotEmpty())
            entries.add (juce::JSON::parse (line));

    return entries;
}

juce::Array<juce::var> SignupRelay::requests() const
{
    juce::Array<juce::var> found;

    for (const auto& entry : logEntries())
        if (entry.hasProperty ("method"))
            found.add (entry);

    return found;
}

int SignupRelay::connections() const
{
    int count = 0;

    for (const auto& entry : logEntries())
        if (entry.getProperty ("event", {}).toString() == "connection")
            ++count;

    return count;
}

bool SignupRelay::waitForRequests (int n, int timeoutMs) const
{
    return waitUntil ([&]
                      { return requests().size() >= n; },
                      timeoutMs);
}

void SignupRelay::stop()
{
    if (process.isRunning())
    {
        process.kill();
        process.waitForProcessToFinish (5000);
    }
}

int SignupRelay::closedPort()
{
    juce::StreamingSocket socket;

    // Port 0 lets the system pick a free one.
    if (! socket.createListener (0, "127.0.0.1"))
        return 9; // the discard port: nothing listens there on a test machine

    const int port = socket.getBoundPort();
    socket.close();
    return port;
}

bool SignupRelay::waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        // Asked once more at the deadline, so a condition that has just come true still counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}
