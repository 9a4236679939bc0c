/*
 * Keeps one user's e-mail address in a small JSON record and posts it to a relay until the relay
 * confirms it. Loading the record checks the address and, when it is valid but not marked as sent,
 * launches a background worker that makes one request and rewrites the record only on a confirming
 * reply. The worker uses copies of the address, file and endpoint, so the object that started it
 * may be gone before it ends; the running-worker counter is the state they share. The static
 * helpers build the request, judge the reply and choose the endpoint without an instance.
 */
#include "Signup.h"

#include "SignupSettings.h"

namespace tumbrix
{

namespace
{
    // Shared by the whole program: post() raises it before a launch, and the worker, or post()
    // after a failed launch, lowers it.
    std::atomic<int> workersRunning { 0 };

    /** Characters that never belong in an address we are willing to hand to the network library. */
    bool hasOnlyPlainUrlCharacters (const juce::String& text)
    {
        // An empty text passes, so chooseEndpoint() tests for that itself.
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            // The backslash is refused because some URL readers take it for a slash and would then
            // see another host than the one checked here.
            if (c <= ' ' || c >= 0x7f || c == '\\')
                return false;
        }

        return true;
    }

    /** The host and port part of an address after its "scheme://", up to the path, query or fragment. */
    juce::String authorityOf (const juce::String& afterScheme)
    {
        // "localhost:8080/x?y" is cut at index 14, which leaves "localhost:8080".
        const int end = afterScheme.indexOfAnyOf ("/?#");
        return end < 0 ? afterScheme : afterScheme.substring (0, end);
    }

    // Splits the text into host and port and compares the whole host, so "localhost.test" does not
    // pass for "localhost".
    bool isLoopbackAuthority (const juce::String& authority)
    {
        // User information could make a loopback-looking text name another host.
        if (authority.containsChar ('@'))
            return false;

        juce::String host, rest;

        if (authority.startsWithChar ('['))
        {
            // An IPv6 host holds colons of its own, so the bracket ends it: "[::1]:8080" gives
            // "[::1]" and ":8080".
            const int close = authority.indexOfChar (']');

            if (close < 0)
                return false;

            host = authority.substring (0, close + 1);
            rest = authority.substring (close + 1);
        }
        else
        {
            host = authority.upToFirstOccurrenceOf (":", false, false);
            rest = authority.fromFirstOccurrenceOf (":", true, false);
        }

        // What follows the host must be nothing or a colon with at least one digit; ":" and ":80a"
        // both fail.
        if (rest.isNotEmpty() && (! rest.startsWithChar (':') || rest.length() < 2 || ! rest.substring (1).containsOnly ("0123456789")))
            return false;

        host = host.toLowerCase();
        return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    }

    /** The worker's whole job: one request, and the record rewritten only on a confirmation. */
    void submit (const juce::String& endpoint, const juce::String& address, const juce::File& recordFile)
    {
        // With no redirects followed, the address goes to the chosen endpoint and is not passed on
        // to another.
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                 .withExtraHeaders (Signup::requestHeaders())
                                 .withConnectionTimeoutMs (signupSettings::connectionTimeoutMs)
                                 .withNumRedirectsToFollow (0);

        // Taken verbatim: a parsed URL would move any query into the POST body.
        const auto url = juce::URL::createWithoutParsing (endpoint).withPOSTData (Signup::requestBody (address));
        const auto stream = url.createInputStream (options);

        // Without a connection the record stays unconfirmed, so the next load posts the address
        // again.
        if (stream == nullptr)
            return;

        if (Signup::isConfirmation (stream->readEntireStreamAsString()))
            Signup::save (recordFile, address, true);
    }
} // namespace

Signup::Signup (SignupRecord record)
{
    if (record == SignupRecord::used)
        load (recordFile());
}

void Signup::load (const juce::File& recordToLoad)
{
    file = recordToLoad;
    email = {};
    registered.store (false);

    // A missing file gives an empty text, which parses to no object and leaves the address empty.
    const auto text = file.existsAsFile() ? file.loadFileAsString() : juce::String();
    const auto parsed = juce::JSON::parse (text);

    if (auto* object = parsed.getDynamicObject())
        email = object->getProperty ("email").toString();

    registered.store (looksLikeEmail (email));

    // A record without "sent" counts as unsent. A text that is no JSON object never gets this far,
    // as its address is empty.
    if (registered.load() && ! static_cast<bool> (parsed.getProperty ("sent", false)))
        post();
}

