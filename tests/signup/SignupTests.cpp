/*
 * Exercises the email sign-up from end to end: which addresses and endpoints are accepted, what
 * the request holds, how a reply changes the record file, and when the editor offers its panel.
 * SignupTest redirects HOME and the endpoint through environment variables, so both must be set
 * before the code under test reads them. A typical test saves an unsent record, starts a local
 * relay, submits, waits for the request and then for the worker, and compares the file last.
 * Environment and submission count belong to the whole process, so a test has to leave no worker
 * running for the next one.
 */
#include "EmailGate.h"
#include "Neon.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Signup.h"
#include "SignupRelay.h"
#include "SignupSettings.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <optional>

using tumbrix::EmailGate;
using tumbrix::Signup;
using tumbrix::SignupRecord;

namespace
{
// Both the relay addresses and the closed-port endpoint end in this path, and the request test
// compares it with the path that the relay received.
constexpr const char* relayPath = "/ajax/news@quorvel.example";
// A well-formed address, so a record that holds it counts as registered and is submitted while
// unsent.
constexpr const char* someAddress = "user@example.com";

/** The record's documented layout: the framework's multi-line JSON, keys "email" then "sent", CR LF. */
juce::String expectedRecord (const juce::String& email, bool sent)
{
    // Spelled out by hand, so that a change of key order, indentation or line ends shows up as a
    // difference. Nothing follows the closing brace. The address goes in unescaped, so pass one
    // without quotes or backslashes.
    return "{\r\n  \"email\": \"" + email + "\",\r\n  \"sent\": " + (sent ? "true" : "false") + "\r\n}";
}

// Tells an unset variable (nothing) from one that is set but empty. setEnvironment needs that
// difference to restore the former state exactly.
std::optional<juce::String> environmentValue (const char* name)
{
    if (const char* value = std::getenv (name))
        return juce::String (value);

    return std::nullopt;
}

// Nothing removes the variable, and a value replaces whatever is there, which is what the 1 asks
// for. The change affects the whole process and the child processes started afterwards.
void setEnvironment (const char* name, const std::optional<juce::String>& value)
{
    if (value.has_value())
        ::setenv (name, value->toRawUTF8(), 1);
    else
        ::unsetenv (name);
}

juce::String loopbackEndpoint (int port)
{
    return "http://127.0.0.1:" + juce::String (port) + relayPath;
}

/** A temporary HOME for each test, and an endpoint on the loopback interface where nothing
    listens, so that no submission can ever leave the machine. Waits for every worker at the end.
*/
class SignupTest : public ::testing::Test
{
protected:
    // The old values are read before they are replaced, so that TearDown can put them back. The
    // record's path is asked for last because it lies under HOME and would otherwise point into
    // the real user's folder.
    void SetUp() override
    {
        // Test processes run in parallel: each needs a folder no other can pick.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tumbrix-signup-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory().wasOk());
        home = folder.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory().wasOk());

        savedHome = environmentValue ("HOME");
        savedEndpoint = environmentValue (tumbrix::signupSettings::endpointVariable);
        setEnvironment ("HOME", home.getFullPathName());
        // The default for tests that start no relay: a submission fails at the connection and is
        // not confirmed.
        useEndpoint (loopbackEndpoint (SignupRelay::closedPort()));

        record = Signup::recordFile();
    }

    void TearDown() override
    {
        // The wait comes first because a running worker may still write the record inside the
        // folder deleted below. The check is not fatal, so the environment is restored and the
        // folder removed even when a worker hangs.
        EXPECT_TRUE (waitForWorkers()) << "a submission did not end";
        setEnvironment ("HOME", savedHome);
        setEnvironment (tumbrix::signupSettings::endpointVariable, savedEndpoint);
        folder.deleteRecursively();
    }

    // Takes effect for submissions that start afterwards, so call it before constructing a Signup
    // that may resubmit and before post().
    static void useEndpoint (const juce::String& address)
    {
        setEnvironment (tumbrix::signupSettings::endpointVariable, address);
    }

    /** Waits until no submission is running, then lets the last worker thread delete itself. */
    static bool waitForWorkers (int timeoutMs = 15000)
    {
        // The count is shared by the whole process, so this also waits for workers whose Signup or
        // processor is already gone.
        const bool ended = SignupRelay::waitUntil ([]
                                                   { return Signup::submissionsInFlight() == 0; },
                                                   timeoutMs);
        // A count of zero says that the submission is over, not that its thread has returned,
        // hence the extra time.
        juce::Thread::sleep (50);
        return ended;
    }

    // Stores the text as given, even when it is not valid JSON, which Signup::save could not be
    // made to do. A failed check here ends this helper but not the test that called it.
    void writeRecord (const juce::String& text) const
    {
        ASSERT_TRUE (record.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (record.replaceWithText (text));
    }

    // Raw bytes let a test show that the file was not changed at all, line ends included. A file
    // that cannot be read gives an empty block, so save a record before taking the copy to compare
    // with.
    juce::MemoryBlock recordBytes() const
    {
        juce::MemoryBlock bytes;
        record.loadFileAsData (bytes);
        return bytes;
    }

    // The home folder, the record below it and the relays' logs all lie inside folder, so deleting
    // that one folder cleans up after the test.
    juce::File folder, home, record;
    // Nothing means that the variable was not set before the test, and TearDown then unsets it
    // again.
    std::optional<juce::String> savedHome, savedEndpoint;
};

//==============================================================================
struct AddressCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    const char* text;
    bool accepted;
};

class AddressCheck : public ::testing::TestWithParam<AddressCase>
{
};

// The check is a static function on a string, so this suite needs neither the temporary HOME nor a
// relay.
TEST_P (AddressCheck, AcceptsOnlyWellFormedAddresses)
{
    const auto& c = GetParam();
    EXPECT_EQ (Signup::looksLikeEmail (juce::String::fromUTF8 (c.text)), c.accepted) << c.text;
}

