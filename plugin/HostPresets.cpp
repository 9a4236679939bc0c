/*
 * Turns a list of favourites into presets that LV2 and VST3 hosts can load, and clears away what
 * the previous export left. One processor produces the saved state of each favourite; that state
 * is then wrapped as Turtle text for LV2 and as a binary preset for VST3. Both exports write into
 * a temporary folder first and move the result into place by renaming. A hash list stored with the
 * files ties one export to the next: it tells which files are the export's own and still
 * unchanged, so that others are left alone. The two exports run one after the other, and a problem
 * in the first does not stop the second.
 */
#include "HostPresets.h"

#include "PluginProcessor.h"

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

namespace tumbrix
{

namespace
{
    // The framework's VST3 wrapper: the processor component's class ID is made of these two words and
    // the plug-in's manufacturer and plug-in codes; its own data block ends with this marker.
    constexpr juce::uint32 componentIdFirst = 0xABCDEF01, componentIdSecond = 0x9182FAEB;
    // Used twice by vst3ComponentState, as the type of the property tree and as the plain text
    // that closes the block, so a change here alters both.
    constexpr const char* wrapperDataMarker = "JUCEPrivateData";

    // The framework's LV2 wrapper keeps the whole state, in its own base-64 text, under this key.
    const juce::String lv2StateKey = juce::String (JucePlugin_LV2URI) + ":StateString";

    // The bytes vstPresetFile writes before the component state: 4 for "VST3", 4 for the version,
    // 32 for the class ID and 8 for the offset of the chunk list, 48 in all.
    constexpr int vstPresetHeaderBytes = 48;

    //==============================================================================
    std::uint64_t fnv1a (const void* data, size_t size)
    {
        std::uint64_t hash = 0xcbf29ce484222325ull;

        for (size_t i = 0; i < size; ++i)
        {
            // The byte is read as unsigned, so that one above 0x7f is not sign-extended into the
            // upper bits. Lists already on disk hold these hashes: any change to the calculation
            // makes every earlier export look edited by the user.
            hash ^= static_cast<const unsigned char*> (data)[i];
            // The product wraps at 64 bits, which is well defined for an unsigned type and part of
            // the hash.
            hash *= 0x100000001b3ull;
        }

        return hash;
    }

    // Pads to 16 digits because readExportList skips a line whose hash has any other length: 0x1f
    // becomes "000000000000001f".
    juce::String hashText (const juce::MemoryBlock& bytes)
    {
        return juce::String::toHexString ((juce::int64) fnv1a (bytes.getData(), bytes.getSize())).paddedLeft ('0', 16);
    }

    // Empty for a missing or unreadable file. An empty text equals no listed hash, so a file that
    // cannot be read counts as not the export's own and is neither removed nor replaced.
    juce::String hashOfFile (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        return file.existsAsFile() && file.loadFileAsData (bytes) ? hashText (bytes) : juce::String();
    }

    /** An export list: file name to the hash of what was written. */
    using ExportList = std::map<juce::String, juce::String>;

    // A folder without a list gives an empty map, as if nothing had been exported there. Lines
    // that do not fit are skipped, and of two lines for one name the later one counts.
    ExportList readExportList (const juce::File& folder)
    {
        ExportList list;
        const auto file = folder.getChildFile (exportListName);

        if (! file.existsAsFile())
            return list;

        juce::StringArray lines;
        file.readLines (lines);

        for (const auto& line : lines)
        {
            // Split at the first space only, since the name may hold spaces itself, as in "Kick
            // (2).vstpreset".
            const auto hash = line.upToFirstOccurrenceOf (" ", false, false);
            const auto name = line.fromFirstOccurrenceOf (" ", false, false);

            // Only plain names in this folder: a list cannot point the removal anywhere else.
            if (hash.length() == 16 && name.isNotEmpty() && ! name.containsChar ('/') && name != "." && name != "..")
                list[name] = hash;
        }

        return list;
    }

    bool writeWhole (const juce::File& file, const void* data, size_t size)
    {
        // This stream opens an existing file at its end, so the position is set back to 0 and the
        // old content cut off before writing; otherwise the new bytes would be appended.
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk() || ! out.write (data, size))
            return false;

