/* The log of an interior-point run as the progress hook writes it, and
 * the flushing of the streams during the iterations. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "road_script.h"
#include "temp_files.h"

namespace {

using namespace roads;

// One string per message the log receives, trailing blanks included, since the tests compare whole
// strings. The 2 constraints and 3 variables are those of the task built by fresh(), and 32, 256
// and 1 are the parameters put in SetUp.
const std::vector<std::string> HEADER = {
    "Computer   - L1 cache size (kb)     : 32            L2 cache size (kb)     : 256         \n",
    "KORVA      - problem name           :             \n",
    "KORVA      - objective sense        : min         \n",
    "KORVA      - problem type           : LO (linear optimization problem)\n",
    "KORVA      - constraints            : 2             variables              : 3           \n",
    "KORVA      - num int. var.          : 0           \n",
    "KORVA      - processors             : 1           \n"};

// The factor figures come from the record that the script fills after event 0, so these lines can
// only be written once event 1 hands that record over: numnzaat 3, numfacnz 5, flops 1234.0 shown
// as 1.23e+03.
const std::vector<std::string> TABLEHEAD = {
    "Optimizer  - solved problem         : the primal  \n",
    "Optimizer  - constraints            : 2             variables              : 3           \n",
    "Factor     - order time             : 0.00        \n",
    "Factor     - GP order used          : no            GP order time          : 0.00        \n",
    "Factor     - nonzeros before factor : 3             after factor           : 5           \n",
    "Factor     - offending columns      : 0             flops                  : 1.23e+03    \n",
    "ITE PFEAS    DFEAS    KAP/TAU  POBJ              DOBJ              MU       TIME  \n"};

/* the rows without their time field */
const std::vector<std::string> ROWS = {
    "0   1.0e+00  2.0e+00  1.0e+00  1.500000000e+00   1.000000000e+00   1.0e+00  ",
    "1   5.0e-01  1.0e+00  5.0e-01  2.500000000e+00   2.000000000e+00   1.0e-01  ",
    "2   3.3e-01  6.7e-01  2.5e-01  3.500000000e+00   3.000000000e+00   1.0e-02  ",
    "3   2.5e-01  5.0e-01  1.2e-01  4.500000000e+00   4.000000000e+00   1.0e-03  ",
    "4   2.0e-01  4.0e-01  6.2e-02  5.500000000e+00   5.000000000e+00   1.0e-04  ",
    "5   1.7e-01  3.3e-01  3.1e-02  6.500000000e+00   6.000000000e+00   1.0e-05  ",
    "6   1.4e-01  2.9e-01  1.6e-02  7.500000000e+00   7.000000000e+00   1.0e-06  "};

class LogTest : public RoadTest {
 protected:
  void SetUp() override {
    // The base goes first because it creates the env and task that the calls below write to.
    RoadTest::SetUp();
    // HEADER quotes the next three values literally, so they are pinned here.
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CACHE_SIZE_L1, 32), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CACHE_SIZE_L2, 256), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, 0), 0);
    /* events 0, 1 at iterations 0..6, 3; the interior-point time 1234 ms */
    set(IPM, [](call &c) {
      optinf *inf = c.inf;
      // Raised without a record, before any field below is set.
      c.event(0);
      inf->numcon = 2, inf->numvar = 3, inf->numnzaat = 3, inf->numfacnz = 5;
      inf->flops = 1234.0;
      double mu = 1.0;
      // Each pass yields one entry of ROWS. At it = 3: pfeas 1/4 = 2.5e-01, dfeas 2/4 = 5.0e-01,
      // pobj 4.5, dobj 4.0 and mu 1.0e-03 after three multiplications by 0.1.
      for (int it = 0; it <= 6; ++it, mu *= 0.1) {
        inf->iter = it;
        inf->pfeas = 1.0 / (it + 1), inf->dfeas = 2.0 / (it + 1);
        // Powers of two are exact in binary, so 1/8 = 0.125 is a true tie at two digits and prints
        // as 1.2e-01, not 1.3e-01; 1/16 gives 6.2e-02 likewise.
        inf->kapdivtau = 1.0 / (1 << it);
        inf->pobj = 1.5 + it, inf->dobj = 1.0 + it, inf->mu = mu;
        // Has to be set before the last event 1, because event 3 carries no record; the closing
        // line then shows 1234 ms as 1.23.
        if (it == 6) inf->ipmtime = 1234;
        c.event(1, inf);
      }
      c.event(3);
    });
  }
};

