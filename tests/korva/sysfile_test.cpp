/* File handles: plain and gzip streams, lines, blocks and length-prefixed
 * strings, checked byte for byte against what zlib itself reads back. */
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "korva/korvasys.h"
#include "task_fixture.h"
#include "temp_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

/* The file as it lies on disk. */
Bytes raw_bytes(const std::string &path) {
  // Binary mode keeps line ends untouched. A file that cannot be opened yields no bytes, just like
  // an empty one.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/* The decompressed content, read by zlib directly. */
Bytes gunzip(const std::string &path) {
  // gzread hands a file without a gzip header through unchanged, so equal content here does not
  // prove compression; the level test looks at the header bytes for that.
  Bytes out;
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return out;
  unsigned char buf[4096];
  int got;
  while ((got = gzread(g, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + got);
  gzclose(g);
  return out;
}

// Builds input files without the handle functions under test. It returns void because the fatal
// assertions leave by a plain return.
void gzip_file(const std::string &path, const Bytes &content) {
  gzFile g = gzopen(path.c_str(), "wb");
  ASSERT_NE(g, nullptr);
  // Empty content skips the write, since gzwrite returns 0 on errors as well. Opening and closing
  // alone still gives a valid gzip file.
  if (!content.empty()) {
    ASSERT_EQ(gzwrite(g, content.data(), (unsigned)content.size()), (int)content.size());
  }
  ASSERT_EQ(gzclose(g), Z_OK);
}

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Shifts the low byte out first, whatever the machine's own byte order: 6 becomes 06 00 00 00.
void append_le32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((unsigned char)(v >> (8 * i)));
}

// Joins the task fixture with temporary files, so the tests can call path() directly.
class SysfileTest : public TaskTest, protected tmpfiles::TempFiles {
 protected:
  /* Writes text through a handle opened at level. */
  void write_text(const std::string &p, int text, int level, const std::string &content) {
    sysfile *f = nullptr;
    // The 0 after the text flag opens for writing, where 1 would open for reading. A negative
    // level gives a plain stream, 0 or more a gzip stream.
    ASSERT_EQ(KRV_fopen(task, p.c_str(), text, 0, level, &f), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(KRV_fputs(f, content.c_str()), 0);
    EXPECT_EQ(KRV_fclose(&f), 0);
    EXPECT_EQ(f, nullptr);
  }
};

/* A compressible text of some length, so that the level shows. */
std::string sample_text() {
  // The two remainders repeat together after 37 * 9 = 333 rows, so 4000 rows hold the same block
  // about twelve times.
  std::string s;
  for (int i = 0; i < 4000; ++i)
    s += "row " + std::to_string(i % 37) + " value 1.5e" + std::to_string(i % 9) + "\n";
  return s;
}

TEST_F(SysfileTest, LevelChoosesTheStreamAndTheCompression) {
  const std::string text = sample_text();
  /* zlib records the level in the header's extra-flags byte: 2 for the
   * strongest (9), 4 for the fastest (0 and 1), 0 otherwise */
  struct Case {
    int level;
    int gzip;
    int xfl;
  } cases[] = {{-1, 0, -1}, {-7, 0, -1}, {0, 1, 4}, {6, 1, 0}, {9, 1, 2}, {12, 1, 2}, {100, 1, 2}};
  std::vector<Bytes> files;
  for (const Case &c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    std::string p = path("level" + std::to_string(c.level));
    write_text(p, 0, c.level, text);
    Bytes raw = raw_bytes(p);
    files.push_back(raw);
    if (!c.gzip) {
      EXPECT_EQ(raw, bytes_of(text)); /* a plain stream holds the text as it is */
      continue;
    }
    // A gzip header takes 10 bytes, so this has to hold before bytes 0, 1 and 8 are read.
    ASSERT_GT(raw.size(), 10u);
    // 0x1f and 0x8b are the fixed first two bytes of a gzip file.
    EXPECT_EQ(raw[0], 0x1f);
    EXPECT_EQ(raw[1], 0x8b);
    EXPECT_EQ(raw[8], c.xfl);
    EXPECT_EQ(gunzip(p), bytes_of(text));
    if (c.level == 0) {
      /* stored blocks: no compression at all */
      EXPECT_GT(raw.size(), text.size());
    } else {
      EXPECT_LT(raw.size(), text.size() / 4);
    }
  }
  /* levels above 9 are capped at 9: the same file to the byte */
  EXPECT_EQ(files[5], files[4]);
  // The list follows the order of the cases: index 3 is level 6, index 4 is level 9, and 5 and 6
  // are the capped levels. Byte equality is possible because zlib's default header carries neither
  // a file name nor a time.
  EXPECT_EQ(files[6], files[4]);
  EXPECT_NE(files[3], files[4]);
}

TEST_F(SysfileTest, TextAndBinaryWriteTheSameBytes) {
  // The mixed line ends would reveal a translation of newlines in text mode.
  const std::string text = "line one\r\nline two\n\nend";
  for (int level : {-1, 0, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::string pt = path("t" + std::to_string(level)), pb = path("b" + std::to_string(level));
    write_text(pt, 1, level, text);
    write_text(pb, 0, level, text);
    EXPECT_EQ(raw_bytes(pt), raw_bytes(pb));
    EXPECT_EQ(level < 0 ? raw_bytes(pt) : gunzip(pt), bytes_of(text));
  }
}

TEST_F(SysfileTest, LinesAreReadWithinTheBuffer) {
  for (int level : {-1, 5}) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::string p = path(std::to_string(level));
    write_text(p, 1, level, "abcdef\nxy\n\nlast");
    sysfile *f = nullptr;
    ASSERT_EQ(KRV_fopen(task, p.c_str(), 1, 1, level, &f), 0);
    char buf[16];
    /* maxlen 4: three characters at a time, the newline counted */
    const char *want[] = {"abc", "def", "\n", "xy\n", "\n", "las", "t"};
    for (const char *w : want) {
      ASSERT_EQ(KRV_fgets(f, 4, buf), 0);
      EXPECT_STREQ(buf, w);
    }
    // The end of the file is reported as a read error, and again on a second call with a larger
    // buffer. The unterminated last line was still delivered before that, as "las" and "t".
    EXPECT_EQ(KRV_fgets(f, 4, buf), KRV_RES_ERR_FILE_READ);
    EXPECT_EQ(KRV_fgets(f, 16, buf), KRV_RES_ERR_FILE_READ);
    EXPECT_EQ(KRV_fclose(&f), 0);
  }
}

TEST_F(SysfileTest, CompressedRecordsRoundTripByteForByte) {
  std::string p = path("records");
  // The smallest int is written as a subtraction because 2147483648 does not fit an int before the
  // minus sign applies. Among the doubles, the negative zero and the subnormal number would show
  // any conversion on the way.
  const int32_t ints[] = {0, -1, 7, 2147483647, -2147483647 - 1};
  const double dbls[] = {0.0, -0.0, 1.0 / 3.0, 1e300, -2.5e-310};
  // 70000 characters exceed what a 16-bit length could hold. Changing each 97th character makes a
  // shifted or repeated block visible.
  std::string longstr(70000, 'q');
  for (size_t i = 0; i < longstr.size(); i += 97) longstr[i] = char('a' + i % 26);
  const char *strs[] = {"KBT 1 1 4 8\n", "", "name with blanks", longstr.c_str()};

  sysfile *f = nullptr;
  ASSERT_EQ(KRV_fopen(task, p.c_str(), 0, 0, 9, &f), 0);
  int err = 0;
  EXPECT_EQ(KRV_fputs(f, "header line\n"), 0);
  KRV_fwrite(f, ints, sizeof ints[0], 5, &err);
  EXPECT_EQ(err, 0);
  // One error variable serves the whole run of writes and keeps the first failure, so a single
  // check after the loop is enough.
  for (const char *s : strs) KRV_fwritestr(f, s, &err);
  EXPECT_EQ(err, 0);
  KRV_fwrite(f, dbls, sizeof dbls[0], 5, &err);
  KRV_fwrite(f, dbls, sizeof dbls[0], 0, &err); /* nothing to move is no failure */
  EXPECT_EQ(err, 0);
  ASSERT_EQ(KRV_fclose(&f), 0);

  /* the stream, built independently: strings are a little-endian 32-bit
   * length and their characters without a terminator */
  Bytes want = bytes_of("header line\n");
  // Numbers are expected in the machine's memory layout, whereas the string lengths are built byte
  // by byte as little-endian.
  const unsigned char *ib = reinterpret_cast<const unsigned char *>(ints);
  want.insert(want.end(), ib, ib + sizeof ints);
  for (const char *s : strs) {
    append_le32(want, (uint32_t)strlen(s));
    want.insert(want.end(), s, s + strlen(s));
  }
  const unsigned char *db = reinterpret_cast<const unsigned char *>(dbls);
  want.insert(want.end(), db, db + sizeof dbls);
  EXPECT_EQ(gunzip(p), want);

  /* and read back through the handle */
  ASSERT_EQ(KRV_fopen(task, p.c_str(), 0, 1, 0, &f), 0);
  // The handle was opened for reading at level 0 though the file was written at 9; here the level
  // just has to select a gzip stream. The line read must stop right after its newline, or the
  // integers that follow would be misplaced.
  char line[64];
  ASSERT_EQ(KRV_fgets(f, sizeof line, line), 0);
  EXPECT_STREQ(line, "header line\n");
  int32_t ints2[5] = {};
  double dbls2[5] = {};
  KRV_fread(f, ints2, sizeof ints2[0], 5, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(memcmp(ints, ints2, sizeof ints), 0);
  // Capacity 0 with a null buffer is the starting state. KRV_freadstr then allocates and replaces
  // the buffer as needed, and the caller releases it at the end.
  int cap = 0;
  char *buf = nullptr;
  for (const char *s : strs) {
    KRV_freadstr(f, &cap, &buf, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(strlen(buf), strlen(s));
    EXPECT_STREQ(buf, s);
  }
  // The longest string comes last, so the capacity ends at 70000 characters plus the terminator.
  EXPECT_EQ(cap, (int)longstr.size() + 1);
  KRV_fread(f, dbls2, sizeof dbls2[0], 5, &err);
  EXPECT_EQ(err, 0);
  // Compared as bytes, because 0.0 == -0.0 would hide a lost sign.
  EXPECT_EQ(memcmp(dbls, dbls2, sizeof dbls), 0);
  /* past the end: a short read */
  KRV_fread(f, dbls2, sizeof dbls2[0], 1, &err);
  EXPECT_EQ(err, KRV_RES_ERR_FILE_READ);
  KRV_free(env, buf);
  EXPECT_EQ(KRV_fclose(&f), 0);
}

TEST_F(SysfileTest, EmptyStringIsFourZeroBytes) {
  std::string p = path("empty");
  sysfile *f = nullptr;
  ASSERT_EQ(KRV_fopen(task, p.c_str(), 0, 0, 6, &f), 0);
  int err = 0;
  KRV_fwritestr(f, "", &err);
  EXPECT_EQ(err, 0);
  ASSERT_EQ(KRV_fclose(&f), 0);
  EXPECT_EQ(gunzip(p), Bytes(4, 0));

  ASSERT_EQ(KRV_fopen(task, p.c_str(), 0, 1, 6, &f), 0);
  int cap = 0;
  char *buf = nullptr;
  // Taken after the open, so the handle's own memory is outside the difference and one block more
  // means just the string buffer.
  long live = testalloc::live();
  KRV_freadstr(f, &cap, &buf, &err);
  EXPECT_EQ(err, 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(cap, 1); /* one byte, for the terminator */
  EXPECT_EQ(testalloc::live(), live + 1);
  KRV_free(env, buf);
  EXPECT_EQ(KRV_fclose(&f), 0);
}

TEST_F(SysfileTest, StringBufferGrowsOnlyWhenTooSmall) {
  std::string p = path("grow");
  sysfile *f = nullptr;
  ASSERT_EQ(KRV_fopen(task, p.c_str(), 0, 0, 1, &f), 0);
  int err = 0;
  for (const char *s : {"abc", "abcdefgh", "xy", "abcdefgh", "abcdefghi"})
    KRV_fwritestr(f, s, &err);
  ASSERT_EQ(KRV_fclose(&f), 0);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(KRV_fopen(task, p.c_str(), 0, 1, 1, &f), 0);
  int cap = 0;
  char *buf = nullptr;
  // The capacity is the length plus one for the terminator, and it never shrinks in these steps.
  // After "abcdefgh" it is 9, which serves "xy" and the same 8 characters again; "abcdefghi" needs
  // 10 and forces a new buffer.
  struct Step {
    const char *text;
    int cap;
    bool alloc;
  } steps[] = {{"abc", 4, true}, {"abcdefgh", 9, true}, {"xy", 9, false},
               {"abcdefgh", 9, false}, {"abcdefghi", 10, true}};
  for (const Step &s : steps) {
    long calls = testalloc::calls();
    KRV_freadstr(f, &cap, &buf, &err);
    ASSERT_EQ(err, 0);
    EXPECT_STREQ(buf, s.text);
    EXPECT_EQ(cap, s.cap) << s.text;
    EXPECT_EQ(testalloc::calls() != calls, s.alloc) << s.text;
  }
  KRV_free(env, buf);
  EXPECT_EQ(KRV_fclose(&f), 0);
}

TEST_F(SysfileTest, BadStringLengthsAreReadErrorsBeforeAnyAllocation) {
  // The lengths are little-endian: 01 00 00 40 is 2^30 + 1, just above the limit. The largest int
  // would overflow once the terminator's byte is added. The last two cases end before the four
  // length bytes are complete.
  struct Case {
    const char *name;
    Bytes content;
  } cases[] = {
      {"minus one", {0xff, 0xff, 0xff, 0xff}},
      {"most negative", {0x00, 0x00, 0x00, 0x80}},
      {"above 2^30", {0x01, 0x00, 0x00, 0x40, 'a'}},
      {"largest int", {0xff, 0xff, 0xff, 0x7f, 'a'}},
      {"short length", {0x03, 0x00}},
      {"nothing", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("bad");
    gzip_file(p, c.content);
    sysfile *f = nullptr;
    ASSERT_EQ(KRV_fopen(task, p.c_str(), 0, 1, 0, &f), 0);
    int cap = 0, err = 0;
    char *buf = nullptr;
    long calls = testalloc::calls();
    KRV_freadstr(f, &cap, &buf, &err);
    EXPECT_EQ(err, KRV_RES_ERR_FILE_READ);
    // An unchanged call count proves that the length was rejected before memory was requested for
    // it.
    EXPECT_EQ(testalloc::calls(), calls);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(cap, 0);
    EXPECT_EQ(KRV_fclose(&f), 0);
  }
}

TEST_F(SysfileTest, StringCutShortIsAReadErrorAndStaysTerminated) {
  std::string p = path("cut");
  Bytes content;
  // Announces 6 characters, but 3 follow. The buffer is sized for the announced length, 7 with the
  // terminator, and the terminator must come right after the characters that arrived.
  append_le32(content, 6);
  for (char ch : std::string("abc")) content.push_back((unsigned char)ch);
  gzip_file(p, content);
  sysfile *f = nullptr;
  ASSERT_EQ(KRV_fopen(task, p.c_str(), 0, 1, 0, &f), 0);
  int cap = 0, err = 0;
  char *buf = nullptr;
  KRV_freadstr(f, &cap, &buf, &err);
  EXPECT_EQ(err, KRV_RES_ERR_FILE_READ);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(cap, 7);
  EXPECT_STREQ(buf, "abc");
  // The buffer exists despite the error, so the caller still has to release it.
  KRV_free(env, buf);
  EXPECT_EQ(KRV_fclose(&f), 0);
}

TEST_F(SysfileTest, StringBufferOutOfMemory) {
  std::string p = path("oom");
  Bytes content;
  append_le32(content, 3);
  for (char ch : std::string("abc")) content.push_back((unsigned char)ch);
  gzip_file(p, content);
  sysfile *f = nullptr;
  ASSERT_EQ(KRV_fopen(task, p.c_str(), 0, 1, 0, &f), 0);
  /* an old buffer too small: released, and the new one fails */
  int cap = 2, err = 0;
  // Comes from the library's allocator because KRV_freadstr will release it. Two bytes are too few
  // for "abc", which needs 4.
  char *buf = static_cast<char *>(KRV_calloc(env, 2, 1));
  ASSERT_NE(buf, nullptr);
  long live = testalloc::live();
  // fail_at names the allocation that is to fail, counted like calls(), so this picks the very
  // next one. Setting it back to 0 ends the injected failure before anything else needs memory.
  testalloc::fail_at() = testalloc::calls() + 1;
  KRV_freadstr(f, &cap, &buf, &err);
  testalloc::fail_at() = 0;
  EXPECT_EQ(err, KRV_RES_ERR_SPACE);
  EXPECT_EQ(buf, nullptr);
  // Buffer and capacity are reset together, so the pair is again the valid starting state for
  // another read.
  EXPECT_EQ(cap, 0);
  EXPECT_EQ(testalloc::live(), live - 1);
  EXPECT_EQ(KRV_fclose(&f), 0);
}

TEST_F(SysfileTest, BlockOperationsNeedACompressedStream) {
  std::string p = path("plain");
  sysfile *f = nullptr;
  ASSERT_EQ(KRV_fopen(task, p.c_str(), 1, 0, -1, &f), 0);
  const double v[2] = {1.0, 2.0};
  int err = 0;
  KRV_fwrite(f, v, sizeof v[0], 2, &err);
  EXPECT_EQ(err, KRV_RES_ERR_FILE_WRITE);
  // Has to be reset, since a variable that already holds an error makes the next call do nothing,
  // and that call's own failure would go untested.
  err = 0;
  KRV_fwritestr(f, "abc", &err);
  EXPECT_EQ(err, KRV_RES_ERR_FILE_WRITE);
  EXPECT_EQ(KRV_fputs(f, "only this\n"), 0);
  EXPECT_EQ(KRV_fclose(&f), 0);
  // The two refused block writes must leave no bytes behind, neither data nor the string's length.
  EXPECT_EQ(raw_bytes(p), bytes_of("only this\n"));

  ASSERT_EQ(KRV_fopen(task, p.c_str(), 1, 1, -1, &f), 0);
  double w[2] = {};
  err = 0;
  KRV_fread(f, w, sizeof w[0], 2, &err);
  EXPECT_EQ(err, KRV_RES_ERR_FILE_READ);
  err = 0;
  int cap = 0;
  char *buf = nullptr;
  KRV_freadstr(f, &cap, &buf, &err);
  EXPECT_EQ(err, KRV_RES_ERR_FILE_READ);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(KRV_fclose(&f), 0);
}

TEST_F(SysfileTest, AFailedWriteStopsTheLaterOnes) {
  std::string pp = path("plain"), pg = path("gzip");
  sysfile *plain = nullptr, *gz = nullptr;
  // The plain handle serves to produce the error; the gzip handle is in order and would accept the
  // data.
  ASSERT_EQ(KRV_fopen(task, pp.c_str(), 0, 0, -1, &plain), 0);
  ASSERT_EQ(KRV_fopen(task, pg.c_str(), 0, 0, 9, &gz), 0);
  int err = 0;
  const int32_t v[3] = {1, 2, 3};
  KRV_fwrite(plain, v, sizeof v[0], 3, &err); /* fails: no block stream */
  ASSERT_EQ(err, KRV_RES_ERR_FILE_WRITE);
  /* the same error variable: nothing reaches the good stream */
  KRV_fwrite(gz, v, sizeof v[0], 3, &err);
  KRV_fwritestr(gz, "text", &err);
  KRV_fwrite(gz, v, sizeof v[0], 1, &err);
  EXPECT_EQ(err, KRV_RES_ERR_FILE_WRITE);
  /* reads with a set variable read nothing either */
  int32_t w[3] = {9, 9, 9};
  KRV_fread(gz, w, sizeof w[0], 3, &err);
  // The old value must survive: a read that finds the variable set leaves the target array alone.
  EXPECT_EQ(w[0], 9);
  EXPECT_EQ(KRV_fclose(&plain), 0);
  EXPECT_EQ(KRV_fclose(&gz), 0);
  EXPECT_TRUE(gunzip(pg).empty());
}

TEST_F(SysfileTest, WriteFailuresAreReported) {
  // On Linux, writing to /dev/full fails as on a full disk; where the device is missing, the test
  // is skipped.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  /* more than any stream buffers, even compressed, so that the device is
   * reached */
  std::string big(1 << 20, 'x');
  // A fixed seed gives the same letters in each run. Random letters carry about 4.7 bits each, so
  // the 1 MiB still takes roughly 600 KB at level 9.
  std::mt19937 gen(5);
  for (char &ch : big) ch = char('a' + gen() % 26);
  struct Case {
    const char *name;
    int level;
  } cases[] = {{"plain", -1}, {"gzip", 0}, {"gzip 9", 9}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sysfile *f = nullptr;
    ASSERT_EQ(KRV_fopen(task, "/dev/full", 1, 0, c.level, &f), 0);
    EXPECT_EQ(KRV_fputs(f, big.c_str()), KRV_RES_ERR_FILE_WRITE);
    // The close reports the failure again and clears the handle nonetheless, so nothing is left to
    // close.
    EXPECT_EQ(KRV_fclose(&f), KRV_RES_ERR_FILE_WRITE);
    EXPECT_EQ(f, nullptr);
    // The block and string writes below need a gzip stream, so the plain case ends here.
    if (c.level < 0) continue;
    ASSERT_EQ(KRV_fopen(task, "/dev/full", 0, 0, c.level, &f), 0);
    int err = 0;
    KRV_fwrite(f, big.data(), 1, big.size(), &err);
    EXPECT_EQ(err, KRV_RES_ERR_FILE_WRITE);
    KRV_fclose(&f);
    ASSERT_EQ(KRV_fopen(task, "/dev/full", 0, 0, c.level, &f), 0);
    err = 0;
    KRV_fwritestr(f, big.c_str(), &err);
    EXPECT_EQ(err, KRV_RES_ERR_FILE_WRITE);
    KRV_fclose(&f);
  }
  /* a short text waits in the buffer: only the close finds the failure */
  sysfile *f = nullptr;
  ASSERT_EQ(KRV_fopen(task, "/dev/full", 1, 0, -1, &f), 0);
  EXPECT_EQ(KRV_fputs(f, "short\n"), 0);
  EXPECT_EQ(KRV_fclose(&f), KRV_RES_ERR_FILE_WRITE);
}

TEST_F(SysfileTest, FailedOpenLeavesAHandleToClose) {
  // The directory itself does not exist, so opening for writing fails too instead of creating the
  // file.
  const std::string missing = ::testing::TempDir() + "korva_no_such_dir/file";
  struct Case {
    int read, level;
  } cases[] = {{1, -1}, {1, 3}, {0, -1}, {0, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE("read " + std::to_string(c.read) + " level " + std::to_string(c.level));
    sysfile *f = nullptr;
    EXPECT_EQ(KRV_fopen(task, missing.c_str(), 1, c.read, c.level, &f), KRV_RES_ERR_FILE_OPEN);
    // The caller owns the handle even when the open fails and must close it. With neither stream
    // set, reads and writes have to return their errors and the close has to succeed.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fp, nullptr);
    EXPECT_EQ(f->gz, nullptr);
    char buf[8] = "x";
    // A local name other than err, because err means the fixture's sink in this test and is
    // checked at the end.
    int e = 0;
    EXPECT_EQ(KRV_fgets(f, sizeof buf, buf), KRV_RES_ERR_FILE_READ);
    EXPECT_EQ(KRV_fputs(f, "x"), KRV_RES_ERR_FILE_WRITE);
    KRV_fread(f, buf, 1, 1, &e);
    EXPECT_EQ(e, KRV_RES_ERR_FILE_READ);
    EXPECT_EQ(KRV_fclose(&f), 0);
    EXPECT_EQ(f, nullptr);
  }
  EXPECT_TRUE(err.lines.empty()); /* the open failure is not echoed */
  /* the fixture checks that no handle is left behind */
}

TEST_F(SysfileTest, NoMemoryForTheHandle) {
  std::string p = path("nomem");
  // Any address that is not null will do. It is not dereferenced; it makes the later null check
  // prove that the failed open cleared the handle.
  sysfile *f = reinterpret_cast<sysfile *>(&p);
  testalloc::fail_at() = testalloc::calls() + 1;
  EXPECT_EQ(KRV_fopen(task, p.c_str(), 0, 0, -1, &f), KRV_RES_ERR_SPACE);
  testalloc::fail_at() = 0;
  EXPECT_EQ(f, nullptr);
  // The handle has to be allocated before the file is touched, otherwise running out of memory
  // would leave an empty file behind.
  EXPECT_NE(access(p.c_str(), F_OK), 0); /* nothing was opened */
  // Closing a null handle, or passing no handle pointer at all, counts as success, so clean-up
  // code needs no test of its own.
  EXPECT_EQ(KRV_fclose(&f), 0);
  EXPECT_EQ(KRV_fclose(nullptr), 0);
}

}  // namespace
