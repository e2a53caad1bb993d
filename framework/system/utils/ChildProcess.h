#pragma once
// Runs an outside program synchronously, without a shell. Shared by the command and the
// transfer operations of the system utility service.

namespace SysUtil {

// Starts arguments[0] (looked up through PATH when it holds no '/') with the whole
// null-terminated list as its argument vector, waits for it and returns its wait status
// (exit code * 256 for a normal end). -1 when no child process could be created (or
// `arguments` is null or empty); a program that cannot be executed gives exit code 127.
// The child inherits the environment, the working directory and descriptors 0, 1 and 2
// only (no other descriptor of this process), with an empty signal mask and SIGPIPE at its
// default. When `stdinText` is not null the child reads it on its standard input, followed
// by end of file; it is never written anywhere else.
int localRunCommand(const char* const* arguments, const char* stdinText = nullptr);

// The exit code an exit callback reports for a wait status: the exit code for a normal end,
// 128 + the signal for an end by a signal, 255 for -1.
unsigned exitCodeOf(int waitStatus);

}  // namespace SysUtil
