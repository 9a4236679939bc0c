#pragma once

#include "Recipe.h"

#include <array>

namespace tumbrix
{

/** One setting of the recipe (the block flags aside): its name, as the command-line tool writes it,
    the block it sets, and the member that holds it. Exactly one of the three member pointers is set,
    the one of its kind.
*/
struct RecipeField
{
    enum class Kind
    {
        integer,
        number,
        yesNo
    };

    const char* name;
    int block;
    Kind kind;
    int Recipe::*integer;
    float Recipe::*number;
    bool Recipe::*yesNo;
};

static constexpr int numRecipeFields = 39;

/** Every setting of the recipe in declaration order: the one list that writers and readers of
    recipes iterate, so a new field cannot be left out of one of them unnoticed.
*/
const std::array<RecipeField, numRecipeFields>& recipeFields();

/** The field of that name, or nullptr. */
const RecipeField* findRecipeField (const char* name);

/** The field's value as a double: a yes-no field reads 0 or 1. */
double fieldValue (const Recipe& recipe, const RecipeField& field);

} // namespace tumbrix