        // The stream buffers what it is given, so a full disk may show only at the flush. The
        // status is therefore read after it.
        out.flush();
        return out.getStatus().wasOk();
    }

    bool writeExportList (const juce::File& folder, const ExportList& list)
    {
        const auto file = folder.getChildFile (exportListName);

        // An empty list is stored as no file at all, and having none to delete is a success too.
        if (list.empty())
            return ! file.exists() || file.deleteFile();

        juce::String text;

        for (const auto& [name, hash] : list)
            text << hash << " " << name << "\n";

        // Written under a second name and renamed over the old list, so a reader finds either the
        // old list or the new one, not half of one.
        const auto temporary = folder.getChildFile (juce::String (exportListName) + ".new");
        const auto utf8 = text.toStdString();
        return writeWhole (temporary, utf8.data(), utf8.size()) && ::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    }

    /** Removes what an export list names, of it only what is still as written; keeps the rest. */
    ExportList removeExported (const juce::File& folder, const ExportList& list)
    {
        // Collects only files that are still as written but could not be deleted, so that they
        // stay listed and a later export can try again. A missing or edited file drops out; an
        // edited one counts as the user's from then on.
        ExportList kept;

        for (const auto& [name, hash] : list)
        {
            const auto file = folder.getChildFile (name);

            if (file.existsAsFile() && hashOfFile (file) == hash && ! file.deleteFile())
                kept[name] = hash;
        }

        return kept;
    }

