#include "ChainView.h"