// Sets no print level and so relies on the one a new task has. The expected log is 1 start line, 7
// header lines, 7 table head lines, 7 rows and 2 closing strings, 24 in all.
TEST_F(LogTest, PrintLevelOne) {
  ASSERT_EQ(optimize(), 0);
  std::vector<std::string> want = {"Interior-point optimizer started.\n"};
  want.insert(want.end(), HEADER.begin(), HEADER.end());
  want.insert(want.end(), TABLEHEAD.begin(), TABLEHEAD.end());
  // Index of the first row, 15 here; the loop treats the entries from it up to the end of ROWS as
  // prefixes, as their time differs from run to run.
  const size_t rows = want.size();
  for (const std::string &r : ROWS) want.push_back(r);
  want.push_back("Interior-point optimizer terminated. Time: 1.23\n");
  want.push_back("\n");
  // Fatal on a mismatch, since the loop indexes msg.lines by positions in want.
  ASSERT_EQ(msg.lines.size(), want.size()) << msg.all();
  const std::regex timefield("[0-9]+\\.[0-9]{2} *\n");
  for (size_t k = 0; k < want.size(); ++k) {
    if (k >= rows && k < rows + ROWS.size()) {
      /* the request's processor seconds close each row */
      EXPECT_EQ(msg.lines[k].substr(0, want[k].size()), want[k]);
      EXPECT_TRUE(std::regex_match(msg.lines[k].substr(want[k].size()), timefield))
          << msg.lines[k];
      // Seven more characters: a time field padded to six, such as 0.00 and two blanks, plus the
      // newline. This holds for times below 1000 s.
      EXPECT_EQ(msg.lines[k].size(), want[k].size() + 7);
    } else {
      EXPECT_EQ(msg.lines[k], want[k]) << k;
    }
  }
}

// Comparing the whole vector also proves that the start line, table head, rows and closing lines
// are all gone.
TEST_F(LogTest, PrintLevelZeroKeepsTheHeaderOnly) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 0), 0);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(msg.lines, HEADER);
}

/* The log stream's file grows when the streams are flushed: at the
 * header, then at iterations 0, 3 and 6, whatever was printed between. */
TEST_F(LogTest, FlushesEveryThirdIteration) {
  tmpfiles::TempFiles files;
  const std::string path = files.path("log.txt");
  ASSERT_EQ(KRV_linkfiletostream(env, KRV_STREAM_LOG, path.c_str(), 0), 0);
  // Gives -1 when the file cannot be examined, so a file that was never created fails the check
  // for a size above 0.
  auto size = [&] {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1L;
  };
  HostProgress host;
  std::vector<long> atbegin, atiter;
  // The size is read inside the host function, while the run is still going, so it counts only
  // what has reached the file by then. The growth expected below therefore requires the hook to
  // flush before it calls the host.
  host.onevent = [&](int code) {
    if (code == KRV_CALLBACK_BEGIN_INTPNT) atbegin.push_back(size());
    if (code == KRV_CALLBACK_INTPNT) atiter.push_back(size());
  };
  ASSERT_EQ(KRV_putcallbackfunc(env, task, HostProgress::func, &host), 0);
  ASSERT_EQ(optimize(), 0);
  ASSERT_EQ(atbegin.size(), 1u);
  ASSERT_EQ(atiter.size(), 7u);
  EXPECT_GT(atbegin[0], 0) << "the header is flushed";
  EXPECT_GT(atiter[0], atbegin[0]);
  // The rows of iterations 1 and 2 are printed but not yet in the file; they arrive together with
  // row 3, which is why the size next moves at index 3.
  EXPECT_EQ(atiter[1], atiter[0]);
  EXPECT_EQ(atiter[2], atiter[0]);
  EXPECT_GT(atiter[3], atiter[2]);
  EXPECT_EQ(atiter[4], atiter[3]);
  EXPECT_EQ(atiter[5], atiter[3]);
  EXPECT_GT(atiter[6], atiter[5]);
  ASSERT_EQ(KRV_linkfiletostream(env, KRV_STREAM_LOG, nullptr, 0), 0);
}

