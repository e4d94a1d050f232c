/* The statistics file that KRV_optimize writes. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "optimize/optdef.h"
#include "road_script.h"
#include "temp_files.h"

namespace {

using namespace roads;

// Formats one row of the file. The value arrives as a double for integer and real rows alike, so
// isint must match the conversion in fmt: a %d format handed a double would be undefined
// behaviour. Rows are cut at 159 characters.
std::string line(const char *fmt, const char *key, double v, bool isint) {
  char t[160];
  if (isint)
    snprintf(t, sizeof t, fmt, key, (int)v);
  else
    snprintf(t, sizeof t, fmt, key, v);
  return t;
}

// Rebuilds the file's text from the task so that tests can compare whole files. The order matters:
// statpath() names the file, a run or KRV_writestatfile fills it, and expected() is called before
// the task changes again, since it reads the task's current figures.
class StatFileTest : public RoadTest {
 protected:
  /* The file's text for the task as it stands, from the key table. */
  std::string expected() {
    // Rows get their format through these pointers, never through a literal of their own, because
    // the loop at the end compares pointers to tell integer rows (L, D) from real ones. A new
    // integer format has to be added to that comparison too.
    const char *L = "%-20s = %-d\n", *D = "%-20s = %d\n", *M = "%-20s = %-.2e\n",
               *O = "%-20s = %-.12e\n", *T = "%-20s = %-.2f\n", *F = "%-20s = %-.8e\n";
    struct key {
      const char *name, *fmt;
      double v;
    };
    const int32_t *ii = task->iinf, *is = task->istat;
    const double *di = task->dinf, *ds = task->dstat;
    std::vector<key> keys = {{"optimizer", L, (double)is[KRV_ISTAT_OPTIMIZER]},
                             {"numcon", L, (double)task->numcon},
                             {"numvar", L, (double)task->numvar},
                             {"numcone", L, (double)task->numcone},
                             {"numintvar", L, (double)task->numintvar}};
    const char *prs[] = {"numcon", "numcfr", "numcfx", "numclo", "numcup", "numcra", "numcnl",
                         "numvar", "numvfr", "numvfx", "numvlo", "numvup", "numvra", "numvnl",
                         "numnza"};
    // The keys keep only c_str() pointers, so these strings must outlive them and must not move.
    // That is why the list is filled completely before the first pointer is taken: growing the
    // vector later could relocate the strings. It is cleared first because a test may call
    // expected() more than once.
    static std::vector<std::string> prsnames;
    prsnames.clear();
    for (const char *before : {"prslv_", "prslv_f"})
      for (const char *p : prs) prsnames.push_back(std::string(before) + p);
    // Fifteen names under two prefixes give 30 rows, read from consecutive istat entries. For k =
    // 15 the name is prslv_fnumcon and the entry is KRV_ISTAT_PRSLV_NUMCON + 15, so the order of
    // prs has to follow the order of the constants.
    for (int k = 0; k < 30; ++k)
      keys.push_back({prsnames[(size_t)k].c_str(), L, (double)is[KRV_ISTAT_PRSLV_NUMCON + k]});
    const char *ipm[] = {"intpnt_numcon", "intpnt_numvar",  "intpnt_numblo",    "intpnt_numbup",
                         "intpnt_numbfr", "intpnt_numcone", "intpnt_numconevar"};
    // These seven rows also rely on consecutive constants, starting at KRV_ISTAT_INTPNT_NUMCON.
    for (int k = 0; k < 7; ++k) keys.push_back({ipm[k], L, (double)is[KRV_ISTAT_INTPNT_NUMCON + k]});
    for (int w : {KRV_SOL_ITR, KRV_SOL_BAS, KRV_SOL_INT}) {
      // The zeros matter: an undefined solution skips the query below, yet its rows still appear,
      // with status 0 and measures 0. The number of rows therefore does not depend on which
      // solutions exist.
      int ps = 0, ss = 0, isdef = 0;
      double m[9] = {};
      KRV_solutiondef(env, task, w, &isdef);
      if (isdef) {
        EXPECT_EQ(KRV_getsolutioninf(env, task, w, &ps, &ss, &m[0], &m[1], &m[2], &m[3], &m[4],
                                     &m[5], &m[6], &m[7], &m[8]),
                  0);
      }
      /* m: pobj pbi pcni peqi inti dobj dbi dcni deqi */
      if (w == KRV_SOL_ITR) {
        keys.insert(keys.end(), {{"prosta", L, (double)ps}, {"solsta", L, (double)ss},
                                 {"maxpbi", M, m[1]}, {"maxpcni", M, m[2]}, {"maxpeqi", M, m[3]},
                                 {"maxdbi", M, m[6]}, {"maxdcni", M, m[7]}, {"maxdeqi", M, m[8]},
                                 {"pobj", O, m[0]}, {"dobj", O, m[5]}});
      } else if (w == KRV_SOL_BAS) {
        // Here bmaxdeqi comes before bmaxdcni, the reverse of the interior rows above, so m[8] is
        // used before m[7]. The text is compared byte for byte, so this order has to stay.
        keys.insert(keys.end(),
                    {{"bprosta", L, (double)ps}, {"bsolsta", L, (double)ss},
                     {"bmaxpbi", M, m[1]}, {"bmaxpcni", M, m[2]}, {"bmaxpeqi", M, m[3]},
                     {"bmaxdbi", M, m[6]}, {"bmaxdeqi", M, m[8]}, {"bmaxdcni", M, m[7]},
                     {"bpobj", O, m[0]}, {"bdobj", O, m[5]}});
      } else {
        // The integer solution has seven rows instead of ten: no dual measures and no dual
        // objective, but m[4] is added as imaxinti.
        keys.insert(keys.end(), {{"iprosta", L, (double)ps}, {"isolsta", L, (double)ss},
                                 {"imaxpbi", M, m[1]}, {"imaxpcni", M, m[2]},
                                 {"imaxpeqi", M, m[3]}, {"imaxinti", M, m[4]},
                                 {"ipobj", O, m[0]}});
      }
    }
    keys.insert(keys.end(),
                {{"intpnt_pobj", O, di[KRV_DINF_INTPNT_PRIMAL_OBJ]},
                 {"intpnt_dobj", O, di[KRV_DINF_INTPNT_DUAL_OBJ]},
                 {"intpnt_pfeas", O, di[KRV_DINF_INTPNT_PRIMAL_FEAS]},
                 {"intpnt_dfeas", O, di[KRV_DINF_INTPNT_DUAL_FEAS]},
                 {"intpnt_slvdual", L, (double)ii[KRV_IINF_INTPNT_SOLVE_DUAL]},
                 {"opt_cputime", T, di[KRV_DINF_OPTIMIZER_CPUTIME]},
                 {"opt_realtime", T, di[KRV_DINF_OPTIMIZER_REALTIME]},
                 {"prslv_cputime", T, ds[KRV_DSTAT_PRSLV_CPUTIME]},
                 {"prslv_elicputime", T, ds[KRV_DSTAT_PRSLV_ELICPUTIME]},
                 {"prslv_ldpcputime", T, ds[KRV_DSTAT_PRSLV_LDPCPUTIME]},
                 {"intpnt_cputime", T, di[KRV_DINF_INTPNT_CPUTIME]},
                 {"intpnt_ordtime", T, di[KRV_DINF_INTPNT_ORDTIME]},
                 {"intpnt_numfac", D, (double)is[KRV_ISTAT_INTPNT_NUMFAC]},
                 {"intpnt_numslv", D, (double)is[KRV_ISTAT_INTPNT_NUMSLV]},
                 {"intpnt_factime", T, ds[KRV_DSTAT_INTPNT_FACTIME]},
                 {"intpnt_slvtime", T, ds[KRV_DSTAT_INTPNT_SLVTIME]},
                 {"bi_cputime", T, di[KRV_DINF_BI_CPUTIME]},
                 {"bi_primal_cputime", T, ds[KRV_DSTAT_BI_PRIMAL_CPUTIME]},
                 {"bi_dual_cputime", T, ds[KRV_DSTAT_BI_DUAL_CPUTIME]},
                 {"bi_simplex_cputime", T, ds[KRV_DSTAT_BI_SIMPLEX_CPUTIME]},
                 {"sim_cputime", T, di[KRV_DINF_SIM_CPUTIME]},
                 {"psim_icputime", T, ds[KRV_DSTAT_PSIM_ICPUTIME]},
                 {"intpnt_iter", D, (double)ii[KRV_IINF_INTPNT_ITER]},
                 {"bi_iter", D, (double)ii[KRV_IINF_BI_ITER]},
                 {"sim_iter", D, (double)ii[KRV_IINF_SIM_ITER]},
                 {"psim_iiter", D, (double)is[KRV_ISTAT_PSIM_IITER]},
                 {"prslv_elinumtries", D, (double)is[KRV_ISTAT_PRSLV_ELINUMTRIES]},
                 {"prslv_elinum", D, (double)is[KRV_ISTAT_PRSLV_ELINUM]},
                 {"prslv_ldpnumtries", D, (double)is[KRV_ISTAT_PRSLV_LDPNUMTRIES]},
                 {"prslv_ldpnum", D, (double)is[KRV_ISTAT_PRSLV_LDPNUM]},
                 {"intpnt_facdim", D, (double)is[KRV_ISTAT_INTPNT_FACDIM]},
                 {"intpnt_numnzaat", D, (double)is[KRV_ISTAT_INTPNT_NUMNZAAT]},
                 {"intpnt_numfacnz", D, (double)ii[KRV_IINF_INTPNT_NUMFACNZ]},
                 {"intpnt_numoffcol", D, (double)ii[KRV_IINF_INTPNT_NUMOFFCOL]},
                 {"intpnt_numfacflops", F, ds[KRV_DSTAT_INTPNT_NUMFACFLOPS]},
                 {"mio_numcon", D, (double)ii[KRV_IINF_MIO_NUMCON]},
                 {"mio_numvar", D, (double)ii[KRV_IINF_MIO_NUMVAR]},
                 {"mio_numint", D, (double)ii[KRV_IINF_MIO_NUMINT]},
                 {"mio_numrelax", D, (double)ii[KRV_IINF_MIO_NUM_RELAX]},
                 {"mio_numbranch", D, (double)ii[KRV_IINF_MIO_NUM_BRANCH]}});
    // 5 sizes + 30 presolve + 7 interior-point + 10 + 10 + 7 solution rows + 40 closing rows =
    // 109. Adding a row means changing this number and the line counts in the tests.
    EXPECT_EQ(keys.size(), 109u);
    std::string text;
    for (const key &k : keys) text += line(k.fmt, k.name, k.v, k.fmt == L || k.fmt == D);
    return text;
  }
  /* Every information item and statistic a value of its own. */
  void distinct() {
    // The four arrays use different starts and steps, so a row that reads a neighbouring entry
    // shows a wrong number. The dinf steps of 1.25 survive two decimals exactly, and the dstat
    // steps of 7.0625 stay apart after rounding.
    for (int k = 0; k < KRV_IINF_MAX; ++k) task->iinf[k] = 101 + k;
    for (int k = 0; k < KRV_ISTAT_COUNT; ++k) task->istat[k] = 1001 + 3 * k;
    for (int k = 0; k < KRV_DINF_MAX; ++k) task->dinf[k] = 0.5 + 1.25 * k;
    for (int k = 0; k < KRV_DSTAT_COUNT; ++k) task->dstat[k] = 1e6 + 7.0625 * k;
  }
  // Sets the file name on the current task, so it has to run before the call that is expected to
  // write the file.
  std::string statpath() {
    const std::string p = files.path("run.stat");
    EXPECT_EQ(KRV_putstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, p.c_str()), 0);
    return p;
  }
  // Counts newline characters, so a last line without one would not be counted.
  static int numlines(const std::string &text) {
    int n = 0;
    for (char ch : text) n += ch == '\n';
    return n;
  }
  tmpfiles::TempFiles files;
};