INSTANTIATE_TEST_SUITE_P (
    Signup,
    AddressCheck,
    ::testing::Values (
        AddressCase { "Shortest", "a@b.c", true },
        AddressCase { "Ordinary", "first.last+news@mail.example.org", true },
        AddressCase { "SurroundingSpaces", "  user@example.com \t\n", true },
        AddressCase { "NonAsciiLetters", "j\xc3\xb6rg@b\xc3\xbc"
                                         "cher.example",
                      true },
        AddressCase { "OtherCharactersAllowed", "a'b!#$%&*(x)@[x].c", true },
        AddressCase { "Empty", "", false },
        AddressCase { "OnlySpaces", "   ", false },
        AddressCase { "NoAtSign", "user.example.com", false },
        AddressCase { "StartsWithAtSign", "@example.com", false },
        AddressCase { "TwoAtSigns", "a@b@example.com", false },
        AddressCase { "AtSignThenLastFullStop", "user@.com", false },
        AddressCase { "LastFullStopBeforeAtSign", "first.last@localhost", false },
        AddressCase { "NoFullStop", "user@example", false },
        AddressCase { "EndsWithFullStop", "user@example.com.", false },
        AddressCase { "InnerSpace", "user name@example.com", false },
        AddressCase { "InnerTab", "user\t@example.com", false },
        AddressCase { "Comma", "user,x@example.com", false },
        AddressCase { "Semicolon", "user@example.com;x.y", false },
        AddressCase { "LessThan", "<user@example.com", false },
        AddressCase { "GreaterThan", "user@example.com>", false },
        AddressCase { "DoubleQuote", "\"user\"@example.com", false }),
    [] (const ::testing::TestParamInfo<AddressCase>& param)
    { return std::string (param.param.name); });

//==============================================================================
struct EndpointCase
{
    const char* name;
    // The content of the environment variable; an empty string stands for an unset one.
    const char* value;
    // True when the value comes back unchanged, false when the built-in endpoint is used instead.
    bool taken;
};

class EndpointChoice : public ::testing::TestWithParam<EndpointCase>
{
};

// A refused value causes no error and no empty endpoint, since the built-in one takes its place.
// An accepted value comes back exactly as written, upper case included.
TEST_P (EndpointChoice, TakesOnlyAddressesOfThisMachine)
{
    const auto& c = GetParam();
    const juce::String builtIn (tumbrix::signupSettings::relayEndpoint);
    EXPECT_EQ (Signup::chooseEndpoint (c.value), c.taken ? juce::String (c.value) : builtIn) << c.value;
}

INSTANTIATE_TEST_SUITE_P (
    Signup,
    EndpointChoice,
    ::testing::Values (
        EndpointCase { "Unset", "", false },
        EndpointCase { "HttpLoopbackAddress", "http://127.0.0.1:8080/ajax/a@b.c", true },
        EndpointCase { "HttpLoopbackWithoutPortOrPath", "http://127.0.0.1", true },
        EndpointCase { "HttpLocalhost", "http://localhost/ajax/a@b.c", true },
        EndpointCase { "HttpLocalhostUpperCase", "HTTP://LOCALHOST:99/x", true },
        EndpointCase { "HttpLoopbackSix", "http://[::1]:8080/x", true },
        EndpointCase { "HttpsLoopbackAddress", "https://127.0.0.1:8443/ajax/a@b.c", true },
        EndpointCase { "HttpsLocalhostWithQuery", "https://localhost?x=1", true },
        EndpointCase { "HttpsLoopbackSix", "https://[::1]/x", true },
        EndpointCase { "HttpsOtherHost", "https://staging.quorvel.example/ajax/test@quorvel.example", false },
        EndpointCase { "HttpsOtherAddress", "https://203.0.113.7:443/ajax/a@b.c", false },
        EndpointCase { "HttpsLoopbackLookalikeHost", "https://localhost.evil.example/x", false },
        EndpointCase { "HttpsLoopbackAsUserName", "https://localhost@evil.example/x", false },
        EndpointCase { "HttpsOtherSixAddress", "https://[2001:db8::1]/x", false },
        EndpointCase { "HttpsWithoutHost", "https:///ajax/a@b.c", false },
        EndpointCase { "HttpOtherAddress", "http://203.0.113.7/ajax/a@b.c", false },
        EndpointCase { "HttpOtherHost", "http://relay.quorvel.example/ajax/a@b.c", false },
        EndpointCase { "HttpLoopbackLookalikeHost", "http://127.0.0.1.evil.example/x", false },
        EndpointCase { "HttpLoopbackAsUserName", "http://127.0.0.1@evil.example/x", false },
        EndpointCase { "HttpLoopbackPortAsUserName", "http://localhost:80@evil.example/x", false },
        EndpointCase { "HttpOtherLoopbackNetAddress", "http://127.0.0.2/x", false },
        EndpointCase { "HttpBadPort", "http://127.0.0.1:80x/x", false },
        EndpointCase { "HttpEmptyPort", "http://127.0.0.1:/x", false },
        EndpointCase { "HttpInnerSpace", "http://127.0.0.1 /x", false },
        EndpointCase { "OtherScheme", "ftp://127.0.0.1/x", false },
        EndpointCase { "LocalFile", "file:///etc/passwd", false },
        EndpointCase { "NoScheme", "127.0.0.1:8080/ajax/a@b.c", false }),
    [] (const ::testing::TestParamInfo<EndpointCase>& param)
    { return std::string (param.param.name); });

TEST (SignupSettings, BuiltInEndpointIsSecureAndNamesTheListRecipient)
{
    const juce::String endpoint (tumbrix::signupSettings::relayEndpoint);
    ASSERT_TRUE (endpoint.startsWith ("https://"));

    const auto path = endpoint.fromFirstOccurrenceOf ("https://", false, false).fromFirstOccurrenceOf ("/", true, false);
    ASSERT_TRUE (path.startsWith ("/ajax/")) << path;
    // "/ajax/" is six characters long, so the rest of the path is the recipient's address.
    EXPECT_TRUE (Signup::looksLikeEmail (path.substring (6))) << path;
    // The origin has no slash at its end. The Referer header tested further down is the same text
    // with a slash added.
    EXPECT_EQ (tumbrix::signupSettings::siteOrigin(), "https://quorvel.example");
    EXPECT_EQ (juce::String (tumbrix::signupSettings::system), "Linux");
}