/* The other events' lines, each by its print level. */
TEST_F(LogTest, LinesOfTheOtherEvents) {
  struct {
    int event;
    int level; /* parameter that switches the line */
    std::vector<std::string> lines;
  } cases[] = {
      {8, KRV_IPAR_BI_PRINT_LEVEL, {"Basis identification started.\n"}},
      {10, KRV_IPAR_BI_PRINT_LEVEL,
       {"Simplex reoptimization started.\n",
        "ITER      DEGITER   FEAS          POBJ                \n"}},
      {12, KRV_IPAR_BI_PRINT_LEVEL,
       {"7         2         1.500e-03     -2.5000000000e+00   \n"}},
      {13, KRV_IPAR_BI_PRINT_LEVEL, {"Simplex reoptimization finished.\n"}},
      {14, KRV_IPAR_BI_PRINT_LEVEL, {"Basis identification finished. Time: 0.42\n"}},
      {15, KRV_IPAR_PRESOLVE_PRINT_LEVEL, {"Presolve started.\n"}},
      {17, KRV_IPAR_BI_PRINT_LEVEL,
       {"Presolve   - time                   : 0.25        \n",
        "Eliminator - tries                  : 4             time                   : "
        "0.50        \n",
        "Eliminator - elim's                 : 3           \n",
        "Lin. dep.  - tries                  : 2             time                   : "
        "0.75        \n",
        "Lin. dep.  - number                 : 1           \n", "Presolve finished.\n"}},
      {7, KRV_IPAR_INTPNT_PRINT_LEVEL,
       {"Conic interior-point optimizer terminated. Time: 0.00\n", "\n"}},
  };
  // The hook is called directly here with no record, so the figures in the expected lines come
  // from these task items: 7, 2, 1.5e-3 and -2.5 make up the line of event 12, and 0.42 the time
  // of event 14.
  task->iinf[KRV_IINF_SIM_ITER] = 7, task->iinf[KRV_IINF_SIM_DEG_ITER] = 2;
  task->dinf[KRV_DINF_SIM_FEAS] = 1.5e-3, task->dinf[KRV_DINF_SIM_OBJ] = -2.5;
  task->dinf[KRV_DINF_BI_CPUTIME] = 0.42;
  task->dinf[KRV_DINF_INTPNT_CPUTIME] = 0.0;
  task->dstat[KRV_DSTAT_PRSLV_CPUTIME] = 0.25, task->dstat[KRV_DSTAT_PRSLV_ELICPUTIME] = 0.5;
  task->dstat[KRV_DSTAT_PRSLV_LDPCPUTIME] = 0.75;
  task->istat[KRV_ISTAT_PRSLV_ELINUMTRIES] = 4, task->istat[KRV_ISTAT_PRSLV_ELINUM] = 3;
  task->istat[KRV_ISTAT_PRSLV_LDPNUMTRIES] = 2, task->istat[KRV_ISTAT_PRSLV_LDPNUM] = 1;
  // Each event must print its lines at level 1 and nothing at level 0. The level goes back to 1 at
  // the end because several cases share the same parameter.
  for (auto &cs : cases) {
    msg.lines.clear();
    EXPECT_EQ(KRV_progresshook(task, cs.event), 0);
    EXPECT_EQ(msg.lines, cs.lines) << "event " << cs.event;
    ASSERT_EQ(KRV_putintparam(env, task, cs.level, 0), 0);
    msg.lines.clear();
    EXPECT_EQ(KRV_progresshook(task, cs.event), 0);
    EXPECT_TRUE(msg.lines.empty()) << "event " << cs.event;
    ASSERT_EQ(KRV_putintparam(env, task, cs.level, 1), 0);
  }
  /* presolve started follows its own level, the summary the other */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_PRINT_LEVEL, 0), 0);
  msg.lines.clear();
  KRV_progresshook(task, 15);
  KRV_progresshook(task, 17);
  EXPECT_EQ(msg.lines.back(), "Presolve finished.\n");
  // Six is the count for event 17 alone; a line from event 15 would make it seven.
  EXPECT_EQ(msg.lines.size(), 6u);
  /* silent events */
  msg.lines.clear();
  // The codes run up to 40, beyond the events raised elsewhere in these tests, which must print
  // nothing either.
  for (int e : {2, 6, 9, 11, 16, 18, 19, 22, 28, 40}) KRV_progresshook(task, e);
  EXPECT_TRUE(msg.lines.empty()) << msg.all();
}

/* The simplex's lines share the run's header flag with the interior-point
 * table; the simplex start prints the optimizer header whatever the level. */
TEST_F(LogTest, SimplexLines) {
  // Sends optimize() to the SIM script instead of the IPM one from SetUp.
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_SIM_PRINT_LEVEL, 0), 0);
  set(SIM, [](call &c) {
    c.event(20);
    for (int it = 0; it < 2; ++it) {
      c.inf->iter = 10 * it, c.inf->degiter = it, c.inf->siminf = 0.5, c.inf->pobj = 3.0;
      c.event(21, c.inf);
    }
  });
  ASSERT_EQ(optimize(), 0);
  // A copy, because the processor line differs here.
  std::vector<std::string> want = HEADER;
  /* the simplex does not set the thread count: the item of a new task */
  want[6] = "KORVA      - processors             : 0           \n";
  want.push_back("\n");
  // Expected once although event 21 comes twice: the first one prints the head and later ones only
  // their row.
  want.push_back("ITER      DEGITER   FEAS          POBJ                \n");
  want.push_back("0         0         5.000e-01     3.0000000000e+00    \n");
  want.push_back("10        1         5.000e-01     3.0000000000e+00    \n");
  EXPECT_EQ(msg.lines, want);
  // The items keep the values of the last event 21, where it = 1 gave iter 10 and degiter 1.
  EXPECT_EQ(task->iinf[KRV_IINF_SIM_ITER], 10);
  EXPECT_EQ(task->iinf[KRV_IINF_SIM_DEG_ITER], 1);
  EXPECT_EQ(task->dinf[KRV_DINF_SIM_OBJ], 3.0);
}

}  // namespace
