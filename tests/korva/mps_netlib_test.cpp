/* The Netlib LPs: every file reads with the sizes of OPTIMA.tsv, holds the
 * problem that the peer glpsol reads from the same file, and comes back
 * unchanged from a write at full precision. */
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "data_check.h"
#include "korva/korvaio.h"
#include "korva/korvasys.h"
#include "korva/readmps.h"
#include "mps_support.h"
#include "support/on_path.h"
#include "task_fixture.h"

namespace {

using namespace mpstest;

struct NetlibFile {
  std::string name;
  int rows = 0, cols = 0, nonzeros = 0; /* objective row included */
};

/* The rows of OPTIMA.tsv, or one row named "" when the data are absent. */
std::vector<NetlibFile> netlib_files() {
  std::vector<NetlibFile> files;
  std::ifstream in(shared_data("netlib/OPTIMA.tsv"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    NetlibFile f;
    std::string netlibname;
    s >> f.name >> netlibname >> f.rows >> f.cols >> f.nonzeros;
    if (!f.name.empty()) files.push_back(f);
  }
  if (files.empty()) files.push_back(NetlibFile{});
  return files;
}

/* Explicit zero entries of a file, which the reader drops. */
int explicit_zeros(const std::string &name) {
  static const std::map<std::string, int> zeros = {
      {"qap8", 560}, {"qap12", 2772}, {"qap15", 6300}, {"stocfor3", 3752}, {"standgub", 1}};
  auto it = zeros.find(name);
  return it == zeros.end() ? 0 : it->second;
}

/* The table counts the zeros of standgub among its nonzeros but not those
 * of the qap files and stocfor3 (whose rows come from another source). */
int zeros_in_table(const std::string &name) { return name == "standgub" ? 1 : 0; }

/* The table gives boeing1 351 rows; its ROWS section holds 352, and glpsol
 * reads 352 as well. */
int rows_in_file(const NetlibFile &f) { return f.name == "boeing1" ? 352 : f.rows; }

bool have_glpsol() { return on_path("glpsol"); }

/* The problem of a plain-text problem file written by glpsol --wglp. */
struct GlpProblem {
  int m = -1, n = -1;
  std::vector<double> rlo, rup, clo, cup, c;
  double c0 = 0.0;
  Entries a; /* (row, column), 0-based, zeros left out */
};

/* Reads the bound kind and values of a row or column line. */
void glp_bounds(std::istringstream &s, double *lo, double *up) {
  std::string kind;
  s >> kind;
  if (kind == "i" || kind == "b") s >> kind; /* integer column marks */
  double a = 0.0, b = 0.0;
  if (kind == "f") {
    *lo = -INFINITY, *up = INFINITY;
  } else if (kind == "l") {
    s >> a;
    *lo = a, *up = INFINITY;
  } else if (kind == "u") {
    s >> a;
    *lo = -INFINITY, *up = a;
  } else if (kind == "d") {
    s >> a >> b;
    *lo = a, *up = b;
  } else if (kind == "s") {
    s >> a;
    *lo = *up = a;
  }
}

bool read_glp(const std::string &path, GlpProblem *p) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "p") {
      std::string lp, sense;
      int nnz;
      s >> lp >> sense >> p->m >> p->n >> nnz;
      /* rows are fixed at 0 and columns have the lower bound 0 unless a
       * line says otherwise */
      p->rlo.assign(p->m, 0.0);
      p->rup.assign(p->m, 0.0);
      p->clo.assign(p->n, 0.0);
      p->cup.assign(p->n, INFINITY);
      p->c.assign(p->n, 0.0);
    } else if (tag == "i" || tag == "j") {
      int k;
      s >> k;
      if (tag == "i")
        glp_bounds(s, &p->rlo[k - 1], &p->rup[k - 1]);
      else
        glp_bounds(s, &p->clo[k - 1], &p->cup[k - 1]);
    } else if (tag == "a") {
      int i, j;
      double v;
      s >> i >> j >> v;
      if (i == 0 && j == 0)
        p->c0 = v;
      else if (i == 0)
        p->c[j - 1] = v;
      else if (v != 0.0)
        p->a[{i - 1, j - 1}] = v;
    }
  }
  return p->m >= 0;
}