/* A run that defines the interior and basic solutions, then every figure
 * distinct. */
TEST_F(StatFileTest, ScriptedRun) {
  set(IPM, [](call &c) {
    // Stands in for the optimizer and fills both solutions by hand. The x values 0.5 * j give (0,
    // 0.5, 1) for three variables, which the literal objective below depends on.
    for (int i = 0; i < c.itr->numcon; ++i) c.itr->skc[i] = KRV_SK_BAS, c.itr->xc[i] = 1.0 + i;
    for (int j = 0; j < c.itr->numvar; ++j) c.itr->skx[j] = KRV_SK_LOW, c.itr->xx[j] = 0.5 * j;
    c.itr->prosta = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
    c.itr->solsta = KRV_SOL_STA_OPTIMAL;
    c.inf->itrwritten = 1;
    for (int i = 0; i < c.bas->numcon; ++i) {
      c.bas->skc[i] = KRV_SK_BAS, c.bas->xc[i] = 2.0 - i;
      // The basis names constraint i in position i, in agreement with the KRV_SK_BAS keys just
      // set, while the variables all sit at their lower bounds.
      c.bas->basis[i] = {OPT_BAS_CON, i};
    }
    for (int j = 0; j < c.bas->numvar; ++j) c.bas->skx[j] = KRV_SK_LOW, c.bas->xx[j] = 0.0;
    c.bas->prosta = KRV_PRO_STA_PRIM_FEAS;
    c.bas->solsta = KRV_SOL_STA_PRIM_FEAS;
    c.inf->baswritten = 1;
    c.inf->iter = 7;
    c.inf->numfac = 8;
    c.inf->trmcode = 0;
  });
  const std::string path = statpath();
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, 1), 0);
  msg.lines.clear();
  ASSERT_EQ(optimize(), 0);
  ASSERT_EQ(task->soldef[KRV_SOL_ITR], 1);
  ASSERT_EQ(task->soldef[KRV_SOL_BAS], 1);
  const std::string text = tmpfiles::read_text(path);
  // expected() takes its figures from the task itself, so this proves layout and lookup only. The
  // literal rows that follow tie the text to what the script put in.
  EXPECT_EQ(text, expected());
  EXPECT_EQ(numlines(text), 109);
  /* x = (0, 0.5, 1): c'x + 0.5 = 0.5 */
  EXPECT_NE(text.find("pobj                 = 5.000000000000e-01\n"), std::string::npos);
  EXPECT_NE(text.find("intpnt_iter          = 7\n"), std::string::npos);
  EXPECT_NE(text.find("intpnt_numfac        = 8\n"), std::string::npos);
  // The leading newline pins the match to the start of a row, which matters because some names are
  // the tail of others, as solsta is of bsolsta. The script writes no integer solution, hence the
  // zero.
  EXPECT_NE(text.find("\nimaxpbi              = 0.00e+00\n"), std::string::npos);
  EXPECT_NE(text.find("\nbsolsta              = 2\n"), std::string::npos);
  EXPECT_TRUE(err.lines.empty()) << err.all();

  // Overwrites the information items and statistics but leaves the solutions alone, then writes
  // without another run. The second comparison also shows that the file is replaced, not appended
  // to.
  distinct();
  KRV_writestatfile(task);
  EXPECT_EQ(tmpfiles::read_text(path), expected());
  // The entry with k = 9 holds 1e6 + 63.5625 = 1000063.5625, which eight decimals in exponent form
  // turn into 1.00006356e+06.
  EXPECT_NE(tmpfiles::read_text(path).find("\nintpnt_numfacflops   = 1.00006356e+06\n"),
            std::string::npos);
}

