/* MPS line reader: comment and blank lines, header keywords, the fields of
 * the strict, relaxed and free layouts, number texts, whole lines of any
 * length. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "korva/readmps.h"

namespace {

/* A line source over fixed lines, delivering pieces of at most size - 1
 * characters as a file's line reads do. */
struct Lines {
  std::vector<std::string> lines;
  size_t next = 0, off = 0;
  int calls = 0;
  static int source(void *h, int size, char *buf) {
    Lines *l = static_cast<Lines *>(h);
    ++l->calls;
    if (l->next >= l->lines.size()) return 0;
    const std::string &s = l->lines[l->next];
    size_t n = std::min((size_t)size - 1, s.size() - l->off);
    memcpy(buf, s.data() + l->off, n);
    buf[n] = '\0';
    l->off += n;
    if (l->off >= s.size()) {
      ++l->next;
      l->off = 0;
    }
    return 1;
  }
};

class LineReader : public ::testing::Test {
 protected:
  void TearDown() override {
    rm_free(&rm);
    EXPECT_EQ(rm, nullptr);
    memman_delete(&mm);
  }
  /* A reader over the lines, each given a line feed. */
  void open(int mode, const std::vector<std::string> &lines, int width = 1024) {
    rm_free(&rm);
    src = Lines{};
    for (const std::string &l : lines) src.lines.push_back(l + "\n");
    rm = rm_make(mm, nullptr, mode, width, &src, Lines::source);
    ASSERT_NE(rm, nullptr);
  }
  /* Reads one data line of section with every output taken. */
  int read(int section) { return rm_read(rm, section, &t1, &t2, &t3, &n4, &t5, &n6); }

  memman *mm = memman_make(malloc, free);
  rm_state *rm = nullptr;
  Lines src;
  const char *t1 = nullptr, *t2 = nullptr, *t3 = nullptr, *t5 = nullptr;
  double n4 = -1.0, n6 = -1.0;
};

/* Columns are 1-based: the text starts in column col. */
std::string at(std::string line, int col, const std::string &text) {
  if ((int)line.size() < col - 1) line.resize(col - 1, ' ');
  return line + text;
}

