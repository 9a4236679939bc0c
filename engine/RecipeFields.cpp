/*
 * Describes the recipe's settings as data, pairing each name with its block and a typed pointer to
 * the member that holds it. The small makers set the kind and the matching pointer together,
 * recipeFields() collects the entries in one shared table, and findRecipeField() searches it by
 * name. fieldValue() then uses the kind to choose which pointer to follow into a given recipe. A
 * new setting needs an entry in the table and a higher numRecipeFields.
 */
#include "RecipeFields.h"

#include <cstring>

namespace tumbrix
{

namespace
{
    constexpr RecipeField integerField (const char* name, int block, int Recipe::*member)
    {
        // Kind and pointer are set in one place so they cannot disagree. The other two stay null,
        // and following a null member pointer would be undefined behaviour, so readers must check
        // the kind first.
        return { name, block, RecipeField::Kind::integer, member, nullptr, nullptr };
    }

    constexpr RecipeField numberField (const char* name, int block, float Recipe::*member)
    {
        return { name, block, RecipeField::Kind::number, nullptr, member, nullptr };
    }

    constexpr RecipeField yesNoField (const char* name, int block, bool Recipe::*member)
    {
        return { name, block, RecipeField::Kind::yesNo, nullptr, nullptr, member };
    }

    // Every setting takes four bytes (the one bool is padded to four): a field added to the recipe
    // without an entry below changes the size and stops the build here.
    static_assert (sizeof (Recipe) == sizeof (Recipe::active) + numRecipeFields * sizeof (float),
                   "every recipe setting needs an entry in recipeFields()");
} // namespace

const std::array<RecipeField, numRecipeFields>& recipeFields()
{
    // Built on the first call and kept until the program ends, so pointers to its entries stay
    // valid. The size check above counts bytes, not entries: raising numRecipeFields without
    // adding a line here would compile and leave a last entry with a null name.
    static const std::array<RecipeField, numRecipeFields> fields { {
        integerField ("filterType", filterBlock, &Recipe::filterType),
        numberField ("filterFreq", filterBlock, &Recipe::filterFreq),
        numberField ("filterRes", filterBlock, &Recipe::filterRes),
        numberField ("filterSweep", filterBlock, &Recipe::filterSweep),
        numberField ("filterBeats", filterBlock, &Recipe::filterBeats),
        numberField ("gritDrive", gritBlock, &Recipe::gritDrive),
        integerField ("gritCrush", gritBlock, &Recipe::gritCrush),
        numberField ("chorusRate", chorusBlock, &Recipe::chorusRate),
        numberField ("chorusDepth", chorusBlock, &Recipe::chorusDepth),
        numberField ("chorusMix", chorusBlock, &Recipe::chorusMix),
        integerField ("echoDiv", echoBlock, &Recipe::echoDiv),
        numberField ("echoFeedback", echoBlock, &Recipe::echoFeedback),
        numberField ("echoMix", echoBlock, &Recipe::echoMix),
        yesNoField ("echoPingPong", echoBlock, &Recipe::echoPingPong),
        numberField ("spaceSize", spaceBlock, &Recipe::spaceSize),
        numberField ("spaceDamp", spaceBlock, &Recipe::spaceDamp),
        numberField ("spaceMix", spaceBlock, &Recipe::spaceMix),
        integerField ("pulseDiv", pulseBlock, &Recipe::pulseDiv),
        numberField ("pulseDepth", pulseBlock, &Recipe::pulseDepth),
        numberField ("pulseShape", pulseBlock, &Recipe::pulseShape),
        numberField ("phaserRate", phaserBlock, &Recipe::phaserRate),
        numberField ("phaserDepth", phaserBlock, &Recipe::phaserDepth),
        numberField ("phaserFreq", phaserBlock, &Recipe::phaserFreq),
        numberField ("phaserFeedback", phaserBlock, &Recipe::phaserFeedback),
        numberField ("phaserMix", phaserBlock, &Recipe::phaserMix),
        numberField ("flangeRate", flangeBlock, &Recipe::flangeRate),
        numberField ("flangeDepth", flangeBlock, &Recipe::flangeDepth),
        numberField ("flangeDelay", flangeBlock, &Recipe::flangeDelay),
        numberField ("flangeFeedback", flangeBlock, &Recipe::flangeFeedback),
        numberField ("flangeMix", flangeBlock, &Recipe::flangeMix),
        numberField ("ringFreq", ringModBlock, &Recipe::ringFreq),
        numberField ("ringMix", ringModBlock, &Recipe::ringMix),
        numberField ("panBeats", autoPanBlock, &Recipe::panBeats),
        numberField ("panDepth", autoPanBlock, &Recipe::panDepth),
        numberField ("tapeWobble", tapeBlock, &Recipe::tapeWobble),
        numberField ("tapeWarmth", tapeBlock, &Recipe::tapeWarmth),
        numberField ("tapeTone", tapeBlock, &Recipe::tapeTone),
        integerField ("stutterDiv", stutterBlock, &Recipe::stutterDiv),
        integerField ("stutterBeats", stutterBlock, &Recipe::stutterBeats),
    } };
    return fields;
}

const RecipeField* findRecipeField (const char* name)
{
    // An exact match that respects letter case, so "echomix" does not find "echoMix". The name
    // must not be null. The result points into the shared table and is not the caller's to free.
    for (const auto& field : recipeFields())
        if (std::strcmp (field.name, name) == 0)
            return &field;

    return nullptr;
}

double fieldValue (const Recipe& recipe, const RecipeField& field)
{
    switch (field.kind)
    {
        case RecipeField::Kind::integer:
            return recipe.*field.integer;
        case RecipeField::Kind::number:
            // Widening keeps the float's exact value, so a stored 0.3f reads as about 0.300000012
            // and does not equal the double 0.3.
            return recipe.*field.number;
        case RecipeField::Kind::yesNo:
            return recipe.*field.yesNo ? 1.0 : 0.0;
    }

    // Reached only if the kind holds a value outside the enumeration, since the cases above cover
    // all three.
    return 0.0;
}

} // namespace tumbrix