/* Equal as far as a number printed with 15 significant digits shows. */
bool same(double x, double y) {
  if (x == y) return true;
  return std::fabs(x - y) <= 1e-14 * std::max({1.0, std::fabs(x), std::fabs(y)});
}

class NetlibTest : public TaskTest,
                   public ::testing::WithParamInterface<NetlibFile>,
                   protected TempFiles {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    file = shared_data("netlib/" + GetParam().name + ".mps.gz");
    if (GetParam().name.empty() || !file_exists(file))
      GTEST_SKIP() << "the Netlib data (" << KORVA_SHARED_DATA << "/netlib) are absent";
  }
  std::string file;
};

TEST_P(NetlibTest, ReadsWithTheSizesOfTheTable) {
  const NetlibFile &f = GetParam();
  ASSERT_EQ(KRV_readmpsdata(task, file.c_str(), 1), 0) << lasterr();
  int rdcon, rdvar, rdanz, numcon, numvar;
  KRV_getintinf(env, task, KRV_IINF_RD_NUMCON, &rdcon);
  KRV_getintinf(env, task, KRV_IINF_RD_NUMVAR, &rdvar);
  KRV_getintinf(env, task, KRV_IINF_RD_NUMANZ, &rdanz);
  EXPECT_EQ(rdcon, rows_in_file(f));
  EXPECT_EQ(rdvar, f.cols);
  EXPECT_EQ(rdanz + zeros_in_table(f.name), f.nonzeros);
  /* every file has one N row, the objective */
  KRV_getnumcon(env, task, &numcon);
  KRV_getnumvar(env, task, &numvar);
  EXPECT_EQ(numcon, rows_in_file(f) - 1);
  EXPECT_EQ(numvar, f.cols);
  EXPECT_EQ(storage_fault(task), "");
  EXPECT_NE(msg.all().find("Using '"), std::string::npos);

  /* the first pass counts every entry of the file, the zeros included */
  sysfile *sf = nullptr;
  ASSERT_EQ(KRV_fopen(task, file.c_str(), 0, 1, 9, &sf), 0);
  krvmpssrc src{env, sf};
  rm_state *rm = rm_make(env->mm, task->errhdl, 1, 1024, &src, KRV_mpsgetline);
  ASSERT_NE(rm, nullptr);
  krvmpssizes sizes;
  EXPECT_EQ(KRV_mpssizes(env, task, rm, &sizes), 0);
  EXPECT_EQ(sizes.numrows, rows_in_file(f));
  EXPECT_EQ(sizes.numcols, f.cols);
  EXPECT_EQ(sizes.numanz, rdanz + explicit_zeros(f.name));
  EXPECT_EQ(sizes.numcones + sizes.numqnz + sizes.maxqsec, 0);
  rm_free(&rm);
  KRV_fclose(&sf);
}

TEST_P(NetlibTest, HoldsWhatGlpsolReads) {
  if (!have_glpsol()) GTEST_SKIP() << "this test runs glpsol (glpk-utils), which is not installed";
  const std::string glp = path("glp"), log = path("log");
  const std::string cmd =
      "glpsol --mps --check --wglp '" + glp + "' '" + file + "' >'" + log + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_text(log);
  GlpProblem g;
  ASSERT_TRUE(read_glp(glp, &g));
  ASSERT_EQ(KRV_readmpsdata(task, file.c_str(), 1), 0) << lasterr();
  const Problem p = snapshot(env, task);
  /* glpsol drops the free rows as well */
  ASSERT_EQ(p.m, g.m);
  ASSERT_EQ(p.n, g.n);
  for (int i = 0; i < p.m; ++i) {
    EXPECT_TRUE(same(lower_of(p.bkc[i], p.blc[i]), g.rlo[i])) << "lower bound of row " << i;
    EXPECT_TRUE(same(upper_of(p.bkc[i], p.buc[i]), g.rup[i])) << "upper bound of row " << i;
  }
  for (int j = 0; j < p.n; ++j) {
    EXPECT_TRUE(same(lower_of(p.bkx[j], p.blx[j]), g.clo[j])) << "lower bound of column " << j;
    EXPECT_TRUE(same(upper_of(p.bkx[j], p.bux[j]), g.cup[j])) << "upper bound of column " << j;
    EXPECT_TRUE(same(p.c[j], g.c[j])) << "objective coefficient " << j;
  }
  ASSERT_EQ(p.a.size(), g.a.size());
  auto jt = g.a.cbegin();
  for (auto it = p.a.cbegin(); it != p.a.cend(); ++it, ++jt) {
    ASSERT_EQ(it->first, jt->first);
    EXPECT_TRUE(same(it->second, jt->second))
        << "A(" << it->first.first << "," << it->first.second << ")";
  }
  /* the objective constant is minus the RHS of the objective row; glpsol
   * takes the RHS itself */
  EXPECT_TRUE(same(p.cfix, -g.c0)) << p.cfix << " " << g.c0;
}

