#include "platform/rootpath/RootPath.h"

#include <cstdlib>

namespace GBL {

std::string rootPrefix() {
  const char* root = std::getenv("ENB_ROOT");
  if (root == nullptr) return {};
  std::string prefix(root);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

std::string rootPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  return rootPrefix() + path;
}

}  // namespace GBL
