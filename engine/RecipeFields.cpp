/*
 * Describes the recipe's settings as a table of names and member pointers, so that code can walk
 * or look them up without naming each member. A caller takes an entry from the table, by iterating
 * or by name, and hands it with a recipe to fieldValue(), which reads the member through the
 * pointer that matches the entry's kind. The table holds no values itself, so one entry serves any
 * recipe.
 */
#include "RecipeFields.h"

#include <cstring>

namespace tumbrix
{

namespace
{
    // The typed parameter ties kind and pointer together: passing a float member here does not
    // compile. The initialisers follow the declaration order of RecipeField, with the two pointers
    // of the other kinds left null.
    constexpr RecipeField integerField (const char* name, int Recipe::*member)
    {
        return { name, RecipeField::Kind::integer, member, nullptr, nullptr };
    }

    constexpr RecipeField numberField (const char* name, float Recipe::*member)
    {
        return { name, RecipeField::Kind::number, nullptr, member, nullptr };
    }

    constexpr RecipeField yesNoField (const char* name, bool Recipe::*member)
    {
        return { name, RecipeField::Kind::yesNo, nullptr, nullptr, member };
    }

    // Every setting takes four bytes (the one bool is padded to four): a field added to the recipe
    // without an entry below changes the size and stops the build here.
    static_assert (sizeof (Recipe) == sizeof (Recipe::active) + numRecipeFields * sizeof (float),
                   "every recipe setting needs an entry in recipeFields()");
} // namespace

const std::array<RecipeField, numRecipeFields>& recipeFields()
{
    // Built once, on the first call. The number of rows must equal numRecipeFields: surplus rows
    // do not compile, but missing ones would be filled with entries whose name is null, which
    // findRecipeField() would pass to strcmp.
    static const std::array<RecipeField, numRecipeFields> fields { {
        integerField ("filterType", &Recipe::filterType),
        numberField ("filterFreq", &Recipe::filterFreq),
        numberField ("filterRes", &Recipe::filterRes),
        numberField ("filterSweep", &Recipe::filterSweep),
        numberField ("filterBeats", &Recipe::filterBeats),
        numberField ("gritDrive", &Recipe::gritDrive),
        integerField ("gritCrush", &Recipe::gritCrush),
        numberField ("chorusRate", &Recipe::chorusRate),
        numberField ("chorusDepth", &Recipe::chorusDepth),
        numberField ("chorusMix", &Recipe::chorusMix),
        integerField ("echoDiv", &Recipe::echoDiv),
        numberField ("echoFeedback", &Recipe::echoFeedback),
        numberField ("echoMix", &Recipe::echoMix),
        yesNoField ("echoPingPong", &Recipe::echoPingPong),
        numberField ("spaceSize", &Recipe::spaceSize),
        numberField ("spaceDamp", &Recipe::spaceDamp),
        numberField ("spaceMix", &Recipe::spaceMix),
        integerField ("pulseDiv", &Recipe::pulseDiv),
        numberField ("pulseDepth", &Recipe::pulseDepth),
        numberField ("pulseShape", &Recipe::pulseShape),
        numberField ("phaserRate", &Recipe::phaserRate),
        numberField ("phaserDepth", &Recipe::phaserDepth),
        numberField ("phaserFreq", &Recipe::phaserFreq),
        numberField ("phaserFeedback", &Recipe::phaserFeedback),
        numberField ("phaserMix", &Recipe::phaserMix),
        numberField ("flangeRate", &Recipe::flangeRate),
        numberField ("flangeDepth", &Recipe::flangeDepth),
        numberField ("flangeDelay", &Recipe::flangeDelay),
        numberField ("flangeFeedback", &Recipe::flangeFeedback),
        numberField ("flangeMix", &Recipe::flangeMix),
        numberField ("ringFreq", &Recipe::ringFreq),
        numberField ("ringMix", &Recipe::ringMix),
        numberField ("panBeats", &Recipe::panBeats),
        numberField ("panDepth", &Recipe::panDepth),
        numberField ("tapeWobble", &Recipe::tapeWobble),
        numberField ("tapeWarmth", &Recipe::tapeWarmth),
        numberField ("tapeTone", &Recipe::tapeTone),
        integerField ("stutterDiv", &Recipe::stutterDiv),
        integerField ("stutterBeats", &Recipe::stutterBeats),
    } };
    return fields;
}

// A linear search for an exact, case-sensitive match; the name must not be null. The result points
// into the static table, so it stays valid and the caller must not free it.
const RecipeField* findRecipeField (const char* name)
{
    // Iterating by reference matters: the address of a loop copy would dangle after the return.
    for (const auto& field : recipeFields())
        if (std::strcmp (field.name, name) == 0)
            return &field;

    return nullptr;
}

// The kind picks the one pointer that is set; reading through another would dereference null.
// Integers and floats widen exactly, so 0.7f comes back as about 0.69999999, not 0.7.
double fieldValue (const Recipe& recipe, const RecipeField& field)
{
    switch (field.kind)
    {
        case RecipeField::Kind::integer:
            return recipe.*field.integer;
        case RecipeField::Kind::number:
            return recipe.*field.number;
        case RecipeField::Kind::yesNo:
            return recipe.*field.yesNo ? 1.0 : 0.0;
    }

    // Reached only if kind holds a value outside the enumeration.
    return 0.0;
}

} // namespace tumbrix
