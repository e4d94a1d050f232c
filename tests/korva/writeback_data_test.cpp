/* The write-back property on the public test sets: every MPS file of the
 * Netlib (with the Kennington and infeasible sets), Maros-Meszaros and
 * conic folders, read, written back as MPS and read again, holds the same
 * problem; so does its write-back as LP where LP can hold it. */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korva/writeback.h"
#include "korva/korva_int.h"
#include "support/capture.h"
#include "support/task_storage.h"

namespace {

const std::string DATA = std::string(KORVA_SHARED_DATA) + "/";

/* Files above this compressed size (69 of the 281) are the full-set runs
 * (suites DataLpFull and DataQpFull), which the sanitizer build leaves out. */
constexpr long LARGE_BYTES = 100000;
const char *const FOLDERS[] = {"netlib", "netlib/kennington", "netlib/infeas", "maros",
                               "conic/mps", "conic/tiny"};

bool is_mps(const std::string &name) {
  for (const char *ext : {".mps.gz", ".QPS.gz"})
    if (name.size() > strlen(ext) && name.compare(name.size() - strlen(ext), strlen(ext), ext) == 0)
      return true;
  return false;
}

enum Size { SMALL, LARGE_LP, LARGE_QP };

/* Paths below DATA of the MPS files of the folders of one size class (the
 * Maros-Meszaros folder is the QP one); one entry "" when none is there. */
std::vector<std::string> data_files(Size size) {
  std::vector<std::string> files;
  for (const char *folder : FOLDERS)
    if (DIR *d = opendir((DATA + folder).c_str())) {
      while (dirent *e = readdir(d)) {
        if (!is_mps(e->d_name)) continue;
        const std::string path = std::string(folder) + "/" + e->d_name;
        struct stat st;
        const bool large = stat((DATA + path).c_str(), &st) == 0 && st.st_size > LARGE_BYTES;
        const Size of = !large ? SMALL : strcmp(folder, "maros") == 0 ? LARGE_QP : LARGE_LP;
        if (of == size) files.push_back(path);
      }
      closedir(d);
    }
  std::sort(files.begin(), files.end());
  if (files.empty()) files.push_back("");
  return files;
}

class WriteBack : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (int s = 0; s < KRV_STREAM_MAX; ++s)
      KRV_linkfunctostream(env, s, s == KRV_STREAM_ERR ? &err : &quiet, LineSink::func);
  }
  void TearDown() override { KRV_deleteenv(&env); }
  std::string scratch(const char *ext) {
    return ::testing::TempDir() + "korva_writeback_" + std::to_string(getpid()) + ext;
  }
  KRVenv_t env = nullptr;
  LineSink err, quiet;
};

TEST_P(WriteBack, SameProblem) {
  if (GetParam().empty()) GTEST_SKIP() << "the test sets are not there: " << DATA;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  /* the Maros-Meszaros names end in .QPS */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS), 0);
  ASSERT_EQ(KRV_readdata(env, task, (DATA + GetParam()).c_str()), 0) << err.all();
  ASSERT_EQ(storage_fault(task), "");
  bool applied = false;
  EXPECT_EQ(writeback::check(task, KRV_DATA_FORMAT_MPS, 1, scratch(".mps"), &applied), "")
      << err.all();
  EXPECT_TRUE(applied);
  std::string lp;
  testing::internal::CaptureStdout(); /* the LP reader's section lines */
  lp = writeback::check(task, KRV_DATA_FORMAT_LP, 1, scratch(".lp"), &applied);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(lp, "") << err.all();
  /* LP holds every problem here but the conic ones */
  EXPECT_EQ(applied, task->numcone == 0);
  KRV_deletetask(env, &task);
}

std::string test_name(const ::testing::TestParamInfo<std::string> &info) {
  std::string n = info.param.empty() ? "absent" : info.param;
  for (char &c : n)
    if (!isalnum((unsigned char)c)) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Data, WriteBack, ::testing::ValuesIn(data_files(SMALL)), test_name);
INSTANTIATE_TEST_SUITE_P(DataLpFull, WriteBack, ::testing::ValuesIn(data_files(LARGE_LP)),
                         test_name);
INSTANTIATE_TEST_SUITE_P(DataQpFull, WriteBack, ::testing::ValuesIn(data_files(LARGE_QP)),
                         test_name);

}  // namespace
