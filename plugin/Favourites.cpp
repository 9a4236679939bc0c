/*
 * Keeps a list of throws, each with an optional name, in memory and in a JSON file that several
 * processes may change. Reading goes from readWhole through parse to the list; reload does this
 * without a lock and skips it while the file's stamp is the one last recorded. add, remove and
 * rename hand a small edit to change, which takes the lock, reads the file afresh, applies the
 * edit to a copy and has writeList replace the file. Each of these paths leaves the list, stamp
 * and message set together, so an edit builds on what the disk holds and not on a stale list in
 * memory.
 */
#include "Favourites.h"

#include "StrictJson.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace tumbrix
{

namespace
{
    constexpr int minRoll = 1;
    constexpr int maxRoll = 9999;

    // Covers the C0 controls, DEL with the C1 controls, and the Unicode line and paragraph
    // separators, which break a line without being in the control ranges.
    bool isControlCharacter (juce::juce_wchar c)
    {
        return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
    }

    /** The key under which a throw is there at most once; -0 is 0, as the parameter reads it. */
    std::uint64_t throwKey (int roll, float wild, bool twin)
    {
        // Adding +0 turns -0 into +0 and leaves other finite values as they are. Without it the
        // two zeros, equal under ==, would have different bits and so different keys.
        wild += 0.0f;
        std::uint32_t bits = 0;
        std::memcpy (&bits, &wild, sizeof (bits));
        // The wild's bits fill the upper half, the roll starts at bit 1 and twin is bit 0. A roll
        // of at most 9999 needs 14 bits, so the fields cannot overlap: roll 5 with twin on gives
        // 11 in the lower half.
        return ((std::uint64_t) bits << 32) | ((std::uint64_t) (std::uint32_t) roll << 1) | (twin ? 1u : 0u);
    }

    // The wild is compared exactly, with no tolerance; this fits throwKey, since == also takes -0
    // and 0 as equal.
    bool sameThrow (const Favourite& f, int roll, float wild, bool twin)
    {
        return f.roll == roll && f.wild == wild && f.twin == twin;
    }

    // The one range test for both file input and user input. A -0 passes it, so callers that store
    // the wild add +0 as well.
    bool isValidThrow (int roll, float wild)
    {
        return roll >= minRoll && roll <= maxRoll && std::isfinite (wild) && wild >= 0.0f && wild <= 1.0f;
    }

    /** What is wrong with a name, as the end of a sentence about it; empty when nothing is. */
    juce::String nameClause (const juce::String& name)
    {
        // The length is counted in characters, not UTF-8 bytes, so accented letters cost no more
        // than plain ones.
        if (name.length() > Favourites::maxNameLength)
            return "is longer than " + juce::String (Favourites::maxNameLength) + " characters";

        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            if (isControlCharacter (*p))
                return "holds a line break, a tab or another control character";

        return {};
    }

    // Fills out member by member and returns the end of a sentence that parse begins with the
    // favourite's number, or nothing when all is well. After a problem, out may be half filled and
    // must be dropped.
    juce::String favouriteProblem (const JsonValue& item, Favourite& out)
    {
        if (item.kind != JsonValue::Kind::object)
            return "is not an object";

        bool twice = false;
        const auto* name = item.member ("name", twice);
        const auto* roll = item.member ("roll", twice);
        const auto* wild = item.member ("wild", twice);
        const auto* twin = item.member ("twin", twice);

        if (twice)
            return "gives a member twice";

        if (roll == nullptr)
            return "has no roll";

        // Asked before the range, so that a roll of 10000 is reported differently from one that is
        // not whole.
        if (! roll->isWholeNumber())
            return "has a roll that is not a whole number";

        if (! roll->toNumber (out.roll) || out.roll < minRoll || out.roll > maxRoll)
            return "has a roll outside 1 to 9999";

        if (wild == nullptr)
            return "has no wild";

        if (! wild->toNumber (out.wild) || ! isValidThrow (out.roll, out.wild))
            return "has a wild that is not a number from 0 to 1";

        // The range test lets -0 through; from here on it is held as plain 0.
        out.wild += 0.0f;

        if (twin == nullptr)
            return "has no twin";

        if (twin->kind != JsonValue::Kind::boolean)
            return "has a twin that is not true or false";

        out.twin = twin->flag;

        // The name is the one optional member; without it the favourite stays nameless. It is
        // trimmed before the check, so spaces around it do not count towards the length.
        if (name != nullptr)
        {
            if (name->kind != JsonValue::Kind::string)
                return "has a name that is not text";

            out.name = juce::String::fromUTF8 (name->text.data(), (int) name->text.size()).trim();
            const auto problem = nameClause (out.name);

            if (problem.isNotEmpty())
                return "has a name that " + problem;
        }

        return {};
    }

    //==============================================================================
    /** The inter-process lock's name: one per file (the framework keeps it in /var/tmp). */
    juce::String lockNameFor (const juce::File& file)
    {
        return "Tumbrix-favourites-" + juce::String::toHexString (file.getFullPathName().hashCode64()) + ".lock";
    }

    /** Held around every read-change-write and every move aside: first an flock on a lock file beside
        the favourites, which shuts out every other holder, in this process too (each holder opens the
        file itself) and in another plug-in binary loaded into the same host; then the framework's
        InterProcessLock. That one alone would not do within a process: its fcntl lock belongs to the
        whole process, and closing any descriptor of its file there lets it go.
    */
    class WriterLock
    {
    public:
        // Construction may fail, so a caller must look at entered before touching the file. The
        // flock is taken first and the framework's lock second, and both waits share one deadline.
        explicit WriterLock (const juce::File& file)
            : acrossProcesses (lockNameFor (file))
        {
            const auto folder = file.getParentDirectory();

            // The lock file lives in this folder, so the folder has to exist before the very first
            // save.
            if (! folder.isDirectory() && folder.createDirectory().failed())
            {
                problem = "The favourites could not be saved: the folder " + folder.getFullPathName() + " cannot be made.";
                return;
            }

            const auto lockFile = folder.getChildFile ("." + file.getFileName() + ".lock");
            // Close-on-exec matters here: a child process that inherited the descriptor would keep
            // the flock after this holder closed its own. The lock file is left in place on
            // release, since removing it would let one holder lock the old file while another
            // locks a new one of the same name.
            descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

            if (descriptor < 0)
            {
                problem = "The favourites could not be saved: " + folder.getFullPathName() + " cannot be written.";
                return;
            }

            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) Favourites::lockTimeoutMs;

            // flock has no timeout of its own, so it is polled without blocking. A lock held
            // elsewhere or a signal is tried again until the deadline; another error gives up at
            // once.
            while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
            {
                if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
                {
                    problem = busy;
                    return;
                }

                juce::Thread::sleep (1);
            }

            // Subtracting in 64 bits keeps an overrun negative: 3 ms past the deadline gives -3,
            // where unsigned 32-bit arithmetic would give over four billion. The floor of 1 then
            // matters because InterProcessLock takes a negative timeout as wait for ever.
            const auto left = (int) juce::jmax ((juce::int64) 1, (juce::int64) deadline - (juce::int64) juce::Time::getMillisecondCounter());
            entered = acrossProcesses.enter (left);

            if (! entered)
                problem = busy;
        }

        ~WriterLock()
        {
            // Released in the reverse of the order taken. A constructor that gave up halfway may
            // hold the descriptor without having entered, so the two are tested apart.
            if (entered)
                acrossProcesses.exit();

            // Closing the descriptor lets the flock go.
            if (descriptor >= 0)
                ::close (descriptor);
        }

        // True once both locks are held; holding the flock alone does not count.
        bool entered = false;
        juce::String problem; // why it was not entered, as the list's message

    private:
        static constexpr const char* busy = "The favourites file is held by another Tumbrix; nothing was changed. Try again.";

        juce::InterProcessLock acrossProcesses;
        int descriptor = -1;

        JUCE_DECLARE_NON_COPYABLE (WriterLock)
    };

    /** The file's bytes and the stamp of the very file they came from. */
    struct FileRead
    {
        enum class Kind
        {
            missing,
            read,
            failed
        };

        Kind kind = Kind::missing;
        std::string bytes;
        struct stat info
        {
        };
        juce::String problem;
    };

    // A missing file is a result of its own and not a failure, because callers treat it as an
    // empty list. For the other failures, problem is worded to fit inside the callers' messages.
    FileRead readWhole (const juce::File& file)
    {
        FileRead result;
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
        {
            // No file, or no folder for it, is an empty list.
            if (errno != ENOENT && errno != ENOTDIR)
            {
                result.kind = FileRead::Kind::failed;
                result.problem = "it cannot be opened: " + juce::String (std::strerror (errno));
            }

            return result;
        }

        // Failure is assumed from here on; reaching the end of the file in the loop below is the
        // one thing that turns it into read.
        result.kind = FileRead::Kind::failed;

        // Asks the open descriptor and not the path: a writer may rename a new file into place
        // meanwhile, and the stamp must belong to the bytes read here.
        if (::fstat (fd, &result.info) != 0)
        {
            result.problem = "it cannot be looked at: " + juce::String (std::strerror (errno));
        }
        else if (! S_ISREG (result.info.st_mode))
        {
            result.problem = "it is not a file";
        }
        else if (result.info.st_size > Favourites::maxFileBytes)
        {
            result.problem = "it is larger than " + juce::String (Favourites::maxFileBytes / (1024 * 1024)) + " MB";
        }
        else
        {
            // The reported size is a first guess for the buffer, not a promise, so the loop reads
            // on until the end of the file.
            result.bytes.resize ((size_t) result.info.st_size);
            size_t done = 0;

            for (;;)
            {
                // A full buffer must grow before the next read, as a read of zero bytes would
                // return 0 and look like the end. A 300-byte file fills its 300 bytes, grows to
                // 4396, gets 0 from the next read and is cut back to 300.
                if (done == result.bytes.size())
                    result.bytes.resize (done + 4096);

                const auto got = ::read (fd, result.bytes.data() + done, result.bytes.size() - done);

                if (got < 0 && errno == EINTR)
                    continue;

                if (got < 0)
                {
                    result.problem = "it cannot be read: " + juce::String (std::strerror (errno));
                    break;
                }

                if (got == 0)
                {
                    result.bytes.resize (done);
                    result.kind = FileRead::Kind::read;
                    break;
                }

                done += (size_t) got;

                // Tested again because the file can grow after its size was taken.
                if ((std::int64_t) done > Favourites::maxFileBytes)
                {
                    result.problem = "it is larger than " + juce::String (Favourites::maxFileBytes / (1024 * 1024)) + " MB";
                    break;
                }
            }
        }

        ::close (fd);
        return result;
    }

    std::int64_t nanoseconds (const struct timespec& t)
    {
        return (std::int64_t) t.tv_sec * 1000000000 + (std::int64_t) t.tv_nsec;
    }

    void appendJsonString (std::string& out, const juce::String& text)
    {
        out.push_back ('"');

        for (const char* c = text.toRawUTF8(); *c != 0; ++c)
        {
            // With a signed char, the bytes of a non-ASCII letter would be negative and fall into
            // the control branch below.
            const auto byte = (unsigned char) *c;

            if (byte == '"' || byte == '\\')
            {
                out.push_back ('\\');
                out.push_back ((char) byte);
            }
            else if (byte < 0x20)
            {
                // The escape takes six characters and the terminator, which fits in eight.
                char escape[8];
                std::snprintf (escape, sizeof (escape), "\\u%04x", (unsigned) byte);
                out += escape;
            }
            else
            {
                out.push_back ((char) byte);
            }
        }

        out.push_back ('"');
    }
} // namespace

