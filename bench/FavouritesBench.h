#pragma once

/** Prints what the favourites file costs with 10 000 favourites: opening the list (reading and
    checking the whole file), a reload when nothing changed, and each change (add, rename, remove:
    the lock, a fresh read, the write of a new file and its rename), as the median and the worst of
    the runs.
*/
void printFavouritesFigures (int runs);