    // A sibling normally lies on the same file system, which rename needs. The process ID and the
    // clock ticks keep apart exports that run at the same time, and the leading dot hides the name
    // from ordinary listings.
    juce::File temporarySibling (const juce::File& file, const juce::String& purpose)
    {
        return file.getSiblingFile ("." + file.getFileName() + "." + purpose + "-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString ((juce::int64) juce::Time::getHighResolutionTicks()));
    }

    /** Names each preset file: from the preset's name, unique in any letter case, and never the name
        of a file in the folder that the earlier export did not leave as it wrote it.
    */
    juce::StringArray chooseFileNames (const juce::StringArray& presetNames,
                                       const juce::File& folder,
                                       const ExportList& earlier,
                                       juce::String (*toFileName) (const juce::String&),
                                       bool numberInParentheses,
                                       const juce::String& extension,
                                       const juce::StringArray& reserved)
    {
        // Kept in lower case, so that "Kick" and "kick" do not end up as one file where the file
        // system ignores case.
        std::set<juce::String> taken;

        for (const auto& name : reserved)
            taken.insert (name.toLowerCase());

        // Gains exactly one name per preset in the same order, so callers can use one index for
        // both lists.
        juce::StringArray chosen;

        for (const auto& presetName : presetNames)
        {
            const auto stem = toFileName (presetName);

            // The first try has no number, the next has 2. Presets "Kick" and "kick" become
            // "Kick.vstpreset" and "kick (2).vstpreset", or "Kick.ttl" and "kick-2.ttl" in the
            // other style.
            for (int n = 1;; ++n)
            {
                const auto number = n == 1 ? juce::String() : numberInParentheses ? " (" + juce::String (n) + ")"
                                                                                  : "-" + juce::String (n);
                const auto name = stem + number + extension;
                const auto file = folder.getChildFile (name);
                const auto earlierEntry = earlier.find (name);
                // A file the earlier export wrote and nobody changed does not block its name, so
                // exporting the same favourites again gives the same names instead of counting up.
                // An unlisted or edited file does block it.
                const bool othersFile = file.exists() && (earlierEntry == earlier.end() || hashOfFile (file) != earlierEntry->second);

                if (taken.count (name.toLowerCase()) == 0 && ! othersFile)
                {
                    taken.insert (name.toLowerCase());
                    chosen.add (name);
                    break;
                }
            }
        }

        return chosen;
    }

    //==============================================================================
    juce::String turtleString (const juce::String& text)
    {
        // Backslashes are doubled before quotes are escaped. The other way round, the backslash
        // put before a quote would be doubled as well, and the quote would end the string early.
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    const char* const turtlePrefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

    // The empty reference <> stands for the file itself. The state goes in as the framework's own
    // base-64 variant, which puts the size in front, so a standard encoder cannot take its place;
    // its alphabet has no quote or backslash and needs no escaping.
    juce::String lv2PresetTurtle (const juce::String& presetName, const juce::MemoryBlock& state)
    {
        return juce::String (turtlePrefixes) + "<>\n"
                                               "\ta pset:Preset ;\n"
                                               "\tlv2:appliesTo <" +
               JucePlugin_LV2URI + "> ;\n"
                                   "\trdfs:label " +
               turtleString (presetName) + " ;\n"
                                           "\tstate:state [\n"
                                           "\t\t<" +
               lv2StateKey + "> \"" + state.toBase64Encoding() + "\"\n"
                                                                 "\t] .\n";
    }

    // Both lists must be parallel. File names go between angle brackets unescaped, which holds
    // because lv2FileName leaves only ASCII letters, digits and dashes.
    juce::String lv2Manifest (const juce::StringArray& presetNames, const juce::StringArray& fileNames)
    {
        auto text = "# Tumbrix's favourites, exported as presets; the next export replaces this bundle.\n" + juce::String (turtlePrefixes);

        for (int i = 0; i < presetNames.size(); ++i)
            text << "<" << fileNames[i] << ">\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << JucePlugin_LV2URI << "> ;\n"
                 << "\trdfs:label " << turtleString (presetNames[i]) << " ;\n"
                 << "\trdfs:seeAlso <" << fileNames[i] << "> .\n\n";

        return text;
    }

    /** A state for each favourite from one processor, set as a host would set it. */
    class StateMaker
    {
    public:
        // The same processor serves one favourite after another. All three values are set each
        // time, so nothing of the previous favourite stays behind, and the parameters not set here
        // keep the values the processor started with.
        juce::MemoryBlock stateOf (const Favourite& favourite)
        {
            set ("roll", (float) favourite.roll);
            set ("wild", favourite.wild);
            set ("twin", favourite.twin ? 1.0f : 0.0f);

            juce::MemoryBlock state;
            processor.getStateInformation (state);
            return state;
        }

    private:
        void set (const char* id, float plainValue)
        {
            auto* parameter = processor.apvts.getParameter (id);
            // Hosts set parameters on a scale from 0 to 1, so the plain value is converted first:
            // roll 5000 in the range 1 to 9999 becomes 4999 / 9998 = 0.5.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        TumbrixProcessor processor;
    };

    //==============================================================================
    /** Replaces the bundle with the staged one: one exchange of names, where the file system has it. */
    bool swapInBundle (const juce::File& staged, const juce::File& bundle, juce::File& oldBundle)
    {
        // Tells the caller where the earlier bundle lies after the swap; it stays empty when there
        // was none or the swap failed.
        oldBundle = juce::File();

        if (! bundle.exists())
            return ::rename (staged.getFullPathName().toRawUTF8(), bundle.getFullPathName().toRawUTF8()) == 0;

        // The exchange is a single step, so the bundle's name exists throughout. Afterwards the
        // staged path holds the earlier bundle, which is why it is handed back as the old one.
        if (::renameat2 (AT_FDCWD, staged.getFullPathName().toRawUTF8(), AT_FDCWD, bundle.getFullPathName().toRawUTF8(), RENAME_EXCHANGE) == 0)
        {
            oldBundle = staged;
            return true;
        }

        // Without the exchange the old bundle must move away first, since a folder cannot be
        // renamed over one that has files in it. Between the two renames there is briefly no
        // bundle under its name.
        oldBundle = temporarySibling (bundle, "old");

        if (::rename (bundle.getFullPathName().toRawUTF8(), oldBundle.getFullPathName().toRawUTF8()) != 0)
        {
            oldBundle = juce::File();
            return false;
        }

        if (::rename (staged.getFullPathName().toRawUTF8(), bundle.getFullPathName().toRawUTF8()) == 0)
            return true;

        ::rename (oldBundle.getFullPathName().toRawUTF8(), bundle.getFullPathName().toRawUTF8());
        oldBundle = juce::File();
        return false;
    }

    /** Removes an earlier bundle's own files; a folder with files of someone else's is kept, renamed. */
    void retireBundle (const juce::File& oldBundle, const juce::File& lv2Folder)
    {
        // Reads the list before the next line deletes it. What could not be removed needs no
        // record here, as the count below finds it still in the folder.
        removeExported (oldBundle, readExportList (oldBundle));
        // The list does not name itself, so it has to go separately, and before the count, or the
        // folder would never be found empty.
        oldBundle.getChildFile (exportListName).deleteFile();

        if (oldBundle.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        {
            oldBundle.deleteFile();
            return;
        }

        // Takes the folder out of the way under a name not yet in use, with the user's files still
        // inside. This also frees the bundle's own name when there are no favourites and the live
        // bundle is being retired.
        const auto keptName = lv2Folder.getNonexistentChildFile (juce::String (lv2BundleName) + ".kept-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"), "", false);
        oldBundle.moveFileTo (keptName);
    }

    // Returns an empty text on success, otherwise a clause that exportHostPresets builds into its
    // message. The bundle is replaced whole or not at all, so written is either 0 or the full
    // count.
    juce::String exportLv2 (const juce::StringArray& names, const std::vector<juce::MemoryBlock>& states, const juce::File& lv2Folder, int& written)
    {
        written = 0;
        const auto bundle = lv2Folder.getChildFile (lv2BundleName);

        // The export list doubles as the mark of ownership: a bundle without one is refused before
        // anything is touched.
        if (bundle.exists() && ! bundle.getChildFile (exportListName).existsAsFile())
            return bundle.getFullPathName() + " was not written by Tumbrix's export; it is left as it is";

        if (names.isEmpty())
        {
            if (bundle.exists())
                retireBundle (bundle, lv2Folder);

            return {};
        }

        if (! lv2Folder.isDirectory() && lv2Folder.createDirectory().failed())
            return lv2Folder.getFullPathName() + " cannot be made";

        const auto staged = temporarySibling (bundle, "new");

        if (staged.createDirectory().failed())
            return lv2Folder.getFullPathName() + " cannot be written";

        // The staged folder is new and empty, so names can clash only with each other and with the
        // manifest: a preset called "manifest" becomes "manifest-2.ttl".
        const auto fileNames = chooseFileNames (names, staged, {}, lv2FileName, false, ".ttl", { "manifest.ttl" });
        ExportList list;
        bool ok = true;

        // After one failure nothing more is written, as ok stays false. The hash comes from the
        // text in memory, so a later change to the file on disk will show.
        auto add = [&] (const juce::String& fileName, const juce::String& text)
        {
            const auto utf8 = text.toStdString();
            ok = ok && writeWhole (staged.getChildFile (fileName), utf8.data(), utf8.size());
            list[fileName] = hashText (juce::MemoryBlock (utf8.data(), utf8.size()));
        };

        for (int i = 0; i < names.size(); ++i)
            add (fileNames[i], lv2PresetTurtle (names[i], states[(size_t) i]));

        add ("manifest.ttl", lv2Manifest (names, fileNames));
        // Without this list inside the bundle, the next export would take it for somebody else's
        // and refuse to replace it.
        ok = ok && writeExportList (staged, list);

        juce::File oldBundle;

        if (! ok || ! swapInBundle (staged, bundle, oldBundle))
        {
            staged.deleteRecursively();
            return bundle.getFullPathName() + " cannot be written";
        }

        // Done only after the new bundle is in place, so a failure before that leaves the earlier
        // presets intact.
        if (oldBundle != juce::File())
            retireBundle (oldBundle, lv2Folder);

        written = names.size();
        return {};
    }

    // Works file by file, unlike the LV2 export, because this folder may also hold the user's own
    // presets. Some files can therefore arrive while others fail; written counts those that did,
    // even when a problem is returned.
    juce::String exportVst3 (const juce::StringArray& names, const std::vector<juce::MemoryBlock>& states, const juce::File& vst3Folder, int& written)
    {
        written = 0;
        const auto earlier = readExportList (vst3Folder);

        // With no favourites and no folder there is nothing to write or remove, and the folder is
        // not created just to stay empty.
        if (names.isEmpty() && ! vst3Folder.isDirectory())
            return {};

        if (! vst3Folder.isDirectory() && vst3Folder.createDirectory().failed())
            return vst3Folder.getFullPathName() + " cannot be made";

        // Staged beside the folder, so that a host looking into it never finds half a file.
        const auto staged = temporarySibling (vst3Folder, "new");

        if (staged.createDirectory().failed())
            return vst3Folder.getParentDirectory().getFullPathName() + " cannot be written";

        const auto fileNames = chooseFileNames (names, vst3Folder, earlier, presetFileName, true, ".vstpreset", {});
        ExportList list;
        bool ok = true;

        // Stops at the first failure. Up to here vst3Folder itself has not been changed, so giving
        // up only means deleting the staged files.
        for (int i = 0; i < names.size() && ok; ++i)
        {
            const auto file = vstPresetFile (vst3ComponentState (states[(size_t) i]));
            ok = writeWhole (staged.getChildFile (fileNames[i]), file.getData(), file.getSize());
            list[fileNames[i]] = hashText (file);
        }

        if (! ok)
        {
            staged.deleteRecursively();
            return vst3Folder.getFullPathName() + " cannot be written";
        }

        // The earlier export's files that no new one replaces go; so do those it replaces, by the rename.
        ExportList remaining;

        // If the earlier export wrote A and B and this one has B and C, only A is collected for
        // removal; B is overwritten by the rename and C is new.
        for (const auto& [name, hash] : earlier)
            if (list.count (name) == 0)
                remaining[name] = hash;

        // Starts the new list with the files that could not be deleted; the loop below adds each
        // file that is renamed into place.
        auto stillThere = removeExported (vst3Folder, remaining);

        for (const auto& [name, hash] : list)
        {
            if (::rename (staged.getChildFile (name).getFullPathName().toRawUTF8(), vst3Folder.getChildFile (name).getFullPathName().toRawUTF8()) == 0)
            {
                stillThere[name] = hash;
                ++written;
            }
            else
            {
                ok = false;
            }
        }

        // The list is written first and ok is tested after it, so that it is saved even when a
        // rename failed and the files that did arrive stay known as the export's.
        ok = writeExportList (vst3Folder, stillThere) && ok;
        staged.deleteRecursively();
        return ok ? juce::String() : vst3Folder.getFullPathName() + " cannot be written";
    }
} // namespace

//==============================================================================
juce::File defaultLv2Folder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
}

juce::File defaultVst3Folder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".vst3")
        .getChildFile ("presets")
        .getChildFile (JucePlugin_Manufacturer)
        .getChildFile (JucePlugin_Name);
}