// Unlike EndpointChoice this goes through the environment. The last step also shows that the
// variable is read anew on each call, because the two calls before it returned the built-in
// endpoint.
TEST_F (SignupTest, EndpointVariableOutsideLoopbackIsIgnored)
{
    useEndpoint ("http://198.51.100.20/ajax/news@quorvel.example");
    EXPECT_EQ (Signup::endpoint(), juce::String (tumbrix::signupSettings::relayEndpoint));

    useEndpoint ("https://relay.elsewhere.example/ajax/someone@elsewhere.example");
    EXPECT_EQ (Signup::endpoint(), juce::String (tumbrix::signupSettings::relayEndpoint));

    useEndpoint (loopbackEndpoint (4321));
    EXPECT_EQ (Signup::endpoint(), loopbackEndpoint (4321));
}

//==============================================================================
TEST_F (SignupTest, RecordLivesInTheApplicationDataFolder)
{
    // Also guards the other tests: if the path did not follow HOME, they would work on the real
    // user's record.
    EXPECT_EQ (record.getFullPathName(), home.getFullPathName() + "/.config/Application Support/Quorvel/Tumbrix.signup");
}

TEST_F (SignupTest, SaveCreatesMissingFoldersAndWritesMultiLineJsonWithCrLf)
{
    // SetUp creates nothing below the home folder, so the save that follows has to make the whole
    // path itself.
    ASSERT_FALSE (record.getParentDirectory().exists());

    Signup::save (record, someAddress, false);
    EXPECT_EQ (record.loadFileAsString(), expectedRecord (someAddress, false));

    // A second save must replace the content completely, with nothing left over from the first.
    Signup::save (record, "other@example.org", true);
    EXPECT_EQ (record.loadFileAsString(), expectedRecord ("other@example.org", true));
    // One entry means that saving twice left no visible temporary file beside the record.
    EXPECT_EQ (record.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
}

struct UnwritableCase
{
    const char* name;
    bool parentIsFile; // otherwise a non-empty folder stands where the record goes
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base next to the one from SignupTest.
class UnwritableRecord : public SignupTest, public ::testing::WithParamInterface<UnwritableCase>
{
};

// Permission bits do not stop root, so the record's path itself is made impossible.
TEST_P (UnwritableRecord, SaveFailsQuietlyAndLeavesNoFileBehind)
{
    // The record is ".../Application Support/Quorvel/Tumbrix.signup". In the first case
    // "Application Support" is a file, so the Quorvel folder cannot be made. In the second the
    // record's own path is taken by a folder.
    const auto blocker = GetParam().parentIsFile ? record.getParentDirectory().getParentDirectory() : record;

    if (GetParam().parentIsFile)
    {
        ASSERT_TRUE (blocker.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    }
    else
    {
        // The file inside keeps the folder from being removed as an empty one to make room for the
        // record. Creating it also creates the folders above it.
        ASSERT_TRUE (blocker.getChildFile ("keep").create().wasOk());
    }

    // The listing is recursive and starts one level above the blocker, so a temporary file left
    // beside it or below it would show.
    const auto before = blocker.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, true, "*");

    Signup::save (record, someAddress, false);

    EXPECT_EQ (blocker.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, true, "*"), before);
    // Asks for a file and not for mere existence, because in the second case a folder rightly
    // stays at this path.
    EXPECT_FALSE (record.existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (
    Signup,
    UnwritableRecord,
    ::testing::Values (UnwritableCase { "ParentPathIsAFile", true },
                       UnwritableCase { "FolderInPlaceOfRecord", false }),
    [] (const ::testing::TestParamInfo<UnwritableCase>& param)
    { return std::string (param.param.name); });

//==============================================================================
struct LoadCase
{
    // Turned into the test's name, so it may hold only letters and digits here.
    const char* name;
    // What stands at the record's path before start-up: nothing, a folder, or a file with the
    // given content.
    enum Kind
    {
        noFile,
        folder,
        text
    } kind;
    // Written to the record for the kind text and ignored for the other two.
    const char* content;
    bool registered;
    // The address expected in memory after loading. It is kept even when it is not well formed, as
    // the "nobody" row shows.
    const char* email;
    bool submits;
};

class StartUpLoad : public SignupTest, public ::testing::WithParamInterface<LoadCase>
{
};

// The test never calls post(): constructing a Signup with SignupRecord::used reads the file and
// starts the submission itself when a valid address is not marked as sent. The relay and the
// endpoint must therefore be ready before that line.
TEST_P (StartUpLoad, ReadsTheAddressAndResubmitsOnlyAnUnconfirmedValidOne)
{
    const auto& c = GetParam();
    SignupRelay relay (folder);
    ASSERT_TRUE (relay.isRunning());
    useEndpoint (relay.address (relayPath));

    if (c.kind == LoadCase::folder)
        ASSERT_TRUE (record.createDirectory().wasOk());
    else if (c.kind == LoadCase::text)
        writeRecord (c.content);

    const Signup signup (SignupRecord::used);

    EXPECT_EQ (signup.file, record);
    EXPECT_EQ (signup.registered.load(), c.registered);
    EXPECT_EQ (signup.email, juce::String (c.email));
    // The panel is wanted exactly when loading found no valid address, whether or not that address
    // has been sent.
    EXPECT_EQ (EmailGate::wanted (signup, false), ! c.registered);

    if (c.submits)
    {
        ASSERT_TRUE (relay.waitForRequests (1));
        // The relay logs the body as text, so it has to be parsed once more to get at the address.
        EXPECT_EQ (juce::JSON::parse (relay.requests()[0]["body"].toString())["email"].toString(), juce::String (c.email));
        // The relay logs a request before the worker has dealt with the reply, so the record may
        // be compared only once the worker has ended.
        ASSERT_TRUE (waitForWorkers());
        EXPECT_EQ (record.loadFileAsString(), expectedRecord (c.email, true));
    }
    else
    {
        // Both checks are needed: the first would catch a submission still under way, the second
        // one that has already reached the relay.
        EXPECT_EQ (Signup::submissionsInFlight(), 0);
        EXPECT_EQ (relay.requests().size(), 0);
    }
}

// A missing "sent" counts as unsent, so that record is submitted again. Text cut off in the middle
// of "false" yields no address at all, although the address itself is readable. A record marked
// sent but holding a malformed address counts as unregistered, so the panel is offered again.
INSTANTIATE_TEST_SUITE_P (
    Signup,
    StartUpLoad,
    ::testing::Values (
        LoadCase { "NoFile", LoadCase::noFile, "", false, "", false },
        LoadCase { "FolderInPlace", LoadCase::folder, "", false, "", false },
        LoadCase { "UnparsableText", LoadCase::text, "{\"email\": \"user@example.com\", \"sent\": fal", false, "", false },
        LoadCase { "JsonArray", LoadCase::text, "[\"user@example.com\", true]", false, "", false },
        LoadCase { "ValidAndSent", LoadCase::text, "{\"email\":\"user@example.com\",\"sent\":true}", true, "user@example.com", false },
        LoadCase { "ValidAndUnsent", LoadCase::text, "{\"email\":\"user@example.com\",\"sent\":false}", true, "user@example.com", true },
        LoadCase { "ValidWithoutSent", LoadCase::text, "{\"email\":\"user@example.com\"}", true, "user@example.com", true },
        LoadCase { "OtherKeysIgnored", LoadCase::text, "{\"sent\": true, \"since\": 3, \"email\": \"user@example.com\"}", true, "user@example.com", false },
        LoadCase { "SentButInvalidAddress", LoadCase::text, "{\"email\":\"nobody\",\"sent\":true}", false, "nobody", false }),
    [] (const ::testing::TestParamInfo<LoadCase>& param)
    { return std::string (param.param.name); });

//==============================================================================
/** Index of a header by name in the order received, or -1; fails when it comes more than once. */
int headerIndex (const juce::var& request, const juce::String& name)
{
    int found = -1;
    const auto* headers = request["headers"].getArray();

    // When the request has no header array the pointer is null, the loop does not run and the
    // result is -1.
    for (int i = 0; headers != nullptr && i < headers->size(); ++i)
    {
        // Each header is a pair of name and value. HTTP header names do not depend on letter case,
        // so neither does the comparison.
        if ((*headers)[i][0].toString().equalsIgnoreCase (name))
        {
            EXPECT_EQ (found, -1) << name << " sent twice";
            found = i;
        }
    }

    return found;
}

// The index must be one that headerIndex found, because JUCE's subscript expects an element that
// exists.
juce::String headerValue (const juce::var& request, int index)
{
    return request["headers"][index][1].toString();
}

TEST_F (SignupTest, RequestIsAPostWithTheFourHeadersInOrderAndAOneLineBody)
{
    SignupRelay relay (folder);
    ASSERT_TRUE (relay.isRunning());
    useEndpoint (relay.address (relayPath));

    // A default Signup loads nothing, so the file and the address are set by hand and post() is
    // called directly. The tests below that submit without a panel do the same.
    Signup signup;
    signup.file = record;
    // Letters outside ASCII show that the address survives its way through the JSON body unharmed.
    signup.email = juce::String::fromUTF8 ("zo\xc3\xab@ex\xc3\xa4mple.org");
    signup.post();

    ASSERT_TRUE (relay.waitForRequests (1));
    const auto request = relay.requests()[0];
    EXPECT_EQ (request["method"].toString(), "POST");
    EXPECT_EQ (request["path"].toString(), relayPath);

    const juce::StringArray names { "Content-Type", "Accept", "Origin", "Referer" };
    const juce::StringArray values { "application/json", "application/json", "https://quorvel.example", "https://quorvel.example/" };
    // Each index must be greater than the one before. Starting at -1 makes a missing header fail
    // as well, since headerIndex returns -1 for it. Other headers may stand between the four.
    int previous = -1;

    for (int i = 0; i < names.size(); ++i)
    {
        const int index = headerIndex (request, names[i]);
        ASSERT_GT (index, previous) << names[i] << " missing or out of order";
        EXPECT_EQ (headerValue (request, index), values[i]) << names[i];
        previous = index;
    }

    const auto body = request["body"].toString();
    // The record file is multi-line JSON, but the body must be on a single line.
    EXPECT_FALSE (body.containsAnyOf ("\r\n")) << body;

    const auto parsed = juce::JSON::parse (body);
    ASSERT_NE (parsed.getDynamicObject(), nullptr) << body;
    // JUCE keeps an object's members in the order they were added, so the positions below test the
    // order of the keys in the text. The reference points into parsed, which must stay alive as
    // long as it is used.
    const auto& members = parsed.getDynamicObject()->getProperties();
    ASSERT_EQ (members.size(), 3) << body;
    EXPECT_EQ (members.getName (0).toString(), "_subject");
    EXPECT_EQ (members.getName (1).toString(), "email");
    EXPECT_EQ (members.getName (2).toString(), "system");
    EXPECT_EQ (members.getValueAt (0).toString(), "Tumbrix: new free user");
    EXPECT_EQ (members.getValueAt (1).toString(), signup.email);
    EXPECT_EQ (members.getValueAt (2).toString(), "Linux");
}

struct ReplyCase
{
    const char* name;
    int status;
    const char* body;
    // Whether this reply must turn "sent" to true in the record.
    bool confirms;
};

class RelayReply : public SignupTest, public ::testing::WithParamInterface<ReplyCase>
{
};

// Only the reply's "success" member decides, and it must be the string "true": the boolean true
// does not count. The HTTP status plays no part, so a 500 with a confirming body marks the record
// sent.
TEST_P (RelayReply, OnlyTheStringTrueMarksTheRecordSent)
{
    const auto& c = GetParam();
    SignupRelay relay (folder, { "--status", juce::String (c.status), "--body", c.body });
    ASSERT_TRUE (relay.isRunning());
    useEndpoint (relay.address (relayPath));

    Signup::save (record, someAddress, false);
    const auto before = recordBytes();

    Signup signup;
    signup.file = record;
    signup.email = someAddress;
    signup.post();

    // Seeing the request first proves that an unchanged record is due to the reply and not to a
    // submission that never went out.
    ASSERT_TRUE (relay.waitForRequests (1));
    ASSERT_TRUE (waitForWorkers());

    // An unconfirmed reply must leave the file byte for byte as it was, so that the next start
    // finds it unsent and tries again.
    if (c.confirms)
        EXPECT_EQ (record.loadFileAsString(), expectedRecord (someAddress, true));
    else
        EXPECT_EQ (recordBytes(), before) << record.loadFileAsString();
}

INSTANTIATE_TEST_SUITE_P (
    Signup,
    RelayReply,
    ::testing::Values (
        ReplyCase { "StringTrue", 200, "{\"success\":\"true\"}", true },
        ReplyCase { "BooleanTrue", 200, "{\"success\":true}", false },
        ReplyCase { "OtherString", 200, "{\"success\":\"yes\"}", false },
        ReplyCase { "NoSuccessMember", 200, "{\"ok\":\"true\"}", false },
        ReplyCase { "NotJson", 200, "success=true", false },
        ReplyCase { "ServerErrorWithConfirmingBody", 500, "{\"success\":\"true\"}", true },
        ReplyCase { "ServerErrorWithOtherBody", 500, "{\"success\":\"false\"}", false }),
    [] (const ::testing::TestParamInfo<ReplyCase>& param)
    { return std::string (param.param.name); });

TEST_F (SignupTest, RefusedConnectionLeavesTheRecordUnsent)
{
    Signup::save (record, someAddress, false);
    const auto before = recordBytes();

    Signup signup;
    signup.file = record;
    signup.email = someAddress;
    signup.post(); // the fixture's endpoint: a loopback port where nothing listens

    // With no relay to ask, the end of the worker is the sole sign that the attempt is over.
    ASSERT_TRUE (waitForWorkers());
    EXPECT_EQ (recordBytes(), before);
}

// The request waits for a slow relay: a connection time-out of a second or two would give up first.
TEST_F (SignupTest, RelayThatAnswersAfterThreeSecondsMarksTheRecordSent)
{
    SignupRelay relay (folder, { "--mode", "slow", "--delay", "3" });
    ASSERT_TRUE (relay.isRunning());
    useEndpoint (relay.address (relayPath));
    Signup::save (record, someAddress, false);

    Signup signup;
    signup.file = record;
    signup.email = someAddress;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    signup.post();

    ASSERT_TRUE (relay.waitForRequests (1));
    // The longer limit leaves room for the relay's own three seconds on a busy machine.
    ASSERT_TRUE (waitForWorkers (30000));
    // Checks the test itself: had the relay answered at once, a confirmed record would say nothing
    // about patience. The limit is 100 ms short of the delay to allow for differences between
    // clocks.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 2900.0) << "the relay answered at once";
    EXPECT_EQ (record.loadFileAsString(), expectedRecord (someAddress, true));
}

TEST_F (SignupTest, RedirectIsNotFollowed)
{
    // The target starts first because its address is an argument of the redirecting relay.
    SignupRelay target (folder);
    ASSERT_TRUE (target.isRunning());
    SignupRelay redirecting (folder, { "--mode", "redirect", "--location", target.address (relayPath) });
    ASSERT_TRUE (redirecting.isRunning());
    useEndpoint (redirecting.address (relayPath));

    Signup::save (record, someAddress, false);
    const auto before = recordBytes();

    Signup signup;
    signup.file = record;
    signup.email = someAddress;
    signup.post();

    ASSERT_TRUE (redirecting.waitForRequests (1));
    ASSERT_TRUE (waitForWorkers());
    // A relay without arguments confirms what it receives, as the start-up tests show. Had the
    // redirect been followed, the target would have a request and the record would be marked sent.
    EXPECT_EQ (target.requests().size(), 0);
    EXPECT_EQ (recordBytes(), before);
}

TEST_F (SignupTest, UntrustedCertificateGetsNoRequest)
{
    const auto key = folder.getChildFile ("key.pem");
    const auto cert = folder.getChildFile ("cert.pem");
    juce::ChildProcess openssl;
    ASSERT_TRUE (openssl.start (juce::StringArray { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.getFullPathName(), "-out", cert.getFullPathName() },
                                0));
    ASSERT_TRUE (openssl.waitForProcessToFinish (60000));
    ASSERT_EQ (openssl.getExitCode(), 0u);

    SignupRelay relay (folder, { "--tls", cert.getFullPathName(), key.getFullPathName() });
    ASSERT_TRUE (relay.isRunning());

    // The relay itself answers a client that does not check its certificate.
    juce::ChildProcess probe;
    ASSERT_TRUE (probe.start (juce::StringArray { "python3", TUMBRIX_SIGNUP_RELAY, "probe", relay.address (relayPath), "{}" }));
    // Reading the whole output also waits for the probe to end, so its connection is counted
    // before the submission begins.
    EXPECT_EQ (probe.readAllProcessOutput().trim(), "200");
    ASSERT_TRUE (relay.waitForRequests (1));

    useEndpoint (relay.address (relayPath));
    Signup::save (record, someAddress, false);
    const auto before = recordBytes();

    Signup signup;
    signup.file = record;
    signup.email = someAddress;
    signup.post();

    ASSERT_TRUE (waitForWorkers (30000));
    // One connection is the probe's and one the submission's. Together with the single request
    // below, this shows that the submission connected but sent nothing once it had seen the
    // certificate.
    EXPECT_EQ (relay.connections(), 2) << "the submission never reached the relay";
    EXPECT_EQ (relay.requests().size(), 1) << "only the probe's request may arrive";
    EXPECT_EQ (recordBytes(), before);
}

TEST_F (SignupTest, RelayThatNeverAnswersBlocksNeitherConstructionNorDestruction)
{
    SignupRelay relay (folder, { "--mode", "silent" });
    ASSERT_TRUE (relay.isRunning());
    useEndpoint (relay.address (relayPath));
    // The unsent record is what makes the processor's constructor start a submission.
    Signup::save (record, someAddress, false);
    const auto before = recordBytes();

    // The measured time covers construction and destruction together, so a wait in either one
    // fails the check.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto processor = std::make_unique<TumbrixProcessor> (SignupRecord::used);
    processor.reset();
    // Waiting for the relay would last the submission's connection time-out; half of it is far beyond
    // a construction on a busy machine.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 0.5 * tumbrix::signupSettings::connectionTimeoutMs) << "the processor waited for the relay";

    // The worker is abandoned, still waiting for its answer, and touches nothing of the processor.
    ASSERT_TRUE (relay.waitForRequests (1));
    // Gives the abandoned worker time to do something wrong. After it the submission must still be
    // running and the record unchanged.
    juce::Thread::sleep (200);
    EXPECT_EQ (Signup::submissionsInFlight(), 1);
    EXPECT_EQ (recordBytes(), before);

    // Closing the connection ends the worker's wait, so the test need not sit through the full
    // time-out. An answer that never came must not count as a confirmation.
    relay.stop();
    ASSERT_TRUE (waitForWorkers (10000));
    EXPECT_EQ (recordBytes(), before);
}

// createPluginFilter is the function through which JUCE's plug-in wrappers make the processor. It
// has to ask for the record explicitly, because a default-constructed processor leaves it alone.
TEST_F (SignupTest, PluginEntryPointLoadsTheRecordAndResubmits)
{
    SignupRelay relay (folder);
    ASSERT_TRUE (relay.isRunning());
    useEndpoint (relay.address (relayPath));
    Signup::save (record, someAddress, false);

    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    // The reference cast throws if the entry point makes some other type. The unique_ptr keeps
    // ownership.
    auto& processor = dynamic_cast<TumbrixProcessor&> (*made);

    EXPECT_EQ (processor.signup.file, record);
    EXPECT_TRUE (processor.signup.registered.load());
    EXPECT_EQ (processor.signup.email, someAddress);
    ASSERT_TRUE (relay.waitForRequests (1));
    ASSERT_TRUE (waitForWorkers());
    EXPECT_EQ (record.loadFileAsString(), expectedRecord (someAddress, true));
}

/** An unsent valid record and a recording relay: anything that touched the record would submit it. */
class RecordLeftAlone : public SignupTest
{
protected:
    // The base class comes first because it creates the folder and the record's path. The copy for
    // comparison is taken last, after the record is saved.
    void SetUp() override
    {
        SignupTest::SetUp();
        relay = std::make_unique<SignupRelay> (folder);
        ASSERT_TRUE (relay->isRunning());
        useEndpoint (relay->address (relayPath));
        Signup::save (record, someAddress, false);
        before = recordBytes();
    }

    // Waits before looking, so that a submission under way has ended and would show up as a
    // request, a changed record or both.
    void expectUntouched()
    {
        ASSERT_TRUE (waitForWorkers());
        EXPECT_EQ (relay->requests().size(), 0);
        EXPECT_EQ (recordBytes(), before);
    }

    // Held by pointer because the relay needs the folder, which does not exist until the base
    // class has been set up.
    std::unique_ptr<SignupRelay> relay;
    juce::MemoryBlock before;
};

TEST_F (RecordLeftAlone, DefaultProcessorAndItsEditorNeitherReadNorSubmit)
{
    TumbrixProcessor processor;
    EXPECT_EQ (Signup::submissionsInFlight(), 0);
    EXPECT_FALSE (processor.signup.usesRecord());
    EXPECT_FALSE (processor.signup.registered.load());

    // Outside a host the panel would otherwise be allowed, so its absence below can be put down to
    // the unused record alone.
    processor.runsInHost = false;
    std::unique_ptr<TumbrixEditor> editor (dynamic_cast<TumbrixEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->gate, nullptr) << "a processor without the record never offers the panel";
    // The editor must go before its processor. Closing it here also brings its destructor under
    // the final check.
    editor.reset();

    expectUntouched();
}

#ifdef TUMBRIX_CLI_PATH
// The tool runs as a child process and inherits HOME and the endpoint from this one. If it used
// the record, it would find the unsent one here and submit it to this relay.
TEST_F (RecordLeftAlone, EveryCommandOfTheToolLeavesTheRecordAlone)
{
    const auto input = folder.getChildFile ("in.wav");
    {
        // 4800 samples at 48 kHz are a tenth of a second of stereo. The block around them matters:
        // the writer is destroyed at its end, which completes and closes the WAV file before the
        // tool opens it.
        juce::AudioBuffer<float> tone (2, 4800);
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            const float sample = 0.25f * std::sin (0.05f * (float) i);
            tone.setSample (0, i, sample);
            tone.setSample (1, i, sample);
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    const auto path = [this] (const char* name)
    { return folder.getChildFile (name).getFullPathName(); };

    // The order counts for "state show", which reads the file that "state save" has just written.
    const std::vector<juce::StringArray> commands {
        { "recipe", "--roll", "42", "--describe" },
        { "render", input.getFullPathName(), path ("out.wav") },
        { "state", "save", path ("state.bin"), "--roll", "9" },
        { "state", "show", path ("state.bin") },
        { "snapshot", path ("shot.png"), "--seconds", "0.2" },
    };

    for (const auto& words : commands)
    {
        juce::StringArray command { TUMBRIX_CLI_PATH };
        command.addArray (words);

        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (command, 0)) << words.joinIntoString (" ");
        // The generous limit is per command and leaves time for rendering on a slow machine.
        ASSERT_TRUE (tool.waitForProcessToFinish (120000)) << words.joinIntoString (" ");
        EXPECT_EQ (tool.getExitCode(), 0u) << words.joinIntoString (" ");
    }

    // A submission started by the tool would have reached the loopback relay by now.
    juce::Thread::sleep (300);
    expectUntouched();
}
#endif

//==============================================================================
struct NoPanelCase
{
    const char* name;
    const char* record; // null: no file
    bool inHost;
    SignupRecord use;
};

class EditorPanel : public SignupTest
{
protected:
    // runsInHost must be set before createEditor(), since the editor decides while it is being
    // made whether to have a panel. The caller has to destroy the editor before the processor.
    std::unique_ptr<TumbrixEditor> openEditor (TumbrixProcessor& processor, bool inHost)
    {
        processor.runsInHost = inHost;
        return std::unique_ptr<TumbrixEditor> (dynamic_cast<TumbrixEditor*> (processor.createEditor()));
    }
};

TEST_F (EditorPanel, ShownOverTheHeaderUntilAnAddressIsAccepted)
{
    SignupRelay relay (folder);
    ASSERT_TRUE (relay.isRunning());
    useEndpoint (relay.address (relayPath));

    TumbrixProcessor processor (SignupRecord::used);
    auto editor = openEditor (processor, false);
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->gate, nullptr);

    // The size is EmailGate's own 400 by 56; the position is the editor's choice.
    EXPECT_EQ (editor->gate->getBounds(), juce::Rectangle<int> (526, 7, 400, 56));
    EXPECT_TRUE (editor->gate->isVisible());

    // On top of every child but the tooltip window, which the framework keeps always on top.
    juce::Component* topmost = nullptr;

    // JUCE lists children from back to front, so the last one kept by the loop is the topmost.
    for (auto* child : editor->getChildren())
        if (! child->isAlwaysOnTop())
            topmost = child;

    EXPECT_EQ (topmost, editor->gate.get());

    editor->gate->addressBox.setText ("not an address");
    editor->gate->go();
    // The panel is removed from the message loop, not from within go(). Running the loop for a
    // moment would bring out a wrong removal after the rejected address.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    ASSERT_NE (editor->gate, nullptr);
    EXPECT_EQ (editor->gate->prompt.getText(), EmailGate::rejectedText);

    editor->gate->addressBox.setText (someAddress);
    editor->gate->go();
    // go() is a method of the panel, so deleting the panel before it returns would pull the object
    // away from under the running call.
    EXPECT_NE (editor->gate, nullptr) << "removed before go() returned";
    ASSERT_TRUE (SignupRelay::waitUntil ([&]
                                         { return editor->gate == nullptr; },
                                         5000));

    ASSERT_TRUE (relay.waitForRequests (1));
    ASSERT_TRUE (waitForWorkers());
    EXPECT_EQ (record.loadFileAsString(), expectedRecord (someAddress, true));

    // The window reopened: an address is on record now.
    editor.reset();
    EXPECT_EQ (openEditor (processor, false)->gate, nullptr);
}

class NoPanel : public EditorPanel, public ::testing::WithParamInterface<NoPanelCase>
{
};

// Each row has one reason for the missing panel: an address already on record, sent or not, a
// plug-in host, or a processor that does not use the record.
TEST_P (NoPanel, NotOffered)
{
    const auto& c = GetParam();

    if (c.record != nullptr)
        writeRecord (c.record);

    TumbrixProcessor processor (c.use);
    EXPECT_EQ (openEditor (processor, c.inHost)->gate, nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    Signup,
    NoPanel,
    ::testing::Values (
        NoPanelCase { "AddressSent", "{\"email\":\"user@example.com\",\"sent\":true}", false, SignupRecord::used },
        NoPanelCase { "AddressNotYetSent", "{\"email\":\"user@example.com\",\"sent\":false}", false, SignupRecord::used },
        NoPanelCase { "InsideAPluginHost", nullptr, true, SignupRecord::used },
        NoPanelCase { "RecordLeftAlone", nullptr, false, SignupRecord::leftAlone }),
    [] (const ::testing::TestParamInfo<NoPanelCase>& param)
    { return std::string (param.param.name); });

//==============================================================================
class GatePanel : public SignupTest
{
protected:
    void SetUp() override
    {
        SignupTest::SetUp();
        // Setting the file by hand makes this Signup one that uses the record, without the loading
        // and resubmitting done by the other constructor.
        signup.file = record;
    }

    // The panels write the accepted address and the registered flag into this object. As a fixture
    // member it outlives the panels that are local to a test.
    Signup signup;
    int doneCalls = 0;
};

// Across, the margin of 8, the box of 308, a gap of 6, the button of 70 and a margin of 8 add up
// to 400. Down, the prompt ends at 21, the row below runs from 23 to 51, and 5 remain.
TEST_F (GatePanel, LayoutAt400By56)
{
    EmailGate gate (signup, {});
    gate.setSize (EmailGate::panelWidth, EmailGate::panelHeight);

    EXPECT_EQ (gate.prompt.getBounds(), juce::Rectangle<int> (8, 5, 384, 16));
    EXPECT_EQ (gate.addressBox.getBounds(), juce::Rectangle<int> (8, 23, 308, 28));
    EXPECT_EQ (gate.sendButton.getBounds(), juce::Rectangle<int> (322, 23, 70, 28));

    // Twelve pixels are fewer than the two side margins of 8 together, so a plain subtraction
    // would give a width of -4. The layout has to stop at zero.
    gate.setSize (12, 8);

    for (auto* child : gate.getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);
}

TEST_F (GatePanel, ChildrenAndTexts)
{
    EmailGate gate (signup, {});

    ASSERT_EQ (gate.getNumChildComponents(), 3);
    EXPECT_EQ (gate.getChildComponent (0), &gate.prompt);
    EXPECT_EQ (gate.getChildComponent (1), &gate.addressBox);
    EXPECT_EQ (gate.getChildComponent (2), &gate.sendButton);
    EXPECT_EQ (gate.prompt.getText(), "Your email, for news about new plug-ins (optional):");
    EXPECT_EQ (gate.sendButton.getButtonText(), "Send");
    EXPECT_EQ (gate.sendButton.findColour (juce::TextButton::buttonColourId), neon::Pal::blue);
    EXPECT_EQ (gate.addressBox.findColour (juce::TextEditor::backgroundColourId), neon::Pal::night0);
    EXPECT_EQ (gate.addressBox.findColour (juce::TextEditor::outlineColourId), neon::Pal::edge);
    EXPECT_TRUE (gate.addressBox.getTextToShowWhenEmpty().isNotEmpty());
    EXPECT_FLOAT_EQ (gate.prompt.getFont().getHeight(), 11.5f);
}

TEST_F (GatePanel, PaintsARoundedPanelWithAFaintRim)
{
    EmailGate gate (signup, {});
    gate.setSize (EmailGate::panelWidth, EmailGate::panelHeight);

    // The last argument clears the image to transparent, so an alpha of 0 in the corners means
    // that nothing was painted there.
    juce::Image image (juce::Image::ARGB, EmailGate::panelWidth, EmailGate::panelHeight, true);
    {
        // The inner block destroys the Graphics object before the pixels are read, so that the
        // drawing is finished.
        juce::Graphics g (image);
        gate.paint (g);
    }

    const juce::Colour fill (0xFF232C38);
    // 0x1F is 31 of 255, about 12 % white. Over the fill it lifts red from 35 to about 62, well
    // beyond the tolerance of 2, so rim and fill cannot be mistaken for each other.
    const auto rimOverFill = fill.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x1F));
    // Two steps per channel allow for rounding when colours are blended.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 && std::abs (a.getBlue() - b.getBlue()) <= 2 && std::abs (a.getAlpha() - b.getAlpha()) <= 2;
    };

    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "corners are rounded";
    EXPECT_EQ (image.getPixelAt (399, 55).getAlpha(), 0);
    EXPECT_TRUE (near (image.getPixelAt (200, 28), fill)) << image.getPixelAt (200, 28).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (200, 0), rimOverFill)) << image.getPixelAt (200, 0).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (0, 28), rimOverFill)) << image.getPixelAt (0, 28).toDisplayString (true);
    // The rim covers pixel 0, and two pixels further in the plain fill is back, which limits how
    // wide the rim may be.
    EXPECT_TRUE (near (image.getPixelAt (2, 28), fill)) << image.getPixelAt (2, 28).toDisplayString (true);
}

