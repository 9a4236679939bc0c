#include "NeonLookAndFeel.h"