//==============================================================================
bool Favourites::Stamp::operator== (const Stamp& other) const noexcept
{
    // Size and modification time could match for two different files written close together. The
    // inode and change time also tell them apart when a rename has put a new file in place.
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

juce::File Favourites::userFile()
{
    // On macOS this special location is the user's Library folder, which is why Application
    // Support is added by hand.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Quorvel")
        .getChildFile ("Tumbrix.favourites");
}

Favourites::Favourites (juce::File fileToUse)
    : file (std::move (fileToUse))
{
    // Reading at once means that items() and message() already reflect the file when the
    // constructor returns.
    reload();
}

const std::vector<Favourite>& Favourites::items() const noexcept { return list; }

juce::String Favourites::message() const { return lastMessage; }

// Searches the list in memory without looking at the file. The index holds until the next reload
// or change, both of which may replace the list.
int Favourites::indexOf (int roll, float wild, bool twin) const
{
    for (size_t i = 0; i < list.size(); ++i)
        if (sameThrow (list[i], roll, wild, twin))
            return (int) i;

    return -1;
}

int Favourites::indexOfName (const juce::String& name) const
{
    const auto wanted = name.trim();

    // Nameless favourites hold an empty name, so an empty search would otherwise find the first of
    // them.
    if (wanted.isEmpty())
        return -1;

    // Exact matches get a pass of their own, so that one further down wins over an earlier name
    // that differs only in case. A file can hold such a pair, since parse refuses repeated throws
    // but not repeated names.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == wanted)
            return (int) i;

    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name.equalsIgnoreCase (wanted))
            return (int) i;

    return -1;
}

