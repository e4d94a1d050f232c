/* The largest compressed MPS files of a folder, for the benchmarks that run
 * on the biggest problems of a test set. */
#ifndef KORVA_TESTS_SUPPORT_LARGEST_FILES_H
#define KORVA_TESTS_SUPPORT_LARGEST_FILES_H

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

/* The paths of the n largest *.mps.gz files of folder, largest first. */
inline std::vector<std::string> largest_mps(const std::string &folder, size_t n) {
  std::vector<std::pair<long, std::string>> files;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() < 7 || name.compare(name.size() - 7, 7, ".mps.gz") != 0) continue;
      struct stat st;
      const std::string path = folder + "/" + name;
      if (stat(path.c_str(), &st) == 0) files.push_back({(long)st.st_size, path});
    }
    closedir(d);
  }
  std::sort(files.rbegin(), files.rend());
  std::vector<std::string> out;
  for (size_t k = 0; k < files.size() && k < n; ++k) out.push_back(files[k].second);
  return out;
}

#endif
