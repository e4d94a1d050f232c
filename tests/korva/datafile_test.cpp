/*
 * Writes a small mixed-integer problem from one task through KRV_writedata, reads it into a second
 * task, back, through KRV_readdata, and compares the two as lpfiles models without tolerance. The
 * fixture supplies the second task, a list of files to remove and helpers that hold back standard
 * output or count message lines. Other tests check how the file name and the format and
 * compression parameters decide the form of a file, and which codes and lines come with success or
 * failure. msg.lines gathers over calls, so where earlier calls have printed, a test clears it
 * before it counts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "korva/korvaio_data.h"
#include "lp_files.h"
#include "task_fixture.h"

namespace {

using lpfiles::read_text;
using lpfiles::temp_path;
using lpfiles::write_text;

/* min 2x + y + 0.5, 1 <= x + y <= 4, x - y = 0.25 (named xy), x in
 * [0, 3] integer, y free. */
void small_problem(KRVenv_t env, KRVtask_t task) {
  // Row 1 is fixed, so 0.25 stands in both blc and buc. The zeros given for y carry no meaning,
  // because its bound key is KRV_BK_FR.
  const double c[] = {2, 1}, blc[] = {1, 0.25}, buc[] = {4, 0.25}, blx[] = {0, 0},
               bux[] = {3, 0}, aval[] = {1, 1, 1, -1};
  // The matrix is stored by columns: ptrb[j] to ptre[j] - 1 are the places of column j in asub and
  // aval. Column 0 takes entries 0 and 1, which are 1 in row 0 and 1 in row 1; column 1 takes
  // entries 2 and 3, which are 1 in row 0 and -1 in row 1. That gives x + y and x - y.
  const int ptrb[] = {0, 2}, ptre[] = {2, 4}, asub[] = {0, 1, 0, 1},
            bkc[] = {KRV_BK_RA, KRV_BK_FX}, bkx[] = {KRV_BK_RA, KRV_BK_FR};
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
  // on.
  ASSERT_EQ(KRV_inputdata(env, task, 2, 2, 2, 2, c, 0.5, ptrb, ptre, asub, aval, bkc, blc, buc,
                          bkx, blx, bux),
            0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "x"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 1, "y"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, "range"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 1, "xy"), 0);
  ASSERT_EQ(KRV_putobjname(env, task, "cost"), 0);
  ASSERT_EQ(KRV_putvartype(env, task, 0, KRV_VAR_TYPE_INT), 0);
}

/* "" when the problem of b is that of a (b read from a file of a). */
std::string same(const krvtask *a, const krvtask *b) {
  // fold gets mb by address and has to run before diff. When it returns a text, that text is the
  // result and diff is not run.
  lpfiles::Model ma = lpfiles::model_of(a), mb = lpfiles::model_of(b);
  std::string d = lpfiles::fold(ma, &mb);
  // Tolerance 0.0 asks for equal numbers. This works because values such as 0.5, 0.25 and 4 are
  // exact in binary and short in decimal, so writing and reading them loses nothing.
  return d.empty() ? lpfiles::diff(ma, mb, 0.0) : d;
}

// A gzip file starts with the bytes 0x1f 0x8b. The casts are needed because char may be signed,
// and 0x8b would then compare as a negative number. A text of two bytes or fewer gives false.
bool gzip_magic(const std::string &path) {
  const std::string text = read_text(path);
  return text.size() > 2 && (unsigned char)text[0] == 0x1f && (unsigned char)text[1] == 0x8b;
}

