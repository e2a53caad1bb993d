#pragma once
// dpshell: the operator's shell for the commands that data-plane processes register in the
// shared block "cli_mem" (see CliChannel.h). Line editing, history (20 entries) and
// completion of the first word are the shell's own (LineEditor.h); built-ins are help, sprnt, !, quit and
// exit; every other command goes to the process that registered it.
//
// Settings, GBL::rootPath("/etc/dpshell.conf"), "key=value" lines (all optional):
//   mode_word   the line that asks for configuration mode   (default "zitnfQywmMasid")
//   user        the user name of configuration mode         (default "root")
//   wait_ms     how long the semaphore, a reply datagram and the request word are awaited
//               before the shell gives up with a message    (default 10000)
//   backoff_ms  the pause after the first failed password; it doubles with every further
//               failure, up to 30 s                          (default 1000)
//   semaphore   the request semaphore's name                (default "/dpshell_sem")
// The password has no default: GBL::rootPath("/etc/dpshell.passwd") holds its crypt(3) hash
// and must be a regular file owned by root and readable by no one else; without such a
// file configuration mode cannot be entered. Passwords are compared by hash in constant
// time and never echoed.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/dpshell/HistoryExpansion.h"

namespace dpshell {

struct Settings {
  std::string modeWord = "zitnfQywmMasid";
  std::string user = "root";
  int waitMs = 10000;
  int backoffMs = 1000;
  std::string semaphore = "/dpshell_sem";
};

// The pause after a failed login when `failures` logins failed before it since the last good
// one: backoffMs, doubled with each earlier failure (at most five doublings), held to
// kLoginPauseCapMs.
inline constexpr long kLoginPauseCapMs = 30000;
long loginPauseMs(int backoffMs, int failures);

// The settings file over the defaults.
Settings loadSettings();

// True when `password` matches the stored hash (and the hash file is root-only).
bool passwordMatches(const std::string& password);

// Text helpers of the command line.
// Returns the line without leading white space; trailing white space is cut in place.
char* removeWhiteSpaces(char* line);
// Stores the length of the first word in *firstWordLength and rewrites the line in place
// with every run of white space replaced by one blank.
void formatline(char* line, std::size_t* firstWordLength);

// Reads a password without echo from `in` (a terminal): the whole line, up to a newline or
// the end of input; DEL removes the last character. `echo` is printed per character when
// printable (0: nothing). The length; -1 for a missing argument, a terminal whose settings
// cannot be read or set, a terminal of another foreground job (the shell in the background:
// nothing of it changed), or a line of size characters or more (read to its end and
// discarded: the buffer is wiped, nothing of it is left to be read as a command). `prompt` is
// printed once echo is off, so a password typed as soon as the prompt shows is never echoed
// nor flushed away. SIGTSTP, SIGTTIN and SIGTTOU are ignored from before the echo goes off
// until after the terminal is restored, and then given back as they were.
int getpasswd(char* buffer, int size, char echo, std::FILE* in, const char* prompt = "");

class CliBlock;
// The completion candidates for `text` as the shell offers them: the block's command names
// (records in order), then the built-ins.
std::vector<std::string> completionCandidates(const CliBlock& block, const char* text);

// The shell's entry after the platform start.
int appmain(int argc, char** argv);

}  // namespace dpshell
