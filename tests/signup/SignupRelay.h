#pragma once

#include <juce_core/juce_core.h>

/** A recording relay on 127.0.0.1 (tests/signup_relay.py in a child process) for the sign-up tests:
    it answers as its arguments say and logs every request it receives, in order.
*/
class SignupRelay
{
public:
    /** Starts the relay with extra arguments for signup_relay.py's "serve"; the folder holds its log. */
    SignupRelay (const juce::File& folder, const juce::StringArray& serveArguments = {});
    ~SignupRelay();

    bool isRunning() const { return port > 0; }

    /** "http://127.0.0.1:PORT" followed by the path (or "https://..." for a relay given --tls). */
    juce::String address (const juce::String& path) const;

    /** The requests received so far, oldest first: objects with "method", "path", "headers", "body". */
    juce::Array<juce::var> requests() const;

    /** How many connections the relay has accepted, with or without a request on them. */
    int connections() const;

    /** Waits, with the message loop running, until at least n requests have arrived. */
    bool waitForRequests (int n, int timeoutMs = 10000) const;

    /** Stops the relay: its open connections close. */
    void stop();

    /** A loopback port on which nothing listens (bound once and released). */
    static int closedPort();

    /** Runs the message loop until the condition holds or the time runs out; returns the condition. */
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

private:
    juce::Array<juce::var> logEntries() const;

    juce::ChildProcess process;
    juce::File log;
    juce::String scheme { "http" };
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE (SignupRelay)
};