juce::MemoryBlock presetState (const Favourite& favourite)
{
    // Builds a whole processor for this one state; exportHostPresets shares a single StateMaker
    // across its list instead.
    return StateMaker().stateOf (favourite);
}

juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& processorState)
{
    juce::MemoryOutputStream wrapperData;
    wrapperData.writeInt64 (0);
    juce::ValueTree tree (wrapperDataMarker);
    tree.setProperty ("Bypass", juce::var (false), nullptr);
    tree.writeToStream (wrapperData);
    // The size covers the tree alone, without the 8 bytes written before it. With a tree of 40
    // bytes the stream holds 48 at this point, and 40 is written; the size field does not count
    // itself.
    wrapperData.writeInt64 ((juce::int64) wrapperData.getDataSize() - (juce::int64) sizeof (juce::int64));
    // Written without a terminating null, so the marker forms the very last bytes of the state,
    // with the size directly before it.
    wrapperData << wrapperDataMarker;

    juce::MemoryBlock state (processorState);
    state.append (wrapperData.getData(), wrapperData.getDataSize());
    return state;
}

juce::String vst3ComponentClassId()
{
    juce::String id;

    // Four words of 8 digits each give the 32 characters the header needs. The words are unsigned,
    // so widening to 64 bits keeps 0x9182FAEB at 8 digits; a negative int would grow to 16.
    for (const auto word : { componentIdFirst, componentIdSecond, (juce::uint32) JucePlugin_ManufacturerCode, (juce::uint32) JucePlugin_PluginCode })
        id << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase();

    return id;
}