/* Cones and integer variables without any result: sizes on lines 4 and 5,
 * every status and measure 0. */
TEST_F(StatFileTest, NoResult) {
  fresh();
  ASSERT_EQ(KRV_append(env, task, 0, 7), 0);
  // Cone k takes variables 3k to 3k + 2, so the three cones are disjoint and reach up to index 8;
  // the task needs at least nine variables.
  for (int k = 0; k < 3; ++k) {
    const int mem[3] = {3 * k, 3 * k + 1, 3 * k + 2};
    ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 3, mem), 0);
  }
  for (int j = 1; j <= 5; ++j) ASSERT_EQ(KRV_putvartype(env, task, j, KRV_VAR_TYPE_INT), 0);
  const std::string path = statpath();
  KRV_writestatfile(task);
  const std::string text = tmpfiles::read_text(path);
  EXPECT_EQ(text, expected());
  std::vector<std::string> ls;
  size_t at = 0;
  // Splits at newlines and drops them. Anything after the last newline would not become an entry.
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    ls.push_back(text.substr(at, nl - at));
  // Must be an ASSERT: the fixed indices below would run past the end of a shorter list.
  ASSERT_EQ(ls.size(), 109u);
  EXPECT_EQ(ls[3], "numcone              = 3");
  EXPECT_EQ(ls[4], "numintvar            = 5");
  // 5 + 30 + 7 = 42 rows come before the first solution row, and pobj follows eight rows later, at
  // 50.
  EXPECT_EQ(ls[42], "prosta               = 0");
  EXPECT_EQ(ls[50], "pobj                 = 0.000000000000e+00");
}