TEST_F(LineReader, NumberTexts) {
  open(RM_RELAXED, {});
  struct Case {
    const char *text;
    int ok;
    double value;
  };
  const Case cases[] = {
      {"1.5D3", 1, 1500.0}, {"-.25", 1, -0.25},  {".", 1, 0.0},     {"+.5", 1, 0.5},
      {".5", 1, 0.5},       {"-7.113", 1, -7.113}, {"1.", 1, 1.0},   {"2.5e-3", 1, 0.0025},
      {"1 000", 1, 1000.0}, {"", 1, 0.0},         {"abc", 0, 0.0},  {"1.5x", 0, 0.0},
      {"1.5E", 0, 0.0},     {"--1", 0, 0.0},
      /* only finite decimal numbers: their values could not be written back */
      {"nan", 0, 0.0},      {"-inf", 0, 0.0},      {"Infinity", 0, 0.0}, {"0x1p3", 0, 0.0},
      {"1e999", 0, 0.0},    {"-1D400", 0, 0.0},    {"1e-400", 1, 0.0},   {"1.7976931348623157e308", 1, 1.7976931348623157e308},
  };
  for (const Case &c : cases) {
    double v = -99.0;
    EXPECT_EQ(rm_tonumber(rm, c.text, (int)strlen(c.text), &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST_F(LineReader, StrictFieldsSitInTheirColumns) {
  const std::string line = at(at(at("", 5, "X1"), 15, "R1"), 25, "1.0");
  const std::string full = at(at(at(line, 40, "R2"), 50, "-2.5"), 63, "ignored text");
  const std::string longnum = at(at("", 5, "X1"), 25, "1.00000000001"); /* 13 characters */
  open(RM_STRICT, {line, full, longnum});
  ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK);
  EXPECT_STREQ(t2, "X1");
  EXPECT_STREQ(t3, "R1");
  EXPECT_EQ(n4, 1.0);
  EXPECT_STREQ(t5, "");
  EXPECT_EQ(n6, 0.0);
  ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK);
  EXPECT_STREQ(t5, "R2");
  EXPECT_EQ(n6, -2.5);
  EXPECT_EQ(read(RM_SEC_COLUMNS), RM_FIELDERR + 4);
}

/* A failed split leaves its line current (a pass ends at it), so each case
 * of fault below gets a reader of its own. */
TEST_F(LineReader, RelaxedNumbersMayRunIntoBlankRoom) {
  const std::string num14 = "1.234567890123"; /* columns 25-38 */
  open(RM_RELAXED, {at(at(at(at("", 5, "X1"), 15, "R1"), 25, num14), 40, "R2"),
                    at(at(at(at(at("", 5, "X1"), 15, "R1"), 25, "1"), 40, "R2"), 50,
                       "3.14159265358979323846"),
                    at(at(at("", 5, "X1"), 15, "R1"), 25, "12345.678901234567")});
  ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK);
  EXPECT_EQ(n4, 1.234567890123);
  EXPECT_STREQ(t5, "R2");
  ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK);
  EXPECT_EQ(n6, 3.14159265358979323846);
  /* field 4 with nothing after it runs to the end of the line */
  ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK);
  EXPECT_EQ(n4, 12345.678901234567);
  /* ending in column 39 it touches field 5 */
  open(RM_RELAXED, {at(at(at(at("", 5, "X1"), 15, "R1"), 25, num14 + "4"), 40, "R2")});
  EXPECT_EQ(read(RM_SEC_COLUMNS), RM_FIELDERR + 4);
  /* strict keeps the number in its 12 columns */
  open(RM_STRICT, {at(at(at(at("", 5, "X1"), 15, "R1"), 25, num14), 40, "R2")});
  EXPECT_EQ(read(RM_SEC_COLUMNS), RM_FIELDERR + 4);
}

TEST_F(LineReader, FixedGapsAndNamesWithBlanks) {
  open(RM_RELAXED,
       {at(at(at(at("", 5, "DEDO3 1R"), 15, " RNG 1"), 25, "2"), 63, "comment after 62"),
        at(at(at("", 2, "UP"), 5, "BND"), 15, "X 1")});
  ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK);
  EXPECT_STREQ(t2, "DEDO3 1R");
  EXPECT_STREQ(t3, " RNG 1");
  EXPECT_EQ(n4, 2.0);
  ASSERT_EQ(read(RM_SEC_BOUNDS), RM_OK);
  EXPECT_STREQ(t1, "UP");
  EXPECT_STREQ(t2, "BND");
  EXPECT_STREQ(t3, "X 1");
  struct Case {
    std::string line;
    int status;
  };
  const Case faults[] = {
      {at(at(at("", 5, "X1"), 15, "R1"), 62, "x"), RM_FIELDERR + 6}, /* column 62 closes field 6 */
      {at(at("", 5, "LONGNAME9"), 15, "R1"), RM_FIELDERR + 2},      /* into the gap of field 2 */
      {at(at("", 5, "X1"), 15, "R1 3456 9"), RM_FIELDERR + 3},
      {at(at(at("", 5, "X1"), 15, "R1"), 25, "1.0.0"), RM_FIELDERR + 4},
      {at(at(at(at("", 5, "X1"), 15, "R1"), 25, "1"), 49, "y"), RM_FIELDERR + 5},
  };
  for (const Case &c : faults) {
    open(RM_RELAXED, {c.line});
    EXPECT_EQ(read(RM_SEC_COLUMNS), c.status) << c.line;
  }
}