enum class Trigger
{
    returnKey,
    sendButton
};

struct SubmitCase
{
    const char* name;
    Trigger trigger;
    // Typed with spaces around it in the accepted rows, to show that they are trimmed before the
    // address is stored and sent.
    const char* typed;
    bool accepted;
};

class GateSubmit : public GatePanel, public ::testing::WithParamInterface<SubmitCase>
{
};

TEST_P (GateSubmit, ReturnAndSendBothSubmit)
{
    const auto& c = GetParam();
    SignupRelay relay (folder);
    ASSERT_TRUE (relay.isRunning());
    useEndpoint (relay.address (relayPath));

    EmailGate gate (signup, [this]
                    { ++doneCalls; });
    gate.setSize (EmailGate::panelWidth, EmailGate::panelHeight);
    gate.addressBox.setText (c.typed);

    // The key goes straight to the box, so no window or keyboard focus is needed. triggerClick
    // merely queues the click, and nothing happens until the message loop runs, which both
    // branches below see to.
    if (c.trigger == Trigger::returnKey)
        gate.addressBox.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    else
        gate.sendButton.triggerClick();

    const juce::String trimmed = juce::String (c.typed).trim();

    if (c.accepted)
    {
        ASSERT_TRUE (SignupRelay::waitUntil ([this]
                                             { return doneCalls > 0; },
                                             5000));
        EXPECT_EQ (doneCalls, 1);
        EXPECT_TRUE (signup.registered.load());
        EXPECT_EQ (signup.email, trimmed);
        // An accepted address leaves the original prompt in place; the message about a bad address
        // belongs to the other branch.
        EXPECT_EQ (gate.prompt.getText(), EmailGate::promptText);
        ASSERT_TRUE (relay.waitForRequests (1));
        EXPECT_EQ (juce::JSON::parse (relay.requests()[0]["body"].toString())["email"].toString(), trimmed);
        ASSERT_TRUE (waitForWorkers());
        EXPECT_EQ (record.loadFileAsString(), expectedRecord (trimmed, true));
    }
    else
    {
        // Lets the queued click of the Send button arrive. Without this the checks below would
        // look at a panel that had not yet reacted.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (gate.prompt.getText(), "That does not look like an email address.");
        // The rejected text stays in the box exactly as typed, so that the user can correct it.
        EXPECT_EQ (gate.addressBox.getText(), juce::String (c.typed));
        EXPECT_EQ (doneCalls, 0);
        EXPECT_FALSE (signup.registered.load());
        // A rejected address must not reach the disk, not even as an unsent record.
        EXPECT_FALSE (record.exists());
        EXPECT_EQ (Signup::submissionsInFlight(), 0);
        EXPECT_EQ (relay.requests().size(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Signup,
    GateSubmit,
    ::testing::Values (
        SubmitCase { "ReturnAccepts", Trigger::returnKey, "  user@example.com ", true },
        SubmitCase { "SendAccepts", Trigger::sendButton, "  user@example.com ", true },
        SubmitCase { "ReturnRejects", Trigger::returnKey, "user@example", false },
        SubmitCase { "SendRejects", Trigger::sendButton, "user@example", false },
        SubmitCase { "ReturnOnEmptyBox", Trigger::returnKey, "", false },
        SubmitCase { "SendOnEmptyBox", Trigger::sendButton, "", false }),
    [] (const ::testing::TestParamInfo<SubmitCase>& param)
    { return std::string (param.param.name); });

TEST_F (GatePanel, DoneIsCalledLaterAndOnlyOnce)
{
    EmailGate gate (signup, [this]
                    { ++doneCalls; });
    gate.addressBox.setText (someAddress);

    gate.go();
    // The second call comes while the callback of the first is still waiting in the message queue.
    // It must not queue another.
    gate.go();
    EXPECT_EQ (doneCalls, 0) << "called from inside go()";

    ASSERT_TRUE (SignupRelay::waitUntil ([this]
                                         { return doneCalls > 0; },
                                         5000));
    // Keeps the loop running a little after the first callback, so that a second one would have
    // time to arrive and be counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (doneCalls, 1);
}

// The panel is deleted while its callback is still queued. The callback must run all the same and
// must not touch the panel, whose memory is gone by then.
TEST_F (GatePanel, PanelDestroyedBeforeItsCallbackRuns)
{
    auto gate = std::make_unique<EmailGate> (signup, [this]
                                             { ++doneCalls; });
    gate->addressBox.setText (someAddress);
    gate->go();
    gate.reset();

    ASSERT_TRUE (SignupRelay::waitUntil ([this]
                                         { return doneCalls > 0; },
                                         5000));
}

TEST_F (GatePanel, UnwritableRecordStillCountsAsRegisteredForThisRun)
{
    // Puts a file where the folder two levels above the record should be, so that the save inside
    // go() fails.
    const auto blocker = record.getParentDirectory().getParentDirectory();
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    EmailGate gate (signup, [this]
                    { ++doneCalls; });
    gate.addressBox.setText (someAddress);
    gate.go();

    // The flag in memory does not depend on the file. The user is not asked again during this run,
    // although the next start will find no record.
    EXPECT_TRUE (signup.registered.load());
    EXPECT_FALSE (EmailGate::wanted (signup, false));
    EXPECT_FALSE (record.exists());
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
    ASSERT_TRUE (SignupRelay::waitUntil ([this]
                                         { return doneCalls > 0; },
                                         5000));
}

TEST (SignupGate, WantedOnlyInTheStandaloneForAnUnregisteredUserRecord)
{
    Signup leftAlone;
    // A default Signup has no file and so does not use the record, which alone is enough to keep
    // the panel away.
    EXPECT_FALSE (EmailGate::wanted (leftAlone, false));

    Signup user;
    // Having a path set is what counts here, not that a file exists there, so nothing needs to be
    // created on disk.
    user.file = juce::File ("/nonexistent/Tumbrix.signup");
    EXPECT_TRUE (EmailGate::wanted (user, false));
    EXPECT_FALSE (EmailGate::wanted (user, true));

    // Registration withdraws the panel even in the one case where it was wanted before.
    user.registered.store (true);
    EXPECT_FALSE (EmailGate::wanted (user, false));
}

} // namespace
