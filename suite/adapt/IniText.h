#pragma once
// The settings text reader is portable (it is fuzzed natively); the settings file is read here.
#include "core/IniText.h"
