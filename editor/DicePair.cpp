#include "DicePair.h"
