#pragma once
// The record format is portable (core/TransferWire.h), so the native fuzz build reads it too.
#include "core/TransferWire.h"