juce::MemoryBlock vstPresetFile (const juce::MemoryBlock& componentState)
{
    juce::MemoryOutputStream out;
    const auto classId = vst3ComponentClassId();
    // The header below takes exactly 32 bytes from this text, whatever its length, so the two have
    // to agree.
    jassert (classId.length() == 32);

    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    // The chunk list follows directly after the state: with 100 bytes of state it starts at 48 +
    // 100 = 148.
    out.writeInt64 ((juce::int64) vstPresetHeaderBytes + (juce::int64) componentState.getSize());
    out.write (componentState.getData(), componentState.getSize());

    out.write ("List", 4);
    // The number of entries that follow. The single entry gives the chunk's name, where it starts
    // and its size.
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (vstPresetHeaderBytes);
    out.writeInt64 ((juce::int64) componentState.getSize());
    return out.getMemoryBlock();
}

juce::String presetFileName (const juce::String& presetName)
{
    juce::String name;

    for (auto p = presetName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Besides the characters reserved in paths, this catches both ranges of control characters
        // and the Unicode line and paragraph separators. Each becomes a dash, so "a/b" turns into
        // "a-b".
        const bool refused = c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029 || juce::String ("/\\:*?\"<>|").containsChar (c);
        name += refused ? juce::juce_wchar ('-') : c;
    }

    name = name.trim();

    // Dashes go as well as dots, because a refused character may have left one at the front:
    // "../Kick" is first "..-Kick" and then "Kick".
    while (name.startsWithChar ('.') || name.startsWithChar (' ') || name.startsWithChar ('-'))
        name = name.substring (1);

    while (name.endsWithChar ('.') || name.endsWithChar (' '))
        name = name.dropLastCharacters (1);

    // A name such as "..." has nothing left by now. Several of these are told apart by the numbers
    // chooseFileNames adds.
    return name.isEmpty() ? juce::String ("Favourite") : name;
}

