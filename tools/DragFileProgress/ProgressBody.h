#pragma once
// The body rules are portable (they are fuzzed natively); this program reads them from there.
#include "core/ProgressBody.h"
