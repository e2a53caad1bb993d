#pragma once
// The orderly stop of a program on SIGTERM and SIGINT: the signal handler only writes one byte
// to a pipe (async-signal-safe), and a thread of its own waits on it and runs the program's
// stop with the signal's number, outside the handler.

#include <functional>

namespace GBL {

// Starts the waiting thread, then installs the handlers; `stop` runs once, on the first
// signal. False when the pipe or the thread cannot be made (said with the reason): the two
// signals then keep their default action, ending the program without its orderly stop, for
// a handler whose thread never came would swallow them.
bool installStopSignals(std::function<void(int signalNumber)> stop);

}  // namespace GBL
