#pragma once
// The orderly stop of a program on SIGTERM and SIGINT: the signal handler only writes one byte
// to a pipe (async-signal-safe), and a thread of its own waits on it and runs the program's
// stop with the signal's number, outside the handler.

#include <functional>

namespace GBL {

// Installs the handlers and starts the waiting thread; `stop` runs once, on the first signal.
// Does nothing when the pipe cannot be made.
void installStopSignals(std::function<void(int signalNumber)> stop);

}  // namespace GBL
