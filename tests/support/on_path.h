/* Whether a peer program is installed: an executable of that name in one of
 * the folders of PATH.  Looked up directly, since a shell started under a
 * loaded machine can fail and would make a peer test skip silently. */
#ifndef KORVA_TESTS_SUPPORT_ON_PATH_H
#define KORVA_TESTS_SUPPORT_ON_PATH_H

#include <unistd.h>

#include <cstdlib>
#include <string>

inline bool on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t from = 0; from <= dirs.size();) {
    size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    std::string dir = dirs.substr(from, to - from);
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

#endif
