// The relaxation LP solve reaches the unbounded-direction step through this
// header; the step itself is declared in search/unbounded.h.
#pragma once

#include "search/unbounded.h"