juce::String Favourites::nameProblem (const juce::String& name)
{
    const auto clause = nameClause (name);
    return clause.isEmpty() ? juce::String() : "A favourite's name " + clause + ".";
}

juce::String Favourites::describe (int roll, float wild, bool twin)
{
    // Counts tenths of a percent: a wild of 0.5 gives 500 and reads as 50, while 0.1234 gives 123
    // and reads as 12.3. Wilds that differ by less can therefore read alike though they are
    // separate throws.
    const auto tenths = juce::roundToInt (wild * 1000.0f);
    const auto percent = tenths % 10 == 0 ? juce::String (tenths / 10) : juce::String (tenths / 10.0, 1);
    return "Roll " + juce::String (roll) + ", wild " + percent + " %, twin " + (twin ? "on" : "off");
}

juce::String Favourites::titleOf (const Favourite& favourite)
{
    return favourite.name.isNotEmpty() ? favourite.name : describe (favourite.roll, favourite.wild, favourite.twin);
}

//==============================================================================
Favourites::Contents Favourites::parse (const void* data, size_t size)
{
    // Damaged is assumed from the start, so an early return needs only its problem text. The kind
    // changes in two places: for a newer version, and once the last favourite has passed.
    Contents contents;
    contents.kind = Contents::Kind::damaged;

    JsonValue document;

    if (! parseStrictJson (data, size, document, contents.problem, "the list"))
        return contents;

    if (document.kind != JsonValue::Kind::object)
    {
        contents.problem = "it holds no favourites list";
        return contents;
    }

    bool twice = false;
    const auto* version = document.member ("version", twice);
    const auto* favourites = document.member ("favourites", twice);

    if (twice)
    {
        contents.problem = "it gives its version or its list twice";
        return contents;
    }

    if (version == nullptr)
    {
        contents.problem = "it has no version";
        return contents;
    }

    if (! version->isWholeNumber() || ! version->toNumber (contents.version) || contents.version < 1)
    {
        contents.problem = "its version is not one Tumbrix wrote";
        return contents;
    }

    // Decided before the list is examined, because a later format may shape it differently and
    // must not be called damaged, which would get the file moved aside.
    if (contents.version > formatVersion)
    {
        contents.kind = Contents::Kind::newer;
        return contents;
    }

    if (favourites == nullptr || favourites->kind != JsonValue::Kind::array)
    {
        contents.problem = "it holds no favourites list";
        return contents;
    }

    // Finds repeats with one lookup per favourite instead of comparing each with all those before
    // it.
    std::unordered_set<std::uint64_t> throws;
    throws.reserve (favourites->items.size());
    contents.items.reserve (favourites->items.size());

    for (const auto& item : favourites->items)
    {
        Favourite favourite;
        const auto problem = favouriteProblem (item, favourite);
        // Counts from 1 for the reader: with two favourites accepted, the one being checked is
        // number 3.
        const auto number = juce::String ((juce::int64) contents.items.size() + 1);

        if (problem.isNotEmpty())
        {
            contents.problem = "favourite " + number + " " + problem;
            // One bad favourite rejects the whole list, so that a later save cannot quietly write
            // back a shortened one.
            contents.items.clear();
            return contents;
        }

        if (! throws.insert (throwKey (favourite.roll, favourite.wild, favourite.twin)).second)
        {
            contents.problem = "favourite " + number + " is a throw listed before it";
            contents.items.clear();
            return contents;
        }

        contents.items.push_back (std::move (favourite));
    }

    contents.kind = Contents::Kind::fine;
    return contents;
}

