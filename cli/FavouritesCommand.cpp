/*
 * Carries out the favourites actions on the command line and lets other commands look a favourite
 * up by name. runFavouritesCommand picks a handler by the first word; each handler parses its
 * arguments, opens its own Favourites store, and prints to stdout or returns a one-line failure. A
 * favourite is identified by its roll, wild and twin together, its name being only a label, so
 * remove and rename first resolve what the user typed to that triple through chooseFavourite.
 * Messages from the store are reworded as clauses so that they fit behind a command's prefix.
 */
#include "FavouritesCommand.h"

#include "HostPresets.h"
#include "Json.h"

#include <charconv>
#include <iostream>

namespace tumbrix::cli
{

namespace
{
    /** The store's sentence as the tool's messages read: lower case first, no full stop. */
    juce::String asClause (const juce::String& sentence)
    {
        // Only one full stop is dropped and only the first letter changes: "The file is locked."
        // becomes "the file is locked". Empty text stays empty.
        auto clause = sentence.trim();

        if (clause.endsWithChar ('.'))
            clause = clause.dropLastCharacters (1);

        return clause.substring (0, 1).toLowerCase() + clause.substring (1);
    }

    juce::Result failure (const juce::String& command, const juce::String& sentence)
    {
        return juce::Result::fail (command + ": " + asClause (sentence));
    }

    /** The fewest digits that read back as the same single-precision value, as the file holds it. */
    juce::String shortestNumber (float value)
    {
        char text[32];
        // Adding 0.0f turns a negative zero into plain zero, so "-0" is never printed. to_chars
        // writes no terminating null, hence the explicit length on the next line.
        const auto written = std::to_chars (text, text + sizeof (text), value + 0.0f);
        return juce::String (text, (size_t) (written.ptr - text));
    }

    juce::String throwText (const Favourite& f)
    {
        return "roll " + juce::String (f.roll) + ", wild " + shortestNumber (f.wild) + ", twin " + (f.twin ? "on" : "off");
    }

    // Goes to stderr so that the output of list, --json above all, holds nothing but the
    // favourites.
    void noteMessage (const Favourites& favourites)
    {
        if (favourites.message().isNotEmpty())
            std::cerr << "tumbrix-cli: note: " << asClause (favourites.message()) << std::endl;
    }

    // A stored name wins over a listed title. Only unnamed favourites are compared by title, so a
    // named one cannot be reached through the words for its roll. Gives -1 when neither matches.
    int indexOfTitle (const Favourites& favourites, const juce::String& name)
    {
        const auto byName = favourites.indexOfName (name);

        if (byName >= 0)
            return byName;

        const auto& items = favourites.items();

        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].name.isEmpty() && Favourites::titleOf (items[i]).equalsIgnoreCase (name.trim()))
                return (int) i;

