/* Temporary files of the file tests: names of the running test's own, text
 * in and out, and a holder that removes its files when it goes. */
#ifndef KORVA_TESTS_KORVA_TEMP_FILES_H
#define KORVA_TESTS_KORVA_TEMP_FILES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tmpfiles {

/* A file name of the running test in the test temporary folder. */
inline std::string temp_path(const std::string &tag) {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char &ch : name)
    if (ch == '/') ch = '_';
  /* the process number keeps concurrent runs of other builds apart */
  return ::testing::TempDir() + "korva_" + name + "_" + std::to_string(getpid()) + "_" + tag;
}

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/* The files a fixture made, removed with it. */
struct TempFiles {
  /* A fresh temporary path of tag: what an earlier run left is removed. */
  std::string path(const std::string &tag) {
    paths.push_back(temp_path(tag));
    std::remove(paths.back().c_str());
    return paths.back();
  }
  ~TempFiles() {
    for (const std::string &p : paths) std::remove(p.c_str());
  }
  std::vector<std::string> paths;
};

}  // namespace tmpfiles

#endif
