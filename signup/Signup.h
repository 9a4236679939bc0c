#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tumbrix
{

/** Whether a processor may touch the user's sign-up record. Only the standalone application and real
    plug-in hosts use it; the command-line tool and the tests leave it alone.
*/
enum class SignupRecord
{
    leftAlone,
    used
};

/** The e-mail sign-up record: the address the user gave, whether it passes the address check, and
    its file, a small JSON object {"email", "sent"}. An address on record that the relay has not yet
    confirmed is submitted again, in the background, each time the record is loaded.

    A record that is left alone has no file: nothing is read, written or submitted.
*/
class Signup
{
public:
    /** With SignupRecord::used, loads the user's record from recordFile() at once. */
    explicit Signup (SignupRecord record = SignupRecord::leftAlone);

    /** The start-up load from a given file: reads the address and, when it is valid but not
        confirmed, starts a submission.
    */
    void load (const juce::File& recordFile);

    /** True when this record has a file, that is, when it belongs to the user. */
    bool usesRecord() const;

    /** Starts one background submission of the address; returns at once. The worker holds its own
        copies and writes the record with "sent" true only when the relay confirms.
    */
    void post() const;

    /** The address check on text trimmed of surrounding white space. */
    static bool looksLikeEmail (const juce::String& text);

    /** Replaces the whole record file through a temporary file in its folder, creating missing
        folders first. Failures are ignored and leave no file behind.
    */
    static void save (const juce::File& file, const juce::String& email, bool sent);

    /** The user's record: application data folder / "Application Support" / "Quorvel" / "Tumbrix.signup". */
    static juce::File recordFile();

    /** The relay address for a value of the endpoint variable: the value itself when it is an http or
        https address of a loopback host (127.0.0.1, localhost or [::1], with or without a port);
        otherwise the built-in endpoint.
    */
    static juce::String chooseEndpoint (const juce::String& overrideValue);

    /** The relay address for this run, from the environment. */
    static juce::String endpoint();

    /** The request's extra headers, in order, separated by CR LF. */
    static juce::String requestHeaders();

    /** The request's one-line JSON body for an address. */
    static juce::String requestBody (const juce::String& address);

    /** True for a reply that confirms the submission: a JSON object whose "success", read as text, is "true". */
    static bool isConfirmation (const juce::String& replyText);

    /** Submissions started by post() whose workers have not ended yet, in the whole program. */
    static int submissionsInFlight();

    juce::File file;
    juce::String email;
    std::atomic<bool> registered { false };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Signup)
};

} // namespace tumbrix
