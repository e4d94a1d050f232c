/*
 * Checks how text echoed to the environment's streams is cut into lines, copied to the log,
 * formatted as errors or warnings, and written to linked files. The fixture links a sink to each
 * stream, and all sinks append to one shared event list, so a test sees both the text and the
 * order of delivery across streams. Text stays in a per-stream buffer until a newline or 1024
 * characters complete a line; only then does an event appear. Two further tests call the code
 * formatter and the case-blind search directly, without an environment.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "korva/korva_int.h"
#include "support/capture.h"

namespace {

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (int s = 0; s < KRV_STREAM_MAX; ++s) {
      // The environment is handed the address of this array element, so the sinks must stay in
      // place until they are unlinked.
      sinks[s] = OrderSink{&events, s};
      KRV_linkfunctostream(env, s, &sinks[s], OrderSink::func);
    }
  }
  void TearDown() override {
    // Unlink before deleting, so that nothing echoed during the deletion can reach the sinks.
    for (int s = 0; s < KRV_STREAM_MAX; ++s) KRV_linkfunctostream(env, s, nullptr, nullptr);
    KRV_deleteenv(&env);
  }
  KRVenv_t env = nullptr;
  std::vector<std::pair<int, std::string>> events;
  OrderSink sinks[KRV_STREAM_MAX];
};

TEST_F(StreamTest, PartialLinesJoinAndTheLogFollows) {
  KRV_echo(env, KRV_STREAM_MSG, "abc");
  // Without a newline the text is only held back; the next call completes the line.
  EXPECT_TRUE(events.empty());
  KRV_echo(env, KRV_STREAM_MSG, "def\n");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], std::make_pair(KRV_STREAM_MSG, std::string("abcdef\n")));
  EXPECT_EQ(events[1], std::make_pair(KRV_STREAM_LOG, std::string("abcdef\n")));
}

TEST_F(StreamTest, FullLineOf1024Characters) {
  std::string a(600, 'a'), b(600, 'b');
  KRV_echo(env, KRV_STREAM_LOG, "%s", a.c_str());
  KRV_echo(env, KRV_STREAM_LOG, "%s", b.c_str());
  // 600 + 424 characters fill the line, leaving 600 - 424 = 176 pending. There is one event, not
  // two, because text sent to the log itself is not copied again.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, a + std::string(424, 'b'));
  EXPECT_EQ(env->linelen[KRV_STREAM_LOG], 176);
}

/* One call longer than the line buffer comes out as full lines with the
 * rest pending, nothing cut. */
TEST_F(StreamTest, LongTextIsSplitIntoFullLines) {
  std::string big(3000, 'x');
  KRV_echo(env, KRV_STREAM_LOG, "%s", big.c_str());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second, std::string(1024, 'x'));
  EXPECT_EQ(events[1].second, std::string(1024, 'x'));
  // Two full lines take 2048 characters, so 952 remain in the buffer.
  EXPECT_EQ(env->linelen[KRV_STREAM_LOG], 3000 - 2048);
}

TEST_F(StreamTest, NewlineAloneIsALine) {
  KRV_echo(env, KRV_STREAM_WRN, "\n");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second, "\n");
  EXPECT_EQ(events[0].first, KRV_STREAM_WRN);
}

TEST_F(StreamTest, InvalidStreams) {
  EXPECT_EQ(KRV_echo(env, 4, "x"), KRV_RES_ERR_INVALID_STREAM);
  EXPECT_EQ(KRV_echo(env, -1, "x"), KRV_RES_ERR_INVALID_STREAM);
  EXPECT_EQ(KRV_linkfunctostream(env, 4, nullptr, nullptr), KRV_RES_ERR_INVALID_STREAM);
  // The calls so far report the bad stream only by return code. Linking a file also echoes the
  // error, which is why the list must still be empty here.
  EXPECT_TRUE(events.empty()); /* returned, not echoed */
  EXPECT_EQ(KRV_linkfiletostream(env, 4, "f", 0), KRV_RES_ERR_INVALID_STREAM);
  ASSERT_EQ(events.size(), 2u); /* echoed: error stream and log */
  EXPECT_EQ(events[0].second, "KORVA Error 1062   -  4 is an invalid stream. \n");
  EXPECT_EQ(KRV_echo(nullptr, 0, "x"), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_linkfiletostream(nullptr, 0, "f", 0), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_linkfunctostream(nullptr, 0, nullptr, nullptr), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_echointro(nullptr, 0), KRV_RES_ERR_NULL_ENV);
}

