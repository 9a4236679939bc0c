#include "ScopeView.h"
