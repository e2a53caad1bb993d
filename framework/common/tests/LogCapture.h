#pragma once
// The log-capture helper moved to the shared test support: include
// "tests/support/LogCapture.h". This name stays for code written before the move.

#include "tests/support/LogCapture.h"