        return -1;
    }

    juce::Result listFavourites (const juce::StringArray& words)
    {
        ParsedArguments parsed;
        auto result = parseArguments (words, {}, { "--json" }, parsed);

        if (result.wasOk())
            result = expectPositionals (parsed, {}, "favourites list");

        if (result.failed())
            return result;

        Favourites favourites;
        noteMessage (favourites);
        const auto& items = favourites.items();

        // The closing text depends on whether items were written: an empty list comes out as [] on
        // one line, otherwise the bracket stands on its own line.
        if (FlagReader (parsed).has ("--json"))
        {
            juce::String text ("[");

            for (size_t i = 0; i < items.size(); ++i)
                text << (i == 0 ? "\n  " : ",\n  ")
                     << JsonObject()
                            .addString ("name", items[i].name)
                            .addInteger ("roll", items[i].roll)
                            .addNumber ("wild", items[i].wild)
                            .addBool ("twin", items[i].twin)
                            .toSingleLineText();

            std::cout << text << (items.empty() ? "]\n" : "\n]\n");
            return juce::Result::ok();
        }

        for (const auto& f : items)
            std::cout << throwText (f) << (f.name.isEmpty() ? "" : "  ") << f.name << "\n";

        std::cout << items.size() << (items.size() == 1 ? " favourite" : " favourites") << "\n";
        return juce::Result::ok();
    }

    /** The throw that --roll, --wild and --twin give: wild and twin at the parameters' defaults when left out. */
    std::optional<Favourite> throwFromFlags (FlagReader& flags)
    {
        // All three flags are read before the test for --roll, so a bad --wild is noticed even
        // when --roll is absent. No value can therefore mean either a missing or an unreadable
        // roll, and callers look at flags.result() first to tell them apart.
        const auto roll = flags.integer ("--roll", 1, 9999);
        const auto wild = flags.singlePrecision ("--wild", 0.0f, 1.0f);
        const auto twin = flags.onOff ("--twin");

        if (! roll)
            return std::nullopt;

        return Favourite { {}, *roll, wild.value_or (TumbrixProcessor::defaultWild), twin.value_or (TumbrixProcessor::defaultTwin) };
    }

    // Shared by add, remove and rename, so that all three identify a favourite by the same flags.
    const juce::StringArray throwFlags { "--roll", "--wild", "--twin" };

    juce::Result addFavourite (const juce::StringArray& words)
    {
        auto valueFlags = throwFlags;
        valueFlags.add ("--name");
        ParsedArguments parsed;
        auto result = parseArguments (words, valueFlags, {}, parsed);

        if (result.wasOk())
            result = expectPositionals (parsed, {}, "favourites add");

        if (result.failed())
            return result;

        FlagReader flags (parsed);
        auto favourite = throwFromFlags (flags);

        if (flags.result().failed())
            return flags.result();

        if (! favourite)
            return juce::Result::fail ("favourites add: --roll is required");

        // A missing --name and one of blanks alone both give an unnamed favourite.
        favourite->name = flags.text ("--name").value_or ("").trim();
        Favourites favourites;
        // Has to be asked before add, since afterwards the triple would be found in either case
        // and "added" could not be told from "already a favourite".
        const bool wasThere = favourites.indexOf (favourite->roll, favourite->wild, favourite->twin) >= 0;

        if (! favourites.add (*favourite))
            return failure ("favourites add", favourites.message());

        noteMessage (favourites);
        // Looked up again so that the line shows the entry as the store holds it, whose name may
        // differ from the one given here when the favourite was already there.
        const auto& stored = favourites.items()[(size_t) favourites.indexOf (favourite->roll, favourite->wild, favourite->twin)];
        std::cout << (wasThere ? "already a favourite: " : "added: ") << throwText (stored) << (stored.name.isEmpty() ? "" : "  ") << stored.name << "\n";
        return juce::Result::ok();
    }

    /** Which favourite a remove or rename means: NAME as the first positional, or --roll, --wild and --twin. */
    juce::Result chooseFavourite (const juce::String& command,
                                  const ParsedArguments& parsed,
                                  const juce::StringArray& positionalsAfter,
                                  Favourites& favourites,
                                  Favourite& chosen)
    {
        noteMessage (favourites);
        FlagReader flags (parsed);
        const auto byThrow = throwFromFlags (flags);

        if (flags.result().failed())
            return flags.result();

        // Without --roll these two flags would be silently ignored in favour of NAME, so the mix
        // is refused.
        if (! byThrow && (parsed.values.count ("--wild") != 0 || parsed.values.count ("--twin") != 0))
            return juce::Result::fail (command + ": --wild and --twin need --roll");

        // The words expected depend on how the favourite is chosen. For rename they are NAME
        // NEW_NAME by name, but NEW_NAME alone with --roll 42; for remove they are NAME, or none.
        auto names = positionalsAfter;

        if (! byThrow)
            names.insert (0, "NAME");

        if (const auto count = expectPositionals (parsed, names, command); count.failed())
            return count;

        if (byThrow)
        {
            // Flags left out count as their defaults, so --roll 42 alone finds only the favourite
            // of roll 42 at default wild and twin, not others of the same roll.
            const auto index = favourites.indexOf (byThrow->roll, byThrow->wild, byThrow->twin);

            if (index < 0)
                return juce::Result::fail (command + ": there is no favourite " + throwText (*byThrow));

            chosen = favourites.items()[(size_t) index];
            return juce::Result::ok();
        }

        // NAME is the first positional here, and the count has been checked above.
        const auto index = indexOfTitle (favourites, parsed.positionals[0]);

        if (index < 0)
            return juce::Result::fail (command + ": no favourite is called \"" + parsed.positionals[0] + "\" (favourites list shows them)");

        // Copied out of the store's list, so the caller can still print it after the entry has
        // been removed or renamed.
        chosen = favourites.items()[(size_t) index];
        return juce::Result::ok();
    }

    juce::Result removeFavourite (const juce::StringArray& words)
    {
        ParsedArguments parsed;
        auto result = parseArguments (words, throwFlags, {}, parsed);
        Favourites favourites;
        Favourite chosen;

        if (result.wasOk())
            result = chooseFavourite ("favourites remove", parsed, {}, favourites, chosen);

        if (result.failed())
            return result;

        // The store is told the stored triple rather than the typed words, so a favourite chosen
        // by name and one chosen by flags take the same path.
        if (! favourites.remove (chosen.roll, chosen.wild, chosen.twin))
            return failure ("favourites remove", favourites.message());

        std::cout << "removed: " << throwText (chosen) << (chosen.name.isEmpty() ? "" : "  ") << chosen.name << "\n";
        return juce::Result::ok();
    }

    juce::Result renameFavourite (const juce::StringArray& words)
    {
        ParsedArguments parsed;
        auto result = parseArguments (words, throwFlags, {}, parsed);
        Favourites favourites;
        Favourite chosen;

        if (result.wasOk())
            result = chooseFavourite ("favourites rename", parsed, { "NEW_NAME" }, favourites, chosen);

        if (result.failed())
            return result;

        // The new name is last in both forms: the second positional after NAME, the only one with
        // --roll. Blanks alone clear the name, which is reported as "(no name)".
        const auto newName = parsed.positionals[parsed.positionals.size() - 1].trim();

        if (! favourites.rename (chosen.roll, chosen.wild, chosen.twin, newName))
            return failure ("favourites rename", favourites.message());

        std::cout << "renamed: " << throwText (chosen) << "  " << (newName.isEmpty() ? "(no name)" : newName) << "\n";
        return juce::Result::ok();
    }

    juce::Result exportFavourites (const juce::StringArray& words)
    {
        ParsedArguments parsed;
        auto result = parseArguments (words, {}, {}, parsed);

        if (result.wasOk())
            result = expectPositionals (parsed, {}, "favourites export");

        if (result.failed())
            return result;

        Favourites favourites;
        noteMessage (favourites);
        // Presets are made from all the favourites in the store; the exporter's message serves as
        // the success line or, reworded, as the failure.
        const auto exported = exportHostPresets (favourites.items());

        if (! exported.ok)
            return failure ("favourites export", exported.message);

        std::cout << exported.message << "\n";
        return juce::Result::ok();
    }
} // namespace

