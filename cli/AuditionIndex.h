#pragma once

#include "Parameters.h"

#include <array>
#include <optional>
#include <vector>

namespace tumbrix::cli
{

/** What a file was made with, besides its roll. */
struct AuditionSettings
{
    float wild = 0.5f;
    float mix = 1.0f;
    float out = 0.0f; // dB
    bool twin = true;
    bool match = false;
    double bpm = 120.0;
};

/** One file audition wrote, as index.json and index.csv list it. */
struct IndexRow
{
    int roll = 0;
    juce::String file; // a name in the folder
    std::optional<AuditionSettings> settings; // unknown for a row that an index without them listed
    juce::StringArray chain; // the blocks that are on, in chain order
    float peak = 0.0f;
    double rms = 0.0;
    double gainDb = 0.0;
    std::array<float, numBlocks> blockLevels {};
};

/** The rows of the folder's index.json as an earlier run wrote it; no index is no rows. An index
    that is not one audition wrote fails, so that nothing is rendered over files it cannot account for.
*/
juce::Result readIndex (const juce::File& folder, std::vector<IndexRow>& rows);

/** The earlier rows in their order, each replaced by this run's row for the same file, then this
    run's other rows in theirs; rows whose file is gone from the folder are left out.
*/
std::vector<IndexRow> mergeIndex (const std::vector<IndexRow>& earlier, const std::vector<IndexRow>& written, const juce::File& folder);

/** Replaces the folder's index.json and index.csv with the rows. */
juce::Result writeIndex (const juce::File& folder, const std::vector<IndexRow>& rows);

} // namespace tumbrix::cli