std::string Favourites::serialise (const std::vector<Favourite>& favourites)
{
    std::string out;
    out.reserve (64 + favourites.size() * (72 + (size_t) maxNameLength));
    out += "{\n  \"version\": " + std::to_string (formatVersion) + ",\n  \"favourites\": [";

    for (size_t i = 0; i < favourites.size(); ++i)
    {
        const auto& f = favourites[i];
        char wild[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // float, whatever the locale: 0.1f becomes 0.1. Exact comparison of throws after a reload
        // depends on this.
        const auto written = std::to_chars (wild, wild + sizeof (wild), f.wild + 0.0f);

        // The comma goes before each entry but the first, since JSON allows none after the last.
        out += i == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
        appendJsonString (out, f.name);
        out += ", \"roll\": " + std::to_string (f.roll) + ", \"wild\": ";
        out.append (wild, written.ptr);
        out += f.twin ? ", \"twin\": true}" : ", \"twin\": false}";
    }

    out += favourites.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

//==============================================================================
Favourites::Stamp Favourites::stampFrom (const struct ::stat& info)
{
    Stamp s;
    s.exists = true;
    s.device = (std::uint64_t) info.st_dev;
    s.inode = (std::uint64_t) info.st_ino;
    s.size = (std::int64_t) info.st_size;
    s.modifiedNs = nanoseconds (info.st_mtim);
    s.changedNs = nanoseconds (info.st_ctim);
    return s;
}

Favourites::Stamp Favourites::stampNow() const
{
    struct stat info
    {
    };

    // A failure of stat for whatever reason gives the default stamp, the same one reload records
    // for a missing file.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? stampFrom (info) : Stamp();
}

namespace
{

    // Order counts, and names are compared with their case, so moving an entry or changing a
    // capital is seen as a change.
    bool sameList (const std::vector<Favourite>& a, const std::vector<Favourite>& b)
    {
        if (a.size() != b.size())
            return false;

        for (size_t i = 0; i < a.size(); ++i)
            if (! sameThrow (a[i], b[i].roll, b[i].wild, b[i].twin) || a[i].name != b[i].name)
                return false;

        return true;
    }

    juce::String newerFileMessage (int version)
    {
        return "The favourites file was written by a later Tumbrix (format " + juce::String (version) + "); it is left as it is, and no change is saved into it.";
    }
} // namespace

// To be called with the writer lock held. Returns the message for the user, or nothing when the
// file could not be moved and is still in place.
juce::String Favourites::moveAside (const juce::String& problem)
{
    const auto stampText = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = file.getSiblingFile (file.getFileName() + ".damaged-" + stampText);

    // The time has a resolution of one second, so a second damaged file within it gets -2, the
    // next -3. The search is needed because rename would silently replace an older copy.
    for (int n = 2; aside.exists() && n < 10000; ++n)
        aside = file.getSiblingFile (file.getFileName() + ".damaged-" + stampText + "-" + juce::String (n));

    // Asked once more, since the loop can also end by running out of numbers.
    if (! aside.exists() && ::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
        return "The favourites file could not be read (" + problem + "); it was kept as " + aside.getFileName() + ", and the next change starts a new one.";

    return {};
}

// True means that a change may build on found and write the file: it was read, was missing, or was
// moved aside. False means that the file must stay untouched. The note can be set in either case,
// so it is not a sign of failure.
bool Favourites::readUnderLock (std::vector<Favourite>& found, juce::String& note)
{
    const auto read = readWhole (file);
    found.clear();
    note = {};

    if (read.kind == FileRead::Kind::missing)
        return true;

    // A file that could not be read is handled like a damaged one, with the reading problem in
    // place of the parser's.
    auto contents = read.kind == FileRead::Kind::read ? parse (read.bytes.data(), read.bytes.size()) : Contents { Contents::Kind::damaged, {}, read.problem };

    if (contents.kind == Contents::Kind::fine)
    {
        found = std::move (contents.items);
        return true;
    }

    if (contents.kind == Contents::Kind::newer)
    {
        note = newerFileMessage (contents.version);
        return false;
    }

    note = moveAside (contents.problem);

    if (note.isEmpty())
    {
        note = "The favourites file could not be read (" + contents.problem + ") nor moved aside; it is left as it is, and no change is saved.";
        return false;
    }

    return true;
}

// Returns whether the list or the message differs from before, not whether the file was read.
bool Favourites::reload()
{
    const auto now = stampNow();

    // everRead lets the first call through, as the stamp of a missing file would already equal the
    // default one. Leaving here also keeps the last message, including a refusal.
    if (everRead && now == stamp)
        return false;

    const auto oldList = list;
    const auto oldMessage = lastMessage;
    everRead = true;

    // No lock is needed for this read, because writers replace the file by renaming.
    auto read = readWhole (file);
    auto contents = read.kind == FileRead::Kind::read ? parse (read.bytes.data(), read.bytes.size()) : Contents { Contents::Kind::damaged, {}, read.problem };

    if (read.kind == FileRead::Kind::missing)
    {
        list.clear();
        stamp = {};
        lastMessage = {};
    }
    else if (contents.kind == Contents::Kind::fine)
    {
        list = std::move (contents.items);
        // Taken from the file that was read, not from now: if the file was replaced in between,
        // the next call sees a different stamp and reads again.
        stamp = stampFrom (read.info);
        lastMessage = {};
    }
    else if (contents.kind == Contents::Kind::newer)
    {
        list.clear();
        stamp = stampFrom (read.info);
        lastMessage = newerFileMessage (contents.version);
    }
    else
    {
        // Moved aside only under the lock, so that no writer's fresh file is taken for the damaged one.
        WriterLock lock (file);
        std::vector<Favourite> found;
        juce::String note;

        if (! lock.entered)
        {
            list.clear();
            lastMessage = "The favourites file could not be read (" + contents.problem + ").";
        }
        else
        {
            // Reads again from the start, since another writer may have replaced the file before
            // the lock was gained; a good list is then taken and nothing is moved. The result can
            // be ignored because found is empty when it is false.
            readUnderLock (found, note);
            list = std::move (found);
            lastMessage = note;
        }

        stamp = stampNow();
    }

    return ! sameList (oldList, list) || oldMessage != lastMessage;
}

// Called with the writer lock held. On failure the file keeps its old content and error holds the
// message.
bool Favourites::writeList (const std::vector<Favourite>& toWrite, juce::String& error)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && folder.createDirectory().failed())
    {
        error = "The favourites could not be saved: the folder " + folder.getFullPathName() + " cannot be made.";
        return false;
    }

    static std::atomic<unsigned> written { 0 };
    // The temporary file sits in the same folder, because rename cannot cross file systems.
    // Process id, clock ticks and a counter shared by all instances in this process keep two
    // writers from choosing the same name.
    const auto temporary = folder.getChildFile ("." + file.getFileName() + ".new-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString ((juce::int64) juce::Time::getHighResolutionTicks()) + "-" + juce::String (++written));
    const auto text = serialise (toWrite);
    bool ok = false;

    {
        // The inner scope closes the stream before the rename below.
        juce::FileOutputStream out (temporary);

        if (out.openedOk() && out.write (text.data(), text.size()))
        {
            // The stream buffers its output, so a full disk may show only at the flush; the status
            // is therefore read after it.
            out.flush();
            ok = out.getStatus().wasOk();
        }
    }

    // A rename replaces the file whole: a reader sees the old list or the new one, never a part.
    if (ok && ::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;

    temporary.deleteFile();
    error = "The favourites could not be saved: " + folder.getFullPathName() + " cannot be written.";
    return false;
}

// Runs one edit as a locked read, change and write. apply edits a copy of the disk's list and
// answers write, unchanged or refused; with refused it also gives the reason. Returns false if the
// lock, the reading, the edit or the writing failed.
template <typename Change>
bool Favourites::change (Change&& apply)
{
    auto lock = std::make_unique<WriterLock> (file);

    if (! lock->entered)
    {
        const auto problem = lock->problem;
        // A lock that was not entered may still hold the flock, and reload may take a WriterLock
        // of its own; it would then wait on this one until the timeout. The problem is copied
        // first because it goes with the lock.
        lock.reset();
        reload();
        // Set after reload, which may put its own message there.
        lastMessage = problem;
        return false;
    }

    std::vector<Favourite> onDisk;
    juce::String note;

    if (! readUnderLock (onDisk, note))
    {
        list.clear();
        lastMessage = note;
        stamp = stampNow();
        return false;
    }

    // onDisk stays as read, so that after a refusal or a failed write the list can still show what
    // the file holds.
    auto changed = onDisk;
    juce::String refusal;
    const auto outcome = apply (changed, refusal);

    if (outcome == Outcome::write)
    {
        juce::String error;

        if (! writeList (changed, error))
        {
            list = std::move (onDisk);
            lastMessage = error;
            stamp = stampNow();
            return false;
        }

        list = std::move (changed);
        // Usually empty, but it tells the user when a damaged file was moved aside on the way to
        // this save.
        lastMessage = note;
        // Taken while the lock is still held, so the next reload recognises this write and does
        // not read the file again.
        stamp = stampNow();
        return true;
    }

    // Even with nothing written, the list takes in what other writers have saved.
    list = std::move (onDisk);
    lastMessage = outcome == Outcome::refused ? refusal : note;
    stamp = stampNow();
    // Unchanged counts as success: the file already is as the caller wants it.
    return outcome != Outcome::refused;
}

namespace
{
    juce::String noSuchFavourite (int roll, float wild, bool twin)
    {
        // describe starts with a capital for use on its own; here it stands mid-sentence, as in:
        // There is no favourite roll 7, wild 50 %, twin on.
        return "There is no favourite " + Favourites::describe (roll, wild, twin).replaceSection (0, 1, "r") + ".";
    }

    /** Why this favourite's name cannot be taken: another one has it. */
    juce::String nameTaken (const std::vector<Favourite>& list, const juce::String& name, int except)
    {
        // Any number of favourites may be nameless.
        if (name.isEmpty())
            return {};

        // except is the index of the favourite being renamed, so that it does not clash with
        // itself; -1 matches no index and checks them all.
        for (size_t i = 0; i < list.size(); ++i)
            if ((int) i != except && list[i].name.equalsIgnoreCase (name))
                return "A favourite is already called \"" + list[i].name + "\".";

        return {};
    }

    juce::String throwProblem (int roll, float wild)
    {
        if (roll < minRoll || roll > maxRoll)
            return "A favourite's roll is a whole number from 1 to 9999.";

        // The roll has passed by now, so a failure here can only come from the wild.
        if (! isValidThrow (roll, wild))
            return "A favourite's wild is a number from 0 to 1.";

        return {};
    }
} // namespace

bool Favourites::add (const Favourite& favourite)
{
    // Brought to the same form as favourites read from the file: name trimmed, -0 made 0.
    auto wanted = favourite;
    wanted.name = wanted.name.trim();
    wanted.wild += 0.0f;

    auto problem = throwProblem (wanted.roll, wanted.wild);

    if (problem.isEmpty())
        problem = nameProblem (wanted.name);

    if (problem.isNotEmpty())
    {
        // Brings the list up to date even though the input is refused. It has to come before the
        // message is set, as it may replace it.
        reload();
        lastMessage = problem;
        return false;
    }

    return change ([&] (std::vector<Favourite>& changed, juce::String& refusal)
                   {
                       // Adding a throw that is already there succeeds without a write. It is
                       // checked before the name, so the entry keeps its old name even if the
                       // caller gave another.
                       for (const auto& f : changed)
                           if (sameThrow (f, wanted.roll, wanted.wild, wanted.twin))
                               return Outcome::unchanged;

                       refusal = nameTaken (changed, wanted.name, -1);

                       if (refusal.isNotEmpty())
                           return Outcome::refused;

                       changed.push_back (wanted);
                       return Outcome::write; });
}

bool Favourites::remove (int roll, float wild, bool twin)
{
    return change ([&] (std::vector<Favourite>& changed, juce::String& refusal)
                   {
                       // Looks for the throw itself and not for an index, which could be stale if
                       // another process has changed the file. parse refuses repeated throws, so
                       // the first match is the only one, and returning at once avoids the
                       // iterator that erase has invalidated.
                       for (auto i = changed.begin(); i != changed.end(); ++i)
                       {
                           if (sameThrow (*i, roll, wild, twin))
                           {
                               changed.erase (i);
                               return Outcome::write;
                           }
                       }

                       refusal = noSuchFavourite (roll, wild, twin);
                       return Outcome::refused; });
}

bool Favourites::rename (int roll, float wild, bool twin, const juce::String& newName)
{
    // An empty name passes both this check and nameTaken, so renaming to nothing takes the name
    // away.
    const auto name = newName.trim();
    const auto problem = nameProblem (name);

    if (problem.isNotEmpty())
    {
        reload();
        lastMessage = problem;
        return false;
    }

    return change ([&] (std::vector<Favourite>& changed, juce::String& refusal)
                   {
                       for (size_t i = 0; i < changed.size(); ++i)
                       {
                           if (sameThrow (changed[i], roll, wild, twin))
                           {
                               // Compared with case, so a change of capitals alone is still
                               // written.
                               if (changed[i].name == name)
                                   return Outcome::unchanged;

                               // Passing its own index lets a favourite change the case of its
                               // name without being told that the name is taken.
                               refusal = nameTaken (changed, name, (int) i);

                               if (refusal.isNotEmpty())
                                   return Outcome::refused;

                               changed[i].name = name;
                               return Outcome::write;
                           }
                       }

                       refusal = noSuchFavourite (roll, wild, twin);
                       return Outcome::refused; });
}

} // namespace tumbrix