bool Signup::usesRecord() const
{
    return file != juce::File();
}

void Signup::post() const
{
    if (! usesRecord())
        return;

    // These copies are taken on the calling thread because the worker outlives this call.
    const auto address = email;
    const auto recordCopy = file;
    const auto relay = endpoint();

    // Counted before the launch: if the worker did it, submissionsInFlight() could read 0 while a
    // started worker had not yet run.
    ++workersRunning;

    const bool started = juce::Thread::launch (juce::Thread::Priority::background, [address, recordCopy, relay]
                                               {
                                                   // The count drops after submit() returns, so the
                                                   // record is already written by then.
                                                   submit (relay, address, recordCopy);
                                                   --workersRunning; });

    if (! started)
        --workersRunning;
}

bool Signup::looksLikeEmail (const juce::String& text)
{
    const auto t = text.trim();
    const int at = t.indexOfChar ('@');
    const int lastDot = t.lastIndexOfChar ('.');

    return at > 0 && t.lastIndexOfChar ('@') == at && lastDot > at + 1 && ! t.endsWithChar ('.') && ! t.containsAnyOf (" \t,;<>\"");
}

void Signup::save (const juce::File& file, const juce::String& email, bool sent)
{
    if (file == juce::File())
        return;

    // The var made below takes ownership by reference count, so nothing deletes this object by
    // hand.
    auto* object = new juce::DynamicObject();
    object->setProperty ("email", email);
    object->setProperty ("sent", sent);
    const auto text = juce::JSON::toString (juce::var (object), false);

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return;

    // The record is only ever replaced whole, by renaming a finished temporary file over it.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    bool written = false;

    {
        // The inner scope closes the stream before the rename, since Windows does not replace a
        // file with one still open.
        juce::FileOutputStream out (temporary.getFile());

        if (out.openedOk() && out.writeText (text, false, false, "\r\n"))
        {
            // Buffered data may fail only when flushed, so the status is read afterwards.
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    // On any failure the old record stays, and the temporary file is deleted by its own
    // destructor.
    if (written && temporary.getFile().existsAsFile())
        temporary.overwriteTargetFileWithTemporary();
}

juce::File Signup::recordFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Quorvel")
        .getChildFile ("Tumbrix.signup");
}

juce::String Signup::chooseEndpoint (const juce::String& overrideValue)
{
    const auto value = overrideValue.trim();

    // Whatever can set a user's environment must not be able to send the address off this machine.
    if (value.isNotEmpty() && hasOnlyPlainUrlCharacters (value))
        for (const juce::String scheme : { "http://", "https://" })
            if (value.startsWithIgnoreCase (scheme) && isLoopbackAuthority (authorityOf (value.substring (scheme.length()))))
                return value;

    return signupSettings::relayEndpoint;
}

juce::String Signup::endpoint()
{
    // An unset variable reads as empty text, which selects the built-in endpoint.
    return chooseEndpoint (juce::SystemStats::getEnvironmentVariable (signupSettings::endpointVariable, {}));
}

juce::String Signup::requestHeaders()
{
    const auto origin = signupSettings::siteOrigin();

    return juce::StringArray { "Content-Type: application/json",
                               "Accept: application/json",
                               "Origin: " + origin,
                               "Referer: " + origin + "/" }
        .joinIntoString ("\r\n");
}

juce::String Signup::requestBody (const juce::String& address)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("_subject", signupSettings::subject);
    object->setProperty ("email", address);
    object->setProperty ("system", signupSettings::system);
    return juce::JSON::toString (juce::var (object), true);
}

bool Signup::isConfirmation (const juce::String& replyText)
{
    // {"success":"true"} confirms; a reply that is not JSON is no object, and a missing key reads
    // as empty text.
    const auto reply = juce::JSON::parse (replyText);
    return reply.isObject() && reply.getProperty ("success", {}).toString() == "true";
}

int Signup::submissionsInFlight()
{
    return workersRunning.load();
}

} // namespace tumbrix