TEST_F(LineReader, FreeLayoutTokens) {
  open(RM_FREE, {"    X1 'MARKER' 'INTORG'", " N obj", " UP bnd x1 4", "  rhs r1 1 r2 2 extra",
                 "  x1 r1 1.0e"});
  ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK);
  EXPECT_STREQ(t2, "X1");
  EXPECT_STREQ(t3, "'MARKER'");
  EXPECT_EQ(n4, 0.0);
  EXPECT_STREQ(t5, "'INTORG'");
  ASSERT_EQ(rm_readrow(rm, &t1, &t2), RM_OK);
  EXPECT_STREQ(t1, "N");
  EXPECT_STREQ(t2, "obj");
  ASSERT_EQ(read(RM_SEC_BOUNDS), RM_OK);
  EXPECT_STREQ(t1, "UP");
  EXPECT_STREQ(t2, "bnd");
  EXPECT_STREQ(t3, "x1");
  EXPECT_EQ(n4, 4.0);
  ASSERT_EQ(read(RM_SEC_RHS), RM_OK);
  EXPECT_STREQ(t1, "");
  EXPECT_STREQ(t2, "rhs");
  EXPECT_STREQ(t5, "r2");
  EXPECT_EQ(n6, 2.0);
  EXPECT_EQ(read(RM_SEC_COLUMNS), RM_FIELDERR + 4);
}

TEST_F(LineReader, HeaderArguments) {
  open(RM_FREE, {"QSECTION R1", "CSECTION k1 0.5 RQUAD"});
  int sec = -1;
  const char *a3, *a5;
  double a4 = -1;
  ASSERT_EQ(rm_readsection(rm, &sec, &a3, &a4, &a5, nullptr), RM_OK);
  EXPECT_EQ(sec, RM_SEC_QSECTION);
  EXPECT_STREQ(a3, "R1");
  ASSERT_EQ(rm_readsection(rm, &sec, &a3, &a4, &a5, nullptr), RM_OK);
  EXPECT_EQ(sec, RM_SEC_CSECTION);
  EXPECT_STREQ(a3, "k1");
  EXPECT_EQ(a4, 0.5);
  EXPECT_STREQ(a5, "RQUAD");
  /* the fixed layouts take the argument from columns 15-22 on */
  open(RM_RELAXED, {at(at(at("CSECTION", 15, "cone 1"), 25, "0"), 40, "QUAD")});
  ASSERT_EQ(rm_readsection(rm, &sec, &a3, &a4, &a5, nullptr), RM_OK);
  EXPECT_STREQ(a3, "cone 1");
  EXPECT_EQ(a4, 0.0);
  EXPECT_STREQ(a5, "QUAD");
  /* the keyword itself is kept for error reports */
  EXPECT_EQ(std::string(rm_line(rm)).substr(0, 8), "CSECTION");
}

TEST_F(LineReader, KeywordsCommentsAndBlankLines) {
  open(RM_RELAXED, {"* comment", "NAMEXYZ", "", "   ", "RANGES", "*", "RHS", "ROWSX",
                    " N  obj\r", "OBJSENSE", "ENDATA"});
  int sec = -1;
  ASSERT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_OK);
  EXPECT_EQ(sec, RM_SEC_NAME);
  EXPECT_EQ(rm_linenum(rm), 2);
  EXPECT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_EMPTY);
  EXPECT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_EMPTY);
  ASSERT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_OK);
  EXPECT_EQ(sec, RM_SEC_RANGES);
  ASSERT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_OK);
  EXPECT_EQ(sec, RM_SEC_RHS);
  EXPECT_EQ(rm_linenum(rm), 7);
  ASSERT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_OK);
  EXPECT_EQ(sec, RM_SEC_ROWS);
  ASSERT_EQ(rm_readrow(rm, &t1, &t2), RM_OK);
  EXPECT_STREQ(t2, "obj"); /* the carriage return is cut with the line end */
  /* the next header is returned again to the header read */
  EXPECT_EQ(rm_readrow(rm, &t1, &t2), RM_HEADER);
  EXPECT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_NOSECTION);
  EXPECT_STREQ(rm_line(rm), "OBJSENSE");
  EXPECT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_NOSECTION);
  EXPECT_EQ(rm_linenum(rm), 10);
}

