/* The saved inputs of the fuzz targets, replayed through the targets'
 * bodies in the ordinary test builds: every input that once showed a fault
 * (regressions/<target>/) and every seed (corpus/<target>/) must pass. */
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/solution_target.h"
#include "korva/fuzz_inputs.h"

namespace {

const std::string FUZZ_DIR = std::string(KORVA_SOURCE_DIR) + "/tests/fuzz/";

std::vector<std::string> files_of(const std::string &dir) {
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, SavedInputsPass) {
  const std::string target = GetParam();
  /* the solution reader's body is the header its libFuzzer program uses */
  const fuzzinput::Target body =
      target == "solution" ? solfuzz::solution_one_input : fuzzinput::target(target);
  ASSERT_NE(body, nullptr);
  const std::vector<std::string> seeds = files_of(FUZZ_DIR + "corpus/" + target);
  EXPECT_FALSE(seeds.empty()) << "no seeds for " << target;
  std::vector<std::string> inputs = files_of(FUZZ_DIR + "regressions/" + target);
  inputs.insert(inputs.end(), seeds.begin(), seeds.end());
  std::vector<std::pair<std::string, std::string>> faults;
  testing::internal::CaptureStdout(); /* the LP reader's section lines */
  for (const std::string &path : inputs) {
    const std::string data = contents(path);
    faults.push_back({path, body(reinterpret_cast<const uint8_t *>(data.data()), data.size())});
  }
  testing::internal::GetCapturedStdout();
  for (const auto &f : faults) EXPECT_EQ(f.second, "") << f.first;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::Values("mps", "lp", "kbt", "gzip", "param",
                                                              "solution"));

}  // namespace