/* A refused request writes it too, replacing a longer file whole. */
TEST_F(StatFileTest, AfterARefusal) {
  const std::string path = statpath();
  // Longer than the new text can be: 109 rows of at most 159 characters make 17331. If the file
  // were not truncated, leftover x characters would break the comparison.
  tmpfiles::write_text(path, std::string(20000, 'x') + "\n");
  EXPECT_EQ(optimize(), KRV_RES_ERR_INV_OPTIMIZER);
  const std::string text = tmpfiles::read_text(path);
  EXPECT_EQ(text, expected());
  EXPECT_EQ(numlines(text), 109);
}

/* Unset, empty or unopenable: nothing, and no message. */
TEST_F(StatFileTest, NothingWritten) {
  set(IPM, [](call &c) { c.inf->trmcode = 0; });
  const std::string dir = files.path("no_such_dir");
  // The second name lies in a directory that is never created, so opening it for writing fails. In
  // both cases optimize() still has to return 0.
  for (const std::string &name : {std::string(""), dir + "/run.stat"}) {
    ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, name.c_str()), 0);
    msg.lines.clear();
    err.lines.clear();
    wrn.lines.clear();
    EXPECT_EQ(optimize(), 0);
    // Repeats the write directly, outside the run, so both routes are held to the same silence.
    KRV_writestatfile(task);
    EXPECT_TRUE(err.lines.empty() && wrn.lines.empty()) << err.all() << wrn.all();
    for (const auto &l : msg.lines) EXPECT_EQ(l.find("stat"), std::string::npos) << l;
  }
  EXPECT_EQ(fopen((dir + "/run.stat").c_str(), "r"), nullptr);
  // Has no assertion: the test passes if the call with a null task simply returns.
  KRV_writestatfile(nullptr);
}

}  // namespace