/* A name cannot end in a carriage return: the writer's line would lose it
 * when read again, so the reader ends every line at its first one. */
TEST_F(LineReader, CarriageReturnEndsTheLine) {
  for (int mode : {RM_RELAXED, RM_FREE}) {
    open(mode, {" N  ab\r\r cd", " E  \r\rxy", "    x1        r1        1.0\r    r2  2.0"});
    ASSERT_EQ(rm_readrow(rm, &t1, &t2), RM_OK) << mode;
    EXPECT_STREQ(t2, "ab") << mode;
    ASSERT_EQ(rm_readrow(rm, &t1, &t2), RM_OK) << mode;
    EXPECT_STREQ(t1, "E") << mode;
    EXPECT_STREQ(t2, "") << mode;
    ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK) << mode;
    EXPECT_STREQ(t3, "r1") << mode;
    EXPECT_EQ(n4, 1.0) << mode;
    EXPECT_STREQ(t5, "") << mode;
  }
}

TEST_F(LineReader, EndOfInputStays) {
  open(RM_RELAXED, {"ROWS"});
  int sec;
  ASSERT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_OK);
  EXPECT_EQ(read(RM_SEC_ROWS), RM_EOF);
  const int calls = src.calls;
  EXPECT_EQ(read(RM_SEC_ROWS), RM_EOF);
  EXPECT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_EOF);
  EXPECT_EQ(src.calls, calls);
}

TEST_F(LineReader, ProblemName) {
  open(RM_RELAXED, {"NAME          AFIRO", "NAME", "NAMEX   my model", "ROWS"});
  const char *name = nullptr;
  int sec;
  const char *expect[] = {"AFIRO", "", "my model"};
  for (const char *e : expect) {
    ASSERT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_OK);
    ASSERT_EQ(rm_readname(rm, &name), RM_OK);
    EXPECT_STREQ(name, e);
  }
  ASSERT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_OK);
  EXPECT_EQ(rm_readname(rm, &name), RM_NONAME);
}

TEST_F(LineReader, LinesOfAnyLengthAreReadWhole) {
  const std::string big(3000, 'a');
  const std::string comment = "*" + std::string(5000, '-');
  open(RM_FREE, {comment, "  " + big + " r1 2.5", "  x2 r1 1"}, 8);
  ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK);
  EXPECT_EQ(rm_linenum(rm), 2);
  EXPECT_EQ(std::string(t2), big);
  EXPECT_STREQ(t3, "r1");
  EXPECT_EQ(n4, 2.5);
  ASSERT_EQ(read(RM_SEC_COLUMNS), RM_OK);
  EXPECT_STREQ(t2, "x2");
  EXPECT_EQ(rm_linenum(rm), 3);
}

TEST_F(LineReader, LastLineWithoutLineEnd) {
  open(RM_RELAXED, {});
  src.lines = {"ROWS\n", " N  obj"};
  int sec;
  ASSERT_EQ(rm_readsection(rm, &sec, nullptr, nullptr, nullptr, nullptr), RM_OK);
  ASSERT_EQ(rm_readrow(rm, &t1, &t2), RM_OK);
  EXPECT_STREQ(t2, "obj");
  EXPECT_EQ(rm_readrow(rm, &t1, &t2), RM_EOF);
}

TEST_F(LineReader, UnknownSectionIsAProgrammingError) {
  open(RM_RELAXED, {" x"});
  EXPECT_EXIT(
      {
        dup2(2, 1);
        rm_read(rm, RM_SEC_ENDATA, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1), "readmps");
}

}  // namespace
