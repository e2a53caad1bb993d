#pragma once
// A program's answer to "--help" (or "-h") as its first argument: its usage on standard
// output and exit status 0, before it does anything else. The answer comes from a
// constructor that runs before the program's own static objects are built (some of them
// connect the broker, read the bootstrap settings or attach the arena), so a program asked
// how it is used opens, binds, creates and attaches nothing:
//
//   ENB_PROGRAM_USAGE("usage: upcore [--help]\n"
//                     "...\n");
//
// once, at namespace scope, in the file that holds the program's main.

namespace enbusage {

// True when the first argument asks for the usage ("--help" or "-h").
bool helpAsked(int argc, char** argv);

// Prints `usage` to standard output and ends the process with status 0 when helpAsked.
void answerHelp(int argc, char** argv, const char* usage);

}  // namespace enbusage

#define ENB_PROGRAM_USAGE(text)                                                         \
  __attribute__((constructor(101))) static void enbProgramUsage(int argc, char** argv) { \
    enbusage::answerHelp(argc, argv, text);                                             \
  }
