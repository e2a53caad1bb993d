// Build identification of cellcore (filled in by the build).

#include "application/main/CellcoreMain.h"

#ifndef ENB_BUILD_COMMIT
#define ENB_BUILD_COMMIT "unknown"
#endif
#ifndef ENB_BUILD_BRANCH
#define ENB_BUILD_BRANCH "unknown"
#endif
#ifndef ENB_BUILD_STATUS
#define ENB_BUILD_STATUS "unknown"
#endif

namespace AppData {
char const* productID = "Product ID: cellcore";
char const* date = "Timestamp: " ENB_BUILD_TIMESTAMP;
char const* gitID = "Git Commit: " ENB_BUILD_COMMIT;
char const* gitBranch = "Git Branch: " ENB_BUILD_BRANCH;
char const* gitStatus = "Git Status: " ENB_BUILD_STATUS;
}  // namespace AppData
