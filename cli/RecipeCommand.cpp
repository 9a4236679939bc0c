#include "RecipeCommand.h"

#include "Arguments.h"
#include "Json.h"

#include <iostream>
#include <limits>

namespace tumbrix::cli
{

namespace
{
    constexpr int chainOrder[numBlocks] = { gritBlock, filterBlock, chorusBlock, phaserBlock, flangeBlock, ringModBlock, tapeBlock, pulseBlock, autoPanBlock, stutterBlock, echoBlock, spaceBlock };

    juce::String activeFlagsJson (const Recipe& r)
    {
        juce::StringArray flags;

        for (const bool on : r.active)
            flags.add (on ? "true" : "false");

        return jsonArray (flags);
    }

    juce::String chainJson (const Recipe& r)
    {
        juce::StringArray names;

        for (const int block : chainOrder)
            if (r.active[block])
                names.add (jsonString (blockName (block)));

        return jsonArray (names);
    }

    void addRecipeFields (JsonObject& json, const Recipe& r)
    {
        json.addJson ("active", activeFlagsJson (r))
            .addInteger ("filterType", r.filterType)
            .addNumber ("filterFreq", r.filterFreq)
            .addNumber ("filterRes", r.filterRes)
            .addNumber ("filterSweep", r.filterSweep)
            .addNumber ("filterBeats", r.filterBeats)
            .addNumber ("gritDrive", r.gritDrive)
            .addInteger ("gritCrush", r.gritCrush)
            .addNumber ("chorusRate", r.chorusRate)
            .addNumber ("chorusDepth", r.chorusDepth)
            .addNumber ("chorusMix", r.chorusMix)
            .addInteger ("echoDiv", r.echoDiv)
            .addNumber ("echoFeedback", r.echoFeedback)
            .addNumber ("echoMix", r.echoMix)
            .addBool ("echoPingPong", r.echoPingPong)
            .addNumber ("spaceSize", r.spaceSize)
            .addNumber ("spaceDamp", r.spaceDamp)
            .addNumber ("spaceMix", r.spaceMix)
            .addInteger ("pulseDiv", r.pulseDiv)
            .addNumber ("pulseDepth", r.pulseDepth)
            .addNumber ("pulseShape", r.pulseShape)
            .addNumber ("phaserRate", r.phaserRate)
            .addNumber ("phaserDepth", r.phaserDepth)
            .addNumber ("phaserFreq", r.phaserFreq)
            .addNumber ("phaserFeedback", r.phaserFeedback)
            .addNumber ("phaserMix", r.phaserMix)
            .addNumber ("flangeRate", r.flangeRate)
            .addNumber ("flangeDepth", r.flangeDepth)
            .addNumber ("flangeDelay", r.flangeDelay)
            .addNumber ("flangeFeedback", r.flangeFeedback)
            .addNumber ("flangeMix", r.flangeMix)
            .addNumber ("ringFreq", r.ringFreq)
            .addNumber ("ringMix", r.ringMix)
            .addNumber ("panBeats", r.panBeats)
            .addNumber ("panDepth", r.panDepth)
            .addNumber ("tapeWobble", r.tapeWobble)
            .addNumber ("tapeWarmth", r.tapeWarmth)
            .addNumber ("tapeTone", r.tapeTone)
            .addInteger ("stutterDiv", r.stutterDiv)
            .addInteger ("stutterBeats", r.stutterBeats);
    }
} // namespace

juce::String recipeJson (int rollNumber, float wild, bool twin, bool describe)
{
    const auto r = roll (rollNumber, wild, twin);

    JsonObject json;
    json.addInteger ("roll", rollNumber).addNumber ("wild", wild).addBool ("twin", twin);
    addRecipeFields (json, r);

    if (describe)
        json.addJson ("chain", chainJson (r));

    return json.toMultiLineText();
}

juce::Result runRecipeCommand (const juce::StringArray& words)
{
    ParsedArguments parsed;
    auto result = parseArguments (words, { "--roll", "--wild", "--twin" }, { "--describe" }, parsed);

    if (result.wasOk())
        result = expectPositionals (parsed, {}, "recipe");

    if (result.failed())
        return result;

    // Like tumbrix::roll itself, any roll and any finite wild are accepted, to look beyond the knobs' ranges.
    FlagReader flags (parsed);
    const auto rollNumber = flags.integer ("--roll", std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    const auto wild = flags.singlePrecision ("--wild", std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
    const auto twin = flags.onOff ("--twin");

    if (flags.result().failed())
        return flags.result();

    if (! rollNumber)
        return juce::Result::fail ("recipe: --roll is required");

    std::cout << recipeJson (*rollNumber, wild.value_or (0.5f), twin.value_or (true), flags.has ("--describe"));
    return juce::Result::ok();
}

} // namespace tumbrix::cli