juce::String lv2FileName (const juce::String& presetName)
{
    juce::String name;

    for (auto p = presetName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // A run of other characters gives one dash, and none at the start. "Roll 1465, wild 50 %,
        // twin on" becomes "Roll-1465-wild-50-twin-on".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += c;
        else if (name.isNotEmpty() && ! name.endsWithChar ('-'))
            name += '-';
    }

    while (name.endsWithChar ('-'))
        name = name.dropLastCharacters (1);

    return name.isEmpty() ? juce::String ("Favourite") : name;
}

PresetExport exportHostPresets (const std::vector<Favourite>& favourites, const juce::File& lv2Folder, const juce::File& vst3Folder)
{
    juce::StringArray names;
    std::vector<juce::MemoryBlock> states;
    StateMaker maker;

    // Fills names and states in step, since both exports pair them by index.
    for (const auto& favourite : favourites)
    {
        names.add (Favourites::titleOf (favourite));
        states.push_back (maker.stateOf (favourite));
    }

    PresetExport result;
    const auto lv2Problem = exportLv2 (names, states, lv2Folder, result.lv2);
    const auto vst3Problem = exportVst3 (names, states, vst3Folder, result.vst3);
    // When both problems are empty, each count equals the number of favourites, so the success
    // message can give the LV2 count for both.
    result.ok = lv2Problem.isEmpty() && vst3Problem.isEmpty();

    if (! result.ok)
    {
        juce::StringArray problems { lv2Problem, vst3Problem };
        problems.removeEmptyStrings();
        result.message = "The presets could not all be exported: " + problems.joinIntoString ("; ") + ".";
    }
    else if (favourites.empty())
        result.message = "No favourites to export: the earlier export's presets were removed.";
    else
        result.message = "Exported " + juce::String (result.lv2) + (result.lv2 == 1 ? " favourite" : " favourites") + " as LV2 presets into " + lv2Folder.getChildFile (lv2BundleName).getFullPathName() + " and as VST3 presets into " + vst3Folder.getFullPathName() + ".";

    return result;
}

} // namespace tumbrix
