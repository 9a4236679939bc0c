/*
 * Keeps the list of rendered files in a folder as JSON, which can be read back, and as CSV, which
 * is only written. A run reads the earlier rows with readIndex, combines them with its own through
 * mergeIndex and stores the outcome with writeIndex. Reading is strict: one row that does not have
 * the expected shape refuses the whole index. The row's file name is the key that ties an earlier
 * row to a new one. rowFrom and jsonOf mirror each other, so a field added to one needs its
 * counterpart in the other.
 */
#include "AuditionIndex.h"

#include "Json.h"
#include "ReplacingFile.h"

namespace tumbrix::cli
{

namespace
{
    constexpr const char* jsonName = "index.json";
    constexpr const char* csvName = "index.csv";

    // Inner quotes are doubled and the whole field is wrapped, so a"b,c becomes "a""b,c". Spaces
    // also cause quoting, which is why a chain joined with " > " comes out quoted.
    juce::String csvField (const juce::String& text)
    {
        return text.containsAnyOf (",\"\n ") ? "\"" + text.replace ("\"", "\"\"") + "\"" : text;
    }

    // JSON text without a fraction parses to an integer var, so a gain written as 0 has to count
    // as a number just as 0.5 does.
    bool isNumber (const juce::var& value) { return value.isDouble() || value.isInt() || value.isInt64(); }

    /** A row as an earlier run wrote it, or nothing when it is not one. */
    std::optional<IndexRow> rowFrom (const juce::var& item)
    {
        const auto* object = item.getDynamicObject();

        // A property that is absent reads as a void var and fails these type tests, so missing and
        // mistyped fields are refused alike.
        if (object == nullptr || ! item["roll"].isInt() || ! item["file"].isString() || ! item["chain"].isArray() || item["blockLevels"].getDynamicObject() == nullptr)
            return std::nullopt;

        IndexRow row;
        row.roll = (int) item["roll"];
        row.file = item["file"].toString();

        // Only names in the folder itself, as audition writes them.
        if (row.file.isEmpty() || row.file.containsAnyOf ("/\\") || row.file == "." || row.file == "..")
            return std::nullopt;

        for (const auto& name : *item["chain"].getArray())
            row.chain.add (name.toString());

        // Tested before the casts below, because casting a void var would quietly give 0 instead
        // of refusing the row.
        for (const auto* key : { "peak", "rms", "gainDb" })
            if (! isNumber (item[key]))
                return std::nullopt;

        row.peak = (float) (double) item["peak"];
        row.rms = (double) item["rms"];
        row.gainDb = (double) item["gainDb"];

        // Levels are not type-checked: a block the stored object does not name reads as 0, and the
        // row is still accepted.
        for (int block = 0; block < numBlocks; ++block)
            row.blockLevels[(size_t) block] = (float) (double) item["blockLevels"][blockName (block)];

        // All six or none: if one is null, absent or of another type, the row keeps no settings
        // but stays valid.
        if (isNumber (item["wild"]) && isNumber (item["mix"]) && isNumber (item["out"]) && item["twin"].isBool() && item["match"].isBool() && isNumber (item["bpm"]))
            row.settings = AuditionSettings { (float) (double) item["wild"], (float) (double) item["mix"], (float) (double) item["out"], (bool) item["twin"], (bool) item["match"], (double) item["bpm"] };

        return row;
    }

    juce::String jsonOf (const IndexRow& row)
    {
        juce::StringArray chain;

        for (const auto& name : row.chain)
            chain.add (jsonString (name));

        JsonObject levels;

        for (int block = 0; block < numBlocks; ++block)
            levels.addNumber (blockName (block), row.blockLevels[(size_t) block]);

        JsonObject object;
        object.addInteger ("roll", row.roll).addString ("file", row.file);

        // Unknown settings are written as nulls, which rowFrom turns back into a row without
        // settings, so such a row survives being read and rewritten.
        if (const auto& s = row.settings)
            object.addNumber ("wild", s->wild).addNumber ("mix", s->mix).addNumber ("out", s->out).addBool ("twin", s->twin).addBool ("match", s->match).addNumber ("bpm", s->bpm);
        else
            for (const auto* key : { "wild", "mix", "out", "twin", "match", "bpm" })
                object.addJson (key, "null");

        return object.addJson ("chain", jsonArray (chain))
            .addNumber ("peak", row.peak)
            .addNumber ("rms", row.rms)
            .addNumber ("gainDb", row.gainDb)
            .addJson ("blockLevels", levels.toSingleLineText())
            .toSingleLineText();
    }

