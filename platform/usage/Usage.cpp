// The answer to --help (see Usage.h).

#include "platform/usage/Usage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace enbusage {

bool helpAsked(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
  return std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
}

void answerHelp(int argc, char** argv, const char* usage) {
  if (!helpAsked(argc, argv)) return;
  std::fputs(usage, stdout);
  std::fflush(stdout);
  std::_Exit(0);  // nothing was built yet that an exit would tear down
}

}  // namespace enbusage
