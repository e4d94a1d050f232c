#include "cpub/fileext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(Fileext, Split) {
  struct Case {
    const char *path, *dir, *file;
  } cases[] = {
      {"C:\\dir\\model.mps", "C:\\dir\\", "model.mps"},
      {"C:model.mps", "C:", "model.mps"},
      {"model.mps", "", "model.mps"},
      {"/usr/lib/x.so", "/usr/lib/", "x.so"},
      {"a/b\\c", "a/b\\", "c"},
      {"a\\b/c", "a\\b/", "c"},
      {"C:/d:e/f", "C:/d:e/", "f"}, /* a colon counts only without a slash */
      {"dir/", "dir/", ""},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    char dir[64], file[64];
    memset(dir, 'x', sizeof dir);
    memset(file, 'x', sizeof file);
    EXPECT_EQ(fileext_split(c.path, dir, sizeof dir, file, sizeof file), 1) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(file, c.file) << c.path;
    char only[64];
    EXPECT_EQ(fileext_split(c.path, nullptr, 0, only, sizeof only), 1);
    EXPECT_STREQ(only, c.file);
  }
  /* outputs are cut to their buffers, never written past */
  char dir[4] = {'#', '#', '#', '#'}, file[8];
  char guard[2] = {'#', '#'};
  EXPECT_EQ(fileext_split("abcdef/gh", dir, 3, file, sizeof file), 0);
  EXPECT_STREQ(dir, "ab");
  EXPECT_EQ(dir[3], '#');
  EXPECT_STREQ(file, "gh");
  EXPECT_EQ(fileext_split("d/verylongname", nullptr, 0, file, sizeof file), 0);
  EXPECT_STREQ(file, "verylon");
  EXPECT_EQ(fileext_split("d/x", guard, 0, nullptr, 0), 0);
  EXPECT_EQ(guard[0], '#');
}

TEST(Fileext, ChangeExt) {
  struct Case {
    const char *path, *ext, *out;
  } cases[] = {
      {"dir.x\\model", "lp", "dir.x\\model.lp"},
      {"dir.x/model", "lp", "dir.x/model.lp"},
      {"model.tar.gz", "lp", "model.tar.lp"},
      {"model.mps", "lp", "model.lp"},
      {"model.", "lp", "model.lp"},
      {"", "lp", ".lp"},
      {"C:x.y", "kbt", "C:x.kbt"},
      {"C:x", "kbt", "C:x.kbt"},
      {"/a.b/c.d/e", "f", "/a.b/c.d/e.f"},
      {"m.mps", "", "m."},
  };
  for (const Case &c : cases) {
    char buf[64];
    strcpy(buf, c.path);
    EXPECT_EQ(fileext_changeext(buf, sizeof buf, c.ext), 1) << c.path;
    EXPECT_STREQ(buf, c.out) << c.path;
  }
  /* exactly enough room, and one byte less */
  char buf[16] = "model.mps";
  EXPECT_EQ(fileext_changeext(buf, 12, "gz2"), 1); /* "model.gz2" + NUL = 10 */
  EXPECT_STREQ(buf, "model.gz2");
  strcpy(buf, "model");
  EXPECT_EQ(fileext_changeext(buf, 9, "lp"), 1); /* "model.lp" + NUL = 9 */
  EXPECT_STREQ(buf, "model.lp");
  strcpy(buf, "model");
  buf[8] = '#';
  EXPECT_EQ(fileext_changeext(buf, 8, "lp"), 0);
  EXPECT_STREQ(buf, "model");
  EXPECT_EQ(buf[8], '#');
  /* a long path keeps every character */
  std::string longdir(700, 'd');
  std::string path = longdir + "/m.mps";
  std::string big(path.size() + 8, '\0');
  memcpy(&big[0], path.c_str(), path.size() + 1);
  EXPECT_EQ(fileext_changeext(&big[0], (int)big.size(), "lp"), 1);
  EXPECT_STREQ(big.c_str(), (longdir + "/m.lp").c_str());
}

TEST(Fileext, PrependDir) {
  struct Case {
    const char *dir, *name, *out;
  } cases[] = {
      {"dir", "model", "dir/model"},       {"dir\\", "model", "dir\\model"},
      {"dir/", "model", "dir/model"},      {"", "model", "model"},
      {"dir", "/model", "dir/model"},      {"dir", "\\model", "dir\\model"},
      {"a/b", "", "a/b/"},
  };
  for (const Case &c : cases) {
    char buf[64];
    strcpy(buf, c.name);
    EXPECT_EQ(fileext_prependdir(c.dir, buf, sizeof buf), 1) << c.dir << " " << c.name;
    EXPECT_STREQ(buf, c.out);
  }
  char buf[12] = "model";
  buf[10] = '#';
  EXPECT_EQ(fileext_prependdir("dirx", buf, 10), 0); /* needs 11 */
  EXPECT_STREQ(buf, "model");
  EXPECT_EQ(buf[10], '#');
  EXPECT_EQ(fileext_prependdir("dirx", buf, 11), 1);
  EXPECT_STREQ(buf, "dirx/model");
}

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/korva_fileext_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::string cmd = "rm -rf '" + path + "'"; (void)system(cmd.c_str()); }
};

TEST(Fileext, ExistsTestsTheNameWithoutBlanks) {
  TempDir d;
  std::string real = d.path + "/model.mps";
  FILE *f = fopen(real.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  std::string spaced = d.path + "/mo del .m ps";
  std::vector<char> buf(spaced.begin(), spaced.end());
  buf.push_back('\0');
  EXPECT_EQ(fileext_exists(buf.data()), 1);
  EXPECT_STREQ(buf.data(), real.c_str());
  std::string missing = d.path + "/none.mps";
  std::vector<char> b2(missing.begin(), missing.end());
  b2.push_back('\0');
  EXPECT_EQ(fileext_exists(b2.data()), 0);
}

TEST(Fileext, GetLine) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  fputs("first\r\nsecond\nthi\rrd\n\n0123456789abc\nlast", f);
  rewind(f);
  char buf[8];
  struct Step {
    int n;
    const char *text;
  } steps[] = {{5, "first"}, {6, "second"}, {3, "thi"}, {0, ""}, {7, "0123456"},
               {6, "789abc"}, {4, "last"}, {0, ""}, {0, ""}};
  /* "thi\rrd": cut at the carriage return; a long line is read in pieces */
  for (const Step &s : steps) {
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(fileext_getline(buf, sizeof buf, f), s.n);
    EXPECT_STREQ(buf, s.text);
  }
  fclose(f);
}

}  // namespace