// On failure the output favourite is left untouched.
juce::Result findFavourite (const juce::String& flag, const juce::String& name, Favourite& found)
{
    Favourites favourites;
    const auto index = indexOfTitle (favourites, name);

    if (index >= 0)
    {
        found = favourites.items()[(size_t) index];
        return juce::Result::ok();
    }

    // When the store has something to say, its message is the likelier reason for the name not
    // being found, so it is given instead of the plain "no favourite".
    if (favourites.message().isNotEmpty())
        return juce::Result::fail (flag + " \"" + name + "\": " + asClause (favourites.message()));

    return juce::Result::fail (flag + ": no favourite is called \"" + name + "\" (tumbrix-cli favourites list shows them)");
}

// Each setting is filled in separately: a favourite of roll 42 at wild 0.5 with a given wild of
// 0.8 yields roll 42 at 0.8. The flags are taken by value, so the caller's own stay as they were.
ParameterFlags withFavourite (ParameterFlags flags, const Favourite& favourite)
{
    if (! flags.roll)
        flags.roll = favourite.roll;

    if (! flags.wild)
        flags.wild = favourite.wild;

    if (! flags.twin)
        flags.twin = favourite.twin;

    return flags;
}

juce::Result runFavouritesCommand (const juce::StringArray& words)
{
    // Indexing past the end of a StringArray gives an empty string, so a call without words
    // arrives at the "missing action" failure below.
    const auto action = words[0];
    const auto rest = withoutFirst (words);

    if (action == "list")
        return listFavourites (rest);

    if (action == "add")
        return addFavourite (rest);

    if (action == "remove")
        return removeFavourite (rest);

    if (action == "rename")
        return renameFavourite (rest);

    if (action == "export")
        return exportFavourites (rest);

    const auto actions = juce::String ("(list, add, remove, rename or export)");

    if (action.isEmpty())
        return juce::Result::fail ("favourites: missing action " + actions);

    return juce::Result::fail ("favourites: unknown action \"" + action + "\" " + actions);
}

} // namespace tumbrix::cli