TEST_P(NetlibTest, WriteAtFullPrecisionReadsBackUnchanged) {
  ASSERT_EQ(KRV_readmpsdata(task, file.c_str(), 1), 0) << lasterr();
  const Problem before = snapshot(env, task);
  const std::string out = path("mps");
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_PRECISION, 17), 0);
  ASSERT_EQ(KRV_writempsdata(task, out.c_str(), 0), 0);
  KRVtask_t back = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  EXPECT_EQ(KRV_readmpsdata(back, out.c_str(), 0), 0) << lasterr();
  const Problem after = snapshot(env, back);
  EXPECT_EQ(problem_diff(before, after, true), "");
  EXPECT_EQ(storage_fault(back), "");
  KRV_deletetask(env, &back);
}

std::string file_name(const ::testing::TestParamInfo<NetlibFile> &info) {
  std::string s = info.param.name.empty() ? "absent" : info.param.name;
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Netlib, NetlibTest, ::testing::ValuesIn(netlib_files()), file_name);

/* Files with traps of their own, checked beyond the comparison above. */
class NetlibQuirks : public TaskTest {};

TEST_F(NetlibQuirks, NamesWithBlanksInTheFixedLayout) {
  const std::string file = shared_data("netlib/forplan.mps.gz");
  if (!file_exists(file)) GTEST_SKIP() << "the Netlib data are absent";
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_MPS_FORMAT, KRV_MPS_FORMAT_STRICT), 0);
  ASSERT_EQ(KRV_readmpsdata(task, file.c_str(), 1), 0) << lasterr();
  const Problem p = snapshot(env, task);
  int blanks = 0;
  for (const std::string &s : p.conname) blanks += s.find(' ') != std::string::npos;
  for (const std::string &s : p.varname) blanks += s.find(' ') != std::string::npos;
  EXPECT_GT(blanks, 0);
  for (const std::string &s : p.conname) {
    ASSERT_FALSE(s.empty());
    EXPECT_NE(s.back(), ' ');
  }
}

TEST_F(NetlibQuirks, CarriageReturnsAreNotPartOfTheData) {
  /* afiro ends every line with CR LF; the last field of a line is a name or
   * a number, which must come without the CR */
  const std::string file = shared_data("netlib/afiro.mps.gz");
  if (!file_exists(file)) GTEST_SKIP() << "the Netlib data are absent";
  ASSERT_EQ(KRV_readmpsdata(task, file.c_str(), 1), 0) << lasterr();
  const Problem p = snapshot(env, task);
  for (const std::string &s : p.conname) EXPECT_EQ(s.find('\r'), std::string::npos);
  for (const std::string &s : p.varname) EXPECT_EQ(s.find('\r'), std::string::npos);
  EXPECT_EQ(p.taskname, "AFIRO");
  EXPECT_EQ(p.objname, "COST");
  int asgn = 0, idx = -1;
  ASSERT_EQ(KRV_getnameindex(env, task, KRV_PI_CON, "R09", &asgn, &idx), 0);
  EXPECT_EQ(asgn, 1);
  EXPECT_EQ(idx, 0);
}

}  // namespace
