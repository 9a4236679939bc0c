#pragma once

#include "Recipe.h"

#include <vector>

/** The first rolls, with both dice, that between them switch every block on at least once: each
    adds a block that none before it had.
*/
inline std::vector<int> rollsCoveringEveryBlock (float wild)
{
    std::vector<int> found;
    bool covered[tumbrix::numBlocks] = {};
    int missing = tumbrix::numBlocks;

    for (int r = 1; r <= 9999 && missing > 0; ++r)
    {
        const auto recipe = tumbrix::roll (r, wild, true);
        bool addsOne = false;

        for (int b = 0; b < tumbrix::numBlocks; ++b)
            addsOne = addsOne || (recipe.active[b] && ! covered[b]);

        if (! addsOne)
            continue;

        found.push_back (r);

        for (int b = 0; b < tumbrix::numBlocks; ++b)
            if (recipe.active[b] && ! covered[b])
            {
                covered[b] = true;
                --missing;
            }
    }

    return found;
}