bool exists(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

// Keeps the source problem in task and the problem read from a file in back, so that nothing left
// over in task can pass for a result of the reader.
class DataFileTest : public TaskTest {
 protected:
  // The base class goes first, since KRV_maketask needs its env.
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  }
  // The reverse order of SetUp: back is deleted while env still exists. The result of std::remove
  // is ignored, because some listed names are never written, such as out.mps when the output goes
  // to out.mps.gz.
  void TearDown() override {
    KRV_deletetask(env, &back);
    for (const std::string &p : made) std::remove(p.c_str());
    TaskTest::TearDown();
  }
  /* A file name of the test's own, removed at the end. */
  std::string file(const std::string &tag) {
    // The name is listed before the file exists, so the file is removed even when an ASSERT ends
    // the test early. Returning a copy keeps the caller's string valid when a later call makes the
    // vector grow.
    made.push_back(temp_path(tag));
    return made.back();
  }
  /* KRV_readdata into back, the LP reader's section lines held back. */
  int read(const std::string &path) {
    // No ASSERT may stand between the start and the end of the capture: an early return would
    // leave standard output captured.
    testing::internal::CaptureStdout();
    const int r = KRV_readdata(env, back, path.c_str());
    testing::internal::GetCapturedStdout();
    return r;
  }
  /* How many message lines begin with prefix. */
  int count(const std::string &prefix) const {
    int n = 0;
    // A line shorter than prefix compares unequal and adds 0.
    for (const std::string &l : msg.lines) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  KRVtask_t back = nullptr;
  std::vector<std::string> made;
};

TEST(DataFileNames, FormatAndCompressionByTheFilePart) {
  // a.lp.mps and a.mps.lp both give MPS, so the order of the patterns decides and not their place
  // in the name. model.kbt has gz 0 although such a file is written gzipped: the flag tells only
  // of ".gz" in the name.
  struct {
    const char *name;
    int format, gz;
  } rows[] = {
      {"model.mps", KRV_DATA_FORMAT_MPS, 0},
      {"model.MPS", KRV_DATA_FORMAT_MPS, 0},
      {"model.mps.gz", KRV_DATA_FORMAT_MPS, 1},
      {"model.lp", KRV_DATA_FORMAT_LP, 0},
      {"MODEL.LP.GZ", KRV_DATA_FORMAT_LP, 1},
      {"model.kbt", KRV_DATA_FORMAT_KBT, 0},
      {"a.lp.mps", KRV_DATA_FORMAT_MPS, 0},  /* the first pattern that matches */
      {"a.mps.lp", KRV_DATA_FORMAT_MPS, 0},
      {"a.kbt.lp", KRV_DATA_FORMAT_KBT, 0},
      {"model.lpx", KRV_DATA_FORMAT_LP, 0},  /* anywhere in the name */
      {"model.txt", KRV_DATA_FORMAT_EXTENSION, 0},
      {"dir.mps/model.lp", KRV_DATA_FORMAT_LP, 0}, /* directories do not count */
      {"x.gz/y.lp/model", KRV_DATA_FORMAT_EXTENSION, 0},
      {"/tmp/x.gz/model.mps", KRV_DATA_FORMAT_MPS, 0},
      {"", KRV_DATA_FORMAT_EXTENSION, 0},
  };
  for (auto &r : rows) {
    EXPECT_EQ(KRV_dataformat(r.name), r.format) << r.name;
    EXPECT_EQ(KRV_datacompressed(r.name), r.gz) << r.name;
  }
  EXPECT_STREQ(KRV_datafilepart("/a/b.c/d.lp"), "d.lp");
  EXPECT_STREQ(KRV_datafilepart("d.lp"), "d.lp");
}

/* Every format written and read by its name, plain and compressed. */
TEST_F(DataFileTest, EveryFormatRoundTrips) {
  small_problem(env, task);
  // back is used again for each format, so every read also has to replace the problem that the
  // former pass left there.
  for (const char *tag : {"model.lp", "model.MPS", "model.mps.gz", "model.lp.gz", "model.kbt",
                          "a.lp.mps"}) {
    const std::string path = file(tag);
    msg.lines.clear();
    ASSERT_EQ(KRV_writedata(env, task, path.c_str()), 0) << tag << err.all();
    EXPECT_TRUE(exists(path)) << tag;
    // A .kbt file is expected to be gzip data without ".gz" in its name.
    EXPECT_EQ(gzip_magic(path), std::string(tag).find(".gz") != std::string::npos ||
                                    std::string(tag).find(".kbt") != std::string::npos)
        << tag;
    EXPECT_EQ(count("Writing "), 1) << tag;
    EXPECT_EQ(count("done writing. Time: "), 1) << tag;
    msg.lines.clear();
    ASSERT_EQ(read(path), 0) << tag << err.all();
    EXPECT_EQ(same(task, back), "") << tag;
    EXPECT_EQ(count("Reading "), 1) << tag;
    EXPECT_EQ(count("done reading. Time: "), 1) << tag;
  }
  /* the format of a.lp.mps is MPS for the writer as for the reader */
  const std::string text = read_text(temp_path("a.lp.mps"));
  // This relies on temp_path giving the same path for the same tag; the file is still there, as
  // TearDown removes it.
  EXPECT_EQ(text.compare(0, 4, "NAME"), 0) << text;
}

TEST_F(DataFileTest, ProgressLines) {
  small_problem(env, task);
  const std::string path = file("lines.lp");
  ASSERT_EQ(KRV_writedata(env, task, path.c_str()), 0);
  // One call prints three lines: the header, the time and a bare newline.
  ASSERT_EQ(msg.lines.size(), 3u);
  EXPECT_EQ(msg.lines[0], "Writing lp file - " + path + "\n");
  EXPECT_EQ(msg.lines[1].substr(0, 20), "done writing. Time: ");
  EXPECT_EQ(msg.lines[2], "\n");
  msg.lines.clear();
  // A time is never negative, so -1.0 shows later whether the read has set the item.
  back->dinf[KRV_DINF_RD_CPUTIME] = -1.0;
  ASSERT_EQ(read(path), 0);
  ASSERT_EQ(msg.lines.size(), 3u);
  EXPECT_EQ(msg.lines[0], "Reading lp file - " + path + "\n");
  char done[64];
  // The expected line is built from the stored item after the read, so the printed time and the
  // stored time have to agree.
  snprintf(done, sizeof done, "done reading. Time: %.2f\n", back->dinf[KRV_DINF_RD_CPUTIME]);
  EXPECT_EQ(msg.lines[1], done);
  EXPECT_GE(back->dinf[KRV_DINF_RD_CPUTIME], 0.0);
}

TEST_F(DataFileTest, NameErrors) {
  small_problem(env, task);
  // The test makes no model.txt, yet the code is about the format and not about opening: the name
  // is judged first.
  EXPECT_EQ(KRV_readdata(env, back, "model.txt"), KRV_RES_ERR_DATA_FILE_EXT);
  EXPECT_EQ(lasterr(), "KORVA Error 1055   -  The data file format cannot be determined from "
                       "the file name 'model.txt' \n");
  EXPECT_EQ(KRV_writedata(env, task, "model.txt"), KRV_RES_ERR_DATA_FILE_EXT);
  EXPECT_EQ(lasterr(), "KORVA Error 1055   -  The data file format cannot be determined from "
                       "the file name 'model.txt' \n");
  /* no name at all */
  EXPECT_EQ(KRV_readdata(env, back, nullptr), KRV_RES_ERR_FILE_OPEN);
  EXPECT_EQ(lasterr(), "KORVA Error 1052   -  An error occurred while opening file ''. \n");
  EXPECT_EQ(KRV_writedata(env, task, ""), KRV_RES_ERR_FILE_OPEN);
  EXPECT_EQ(lasterr(), "KORVA Error 1052   -  An error occurred while opening file ''. \n");
  /* the name parameter stands in for a missing argument */
  const std::string path = file("param.lp");
  // Set on both tasks, since the write and the read each look at the parameter of their own task.
  // It has to come after the checks above, which need it empty to get the error for ''.
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_DATA_FILE_NAME, path.c_str()), 0);
  ASSERT_EQ(KRV_putstrparam(env, back, KRV_SPAR_DATA_FILE_NAME, path.c_str()), 0);
  EXPECT_EQ(KRV_writedata(env, task, nullptr), 0);
  testing::internal::CaptureStdout();
  // The write above passed a null pointer and this read passes an empty string; both fall back on
  // the parameter.
  EXPECT_EQ(KRV_readdata(env, back, ""), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(same(task, back), "");
  EXPECT_EQ(KRV_readdata(env, nullptr, path.c_str()), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(KRV_writedata(env, nullptr, path.c_str()), KRV_RES_ERR_NULL_TASK);
}

TEST_F(DataFileTest, MissingFiles) {
  for (const char *name : {"missing.lp", "missing.mps", "missing.lp.gz"}) {
    // The directory does not exist, so the same path fails for reading and for writing.
    const std::string path = ::testing::TempDir() + "korva_no_such_dir/" + name;
    msg.lines.clear();
    err.lines.clear();
    EXPECT_EQ(KRV_readdata(env, back, path.c_str()), KRV_RES_ERR_FILE_OPEN) << name;
    EXPECT_EQ(err.all(), "KORVA Error 1052   -  An error occurred while opening file '" + path +
                             "'. \n");
    // The header and the time line are printed even though nothing was opened.
    ASSERT_EQ(msg.lines.size(), 3u) << name;
    EXPECT_EQ(msg.lines[1], "done reading. Time: 0.00\n");
    EXPECT_EQ(msg.lines[2], "\n");
    /* a file that cannot be made: the code, no message, the done line */
    small_problem(env, task);
    msg.lines.clear();
    err.lines.clear();
    EXPECT_EQ(KRV_writedata(env, task, path.c_str()), KRV_RES_ERR_FILE_OPEN) << name;
    EXPECT_TRUE(err.lines.empty()) << err.all();
    EXPECT_EQ(count("done writing. Time: "), 1);
  }
  /* text that did not reach the disk */
  if (exists("/dev/full")) {
    // On Linux /dev/full can be opened but every write to it fails for lack of space, which
    // separates the write error from the open error.
    small_problem(env, task);
    // The name has no extension, so without an explicit format the call would end with
    // KRV_RES_ERR_DATA_FILE_EXT.
    task->iparval[KRV_IPAR_WRITE_DATA_FORMAT] = KRV_DATA_FORMAT_LP;
    EXPECT_EQ(KRV_writedata(env, task, "/dev/full"), KRV_RES_ERR_FILE_WRITE);
  }
}

TEST_F(DataFileTest, CompressionAndFormatParameters) {
  small_problem(env, task);
  /* the compression flag adds ".gz" */
  const std::string out = file("out.mps"), outgz = file("out.mps.gz");
  task->iparval[KRV_IPAR_WRITE_DATA_COMPRESSED] = 1;
  ASSERT_EQ(KRV_writedata(env, task, out.c_str()), 0);
  EXPECT_FALSE(exists(out));
  ASSERT_TRUE(exists(outgz));
  EXPECT_TRUE(gzip_magic(outgz));
  // The write was the last call to print, and its header is the first of its three lines, hence
  // size() - 3.
  EXPECT_EQ(msg.lines[msg.lines.size() - 3], "Writing mps file - " + outgz + "\n");
  ASSERT_EQ(read(outgz), 0);
  EXPECT_EQ(same(task, back), "");
  /* any positive value is the flag; LP likewise */
  const std::string lp = file("c.lp"), lpgz = file("c.lp.gz");
  task->iparval[KRV_IPAR_WRITE_DATA_COMPRESSED] = 7;
  ASSERT_EQ(KRV_writedata(env, task, lp.c_str()), 0);
  EXPECT_TRUE(gzip_magic(lpgz));
  ASSERT_EQ(read(lpgz), 0);
  EXPECT_EQ(same(task, back), "");

  /* an explicit format does not look at ".gz": the file is plain, and the
   * gzip reader passes it through */
  const std::string plain = file("plain.mps.gz");
  // The value 7 from above would otherwise still ask for compression here.
  task->iparval[KRV_IPAR_WRITE_DATA_COMPRESSED] = 0;
  task->iparval[KRV_IPAR_WRITE_DATA_FORMAT] = KRV_DATA_FORMAT_MPS;
  ASSERT_EQ(KRV_writedata(env, task, plain.c_str()), 0);
  EXPECT_FALSE(gzip_magic(plain));
  EXPECT_EQ(read_text(plain).compare(0, 4, "NAME"), 0);
  ASSERT_EQ(read(plain), 0);
  EXPECT_EQ(same(task, back), "");

  /* a read format overrides the name */
  const std::string lpnamed = file("lp_inside.mps");
  task->iparval[KRV_IPAR_WRITE_DATA_FORMAT] = KRV_DATA_FORMAT_LP;
  ASSERT_EQ(KRV_writedata(env, task, lpnamed.c_str()), 0);
  EXPECT_EQ(read_text(lpnamed).compare(0, 18, "\\ Created by KORVA"), 0);
  // back has no read format set yet, so the name chooses the MPS reader, which must refuse LP
  // text.
  EXPECT_NE(read(lpnamed), 0) << "read as MPS by its name";
  back->iparval[KRV_IPAR_READ_DATA_FORMAT] = KRV_DATA_FORMAT_LP;
  msg.lines.clear();
  ASSERT_EQ(read(lpnamed), 0);
  EXPECT_EQ(msg.lines[0], "Reading lp file - " + lpnamed + "\n");
  EXPECT_EQ(same(task, back), "");
}

TEST_F(DataFileTest, TaskFilesPrintOnlyTheirOwnLines) {
  small_problem(env, task);
  // Set on task alone, so finding 12 in back at the end shows that it came through the file.
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_PRECISION, 12), 0);
  const std::string path = file("whole.kbt");
  ASSERT_EQ(KRV_writedata(env, task, path.c_str()), 0);
  EXPECT_EQ(count("Writing "), 1);
  msg.lines.clear();
  back->dinf[KRV_DINF_RD_CPUTIME] = -1.0;
  ASSERT_EQ(read(path), 0);
  EXPECT_EQ(count("Reading "), 1);
  EXPECT_EQ(count("done reading"), 1);
  EXPECT_EQ(same(task, back), "");
  /* the binary task file keeps the parameters too */
  EXPECT_EQ(back->iparval[KRV_IPAR_WRITE_PRECISION], 12);
}

}  // namespace
