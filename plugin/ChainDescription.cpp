#include "ChainDescription.h"
