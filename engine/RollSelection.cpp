#include "RollSelection.h"

namespace tumbrix
{

BlockChoice BlockChoice::fromKeeps (const std::array<Keep, numBlocks>& keeps) noexcept
{
    BlockChoice choice;

    for (int block = 0; block < numBlocks; ++block)
    {
        if (keeps[(std::size_t) block] == Keep::on)
            choice.on |= blockBit (block);
        else if (keeps[(std::size_t) block] == Keep::off)
            choice.off |= blockBit (block);
    }

    return choice;
}

BlockTable::BlockTable()
{
    for (int rollNumber = firstRoll; rollNumber <= lastRoll; ++rollNumber)
    {
        // Any wild amount gives the same flags; the twin switch only hides the second die's.
        const auto recipe = roll (rollNumber, 0.0f, true);
        BlockSet blocks = 0;

        for (int block = 0; block < numBlocks; ++block)
            if (recipe.active[block])
                blocks |= blockBit (block);

        lit[1][(std::size_t) (rollNumber - firstRoll)] = blocks;
        lit[0][(std::size_t) (rollNumber - firstRoll)] = blocks & dieOneBlocks;
    }
}

const BlockTable& BlockTable::get()
{
    static const BlockTable table;
    return table;
}

int BlockTable::countFitting (BlockChoice choice, bool twin, int excluded, int from, int to) const noexcept
{
    const auto& rolls = lit[twin ? 1 : 0];
    int count = 0;

    for (int rollNumber = from; rollNumber <= to; ++rollNumber)
        count += (choice.fits (rolls[(std::size_t) (rollNumber - firstRoll)]) && rollNumber != excluded) ? 1 : 0;

    return count;
}

int BlockTable::nthFitting (BlockChoice choice, bool twin, int index, int excluded) const noexcept
{
    const auto& rolls = lit[twin ? 1 : 0];

    for (int rollNumber = firstRoll; rollNumber <= lastRoll; ++rollNumber)
        if (choice.fits (rolls[(std::size_t) (rollNumber - firstRoll)]) && rollNumber != excluded && index-- == 0)
            return rollNumber;

    return 0;
}

} // namespace tumbrix
