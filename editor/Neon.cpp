#include "Neon.h"