TEST_F(StreamTest, EchoFormats) {
  KRV_echocode(env, nullptr, 1204, 7, "subj");
  ASSERT_EQ(events.size(), 2u);
  const std::string err =
      "KORVA Error 1204   -  The index value 7 occurring in argument 'subj' is too large. \n";
  EXPECT_EQ(events[0], std::make_pair(KRV_STREAM_ERR, err));
  EXPECT_EQ(events[1], std::make_pair(KRV_STREAM_LOG, err));
  events.clear();
  // The code picks the stream: 55 goes out as a warning, 1204 above as an error, and 0 produces
  // nothing.
  KRV_echocode(env, nullptr, 55, 3);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], std::make_pair(KRV_STREAM_WRN,
                                      std::string("KORVA Warning 55     -  3 zero element(s) in A "
                                                  "are specified. \n")));
  events.clear();
  KRV_echocode(env, nullptr, 0);
  EXPECT_TRUE(events.empty());
  /* terminations are errors */
  KRV_echocode(env, nullptr, 4001);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].second, "KORVA Error 4001   -  Maximum amount of time exceeded. \n");
}

TEST(EchoFormat, EmptyMessageHasNoDash) {
  char line[256];
  // The code fills a six-character field: 1050 gets two blanks, 57 gets four. A message adds " - "
  // and keeps its own blanks, so " m " comes out as "-  m ". Null and empty messages are treated
  // alike.
  KRV_formatcode(line, sizeof line, 1050, "");
  EXPECT_STREQ(line, "KORVA Error 1050  \n");
  KRV_formatcode(line, sizeof line, 57, nullptr);
  EXPECT_STREQ(line, "KORVA Warning 57    \n");
  KRV_formatcode(line, sizeof line, 57, " m ");
  EXPECT_STREQ(line, "KORVA Warning 57     -  m \n");
}

TEST_F(StreamTest, Intro) {
  KRV_echointro(env, 1);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0].second, "\n");
  EXPECT_EQ(events[2].second, "KORVA Version 2.1 (Revision: 18 Build: 4)\n");
  EXPECT_EQ(events[4].second, "\n");
}

// Returns the whole file, or an empty string if it cannot be opened.
std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(StreamTest, LinkedFilesReceiveLinesVerbatim) {
  std::string path = ::testing::TempDir() + "korva_stream_file.txt";
  ASSERT_EQ(KRV_linkfiletostream(env, KRV_STREAM_MSG, path.c_str(), 0), 0);
  // The percent sign travels as an argument, so it must reach the file without being read as a
  // format again.
  KRV_echo(env, KRV_STREAM_MSG, "%s", "100% sure\n");
  /* a second link in append mode closes the old file without "File closed" */
  ASSERT_EQ(KRV_linkfiletostream(env, KRV_STREAM_MSG, path.c_str(), 1), 0);
  KRV_echo(env, KRV_STREAM_MSG, "more\n");
  // A null name unlinks the file and writes the closing line, so the text is complete before it is
  // read back.
  ASSERT_EQ(KRV_linkfiletostream(env, KRV_STREAM_MSG, nullptr, 0), 0);
  EXPECT_EQ(env->stream[KRV_STREAM_MSG].file, nullptr);
  std::string text = slurp(path);
  EXPECT_EQ(text.rfind("\nFile opened: ", 0), 0u);
  size_t a = text.find("100% sure\n\nFile reopened: ");
  ASSERT_NE(a, std::string::npos) << text;
  size_t b = text.find("more\n\nFile closed: ", a);
  EXPECT_NE(b, std::string::npos) << text;
  // "more\n\n" is six characters long, so the first "File closed" in the whole text must be the
  // one at b + 6.
  EXPECT_EQ(text.find("File closed"), b + 6) << "no closing line before the reopen";
  remove(path.c_str());
}

TEST(FindNoCase, Cases) {
  struct Case {
    const char *text, *pattern;
    int found;
  } cases[] = {
      {"DATA.MPS.GZ", ".gz", 1}, {"a.lp", ".mps", 0}, {"", ".lp", 0},
      {"model.Kbt", ".KBT", 1},  {"Abxa", "ab", 1},   {"x.mp", ".mps", 0},
  };
  for (const Case &c : cases) {
    // Starts at -1 so that a search that leaves the result unset fails for both expected values.
    // The "Abxa" case shows that a match need not be at the end.
    int found = -1;
    KRV_findnocase(c.text, c.pattern, &found);
    EXPECT_EQ(found, c.found) << c.text << " / " << c.pattern;
  }
}

}  // namespace