    // The order of fields here must match the header that writeIndex builds. A row without
    // settings gets six empty fields, so that its chain and levels stay under their own columns.
    juce::String csvOf (const IndexRow& row)
    {
        juce::StringArray fields { juce::String (row.roll), csvField (row.file) };

        if (const auto& s = row.settings)
            fields.addArray ({ jsonNumber (s->wild), jsonNumber (s->mix), jsonNumber (s->out), s->twin ? "true" : "false", s->match ? "true" : "false", jsonNumber (s->bpm) });
        else
            for (int i = 0; i < 6; ++i)
                fields.add ({});

        fields.addArray ({ csvField (row.chain.joinIntoString (" > ")), jsonNumber (row.peak), jsonNumber (row.rms), jsonNumber (row.gainDb) });

        for (const float level : row.blockLevels)
            fields.add (jsonNumber (level));

        return fields.joinIntoString (",");
    }
} // namespace

// Rows are appended to what the vector already holds. On failure the rows before the bad one have
// been added, so use them only when the result is ok.
juce::Result readIndex (const juce::File& folder, std::vector<IndexRow>& rows)
{
    const auto file = folder.getChildFile (jsonName);

    if (! file.exists())
        return juce::Result::ok();

    const auto unreadable = juce::Result::fail ("audition: " + file.getFullPathName() + " is not an index that audition wrote; move it away to start a new one");
    juce::var parsed;

    // A directory with the index's name passes the exists test above and is refused here.
    if (! file.existsAsFile() || juce::JSON::parse (file.loadFileAsString(), parsed).failed() || ! parsed.isArray())
        return unreadable;

    for (const auto& item : *parsed.getArray())
    {
        const auto row = rowFrom (item);

        if (! row)
            return unreadable;

        rows.push_back (*row);
    }

    return juce::Result::ok();
}

// With earlier rows a, b, c, new rows c, d and b's file deleted, the result is a, the new c, then
// d. The new rows themselves are not checked against the folder.
std::vector<IndexRow> mergeIndex (const std::vector<IndexRow>& earlier, const std::vector<IndexRow>& written, const juce::File& folder)
{
    std::vector<IndexRow> merged;
    std::vector<bool> placed (written.size(), false);

    const auto writtenIndexOf = [&written] (const juce::String& file)
    {
        for (size_t i = 0; i < written.size(); ++i)
            if (written[i].file == file)
                return (int) i;

        return -1;
    };

    for (const auto& row : earlier)
    {
        if (const int i = writtenIndexOf (row.file); i >= 0)
        {
            // An earlier index may list one file twice; the new row is then placed only at the
            // first of them.
            if (! placed[(size_t) i])
                merged.push_back (written[(size_t) i]);

            placed[(size_t) i] = true;
        }
        else if (folder.getChildFile (row.file).existsAsFile())
        {
            merged.push_back (row);
        }
    }

    for (size_t i = 0; i < written.size(); ++i)
        if (! placed[i])
            merged.push_back (written[i]);

    return merged;
}

juce::Result writeIndex (const juce::File& folder, const std::vector<IndexRow>& rows)
{
    // These names follow the order of fields in csvOf; the block columns come after them by block
    // number, as blockLevels is indexed.
    juce::StringArray header { "roll", "file", "wild", "mix", "out", "twin", "match", "bpm", "chain", "peak", "rms", "gainDb" };

    for (int block = 0; block < numBlocks; ++block)
        header.add (csvField (blockName (block)));

    juce::StringArray jsonRows, csvRows { header.joinIntoString (",") };

    for (const auto& row : rows)
    {
        jsonRows.add (jsonOf (row));
        csvRows.add (csvOf (row));
    }

    const auto json = (jsonRows.isEmpty() ? juce::String ("[]") : "[\n" + jsonRows.joinIntoString (",\n") + "\n]") + "\n";
    const auto csv = csvRows.joinIntoString ("\n") + "\n";

    // The JSON goes first because it is the one readIndex uses; the CSV is replaced only once that
    // has succeeded.
    auto result = replaceFileWith (folder.getChildFile (jsonName), json.toRawUTF8(), json.getNumBytesAsUTF8());

    if (result.wasOk())
        result = replaceFileWith (folder.getChildFile (csvName), csv.toRawUTF8(), csv.getNumBytesAsUTF8());

    return result;
}

} // namespace tumbrix::cli
