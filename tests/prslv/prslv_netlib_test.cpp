/* Netlib LPs through presolve as the interior-point pipeline runs it: the
 * task's problem view, the bound check, a private copy of A with room,
 * presolve with the passes there are, then the preparation.  The reduced
 * problem, written as MPS and solved by clp as a separate program, gives
 * the reference optimum (objective constant added here), or is infeasible
 * for the infeasible set; the statistics equal a recount. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "optimize/lp_fixture.h"
#include "optimize/optdat.h"
#include "optimize/peer_fixture.h"
#include "prslv_support.h"

namespace {

const std::string DATA = std::string(KORVA_SHARED_DATA) + "/netlib/";

struct Problem {
  std::string file;    /* path below DATA without ".mps.gz" */
  bool infeasible;     /* the infeasible set: no optimum */
  bool known;          /* a reference objective exists */
  double objective, tol;
};
void PrintTo(const Problem &p, std::ostream *os) { *os << p.file; }

std::vector<std::vector<std::string>> table(const std::string &path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string x; std::getline(s, x, '\t');) f.push_back(x);
    rows.push_back(f);
  }
  if (!rows.empty()) rows.erase(rows.begin()); /* the header */
  return rows;
}

long fileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

/* The problems of one folder's REFERENCE.tsv that are there.  small: the
 * default set (an OPTIMA.tsv count of at most 10,000 nonzeros, or an
 * infeasible file under 100 KB); otherwise all of them. */
std::vector<Problem> problems(const std::string &sub, bool small) {
  std::vector<Problem> list;
  const std::string dir = DATA + sub;
  std::vector<std::string> fewnz;
  for (auto &f : table(dir + "OPTIMA.tsv"))
    if (f.size() > 4 && std::atof(f[4].c_str()) <= 10000) fewnz.push_back(f[0]);
  for (auto &f : table(dir + "REFERENCE.tsv")) {
    if (f.size() < 2) continue;
    const std::string &name = f[0];
    /* the peer needs minutes on the two quadratic assignment problems and
     * on pilot87's reduced form */
    if (name == "qap12" || name == "qap15" || name == "pilot87") continue;
    const std::string path = dir + name + ".mps.gz";
    const long size = fileSize(path);
    if (size < 0) continue;
    Problem p;
    p.file = sub + name;
    p.infeasible = f[1] == "infeasible";
    p.known = f.size() > 2 && !f[2].empty();
    p.objective = p.known ? std::strtod(f[2].c_str(), nullptr) : 0.0;
    p.tol = f.size() > 3 && f[3].rfind("published", 0) == 0 ? 1e-6 : 1e-8;
    const bool few = std::find(fewnz.begin(), fewnz.end(), name) != fewnz.end();
    if (small && !(p.infeasible ? size < 100 * 1024 : few)) continue;
    list.push_back(p);
  }
  return list;
}

std::vector<Problem> smallSet() {
  auto a = problems("", true), b = problems("infeas/", true);
  a.insert(a.end(), b.begin(), b.end());
  if (a.empty()) a.push_back({"", false, false, 0, 0});
  return a;
}
std::vector<Problem> fullSet() {
  std::vector<Problem> all;
  for (const char *sub : {"", "kennington/", "infeas/"}) {
    auto a = problems(sub, false);
    all.insert(all.end(), a.begin(), a.end());
  }
  if (all.empty()) all.push_back({"", false, false, 0, 0});
  return all;
}

/* clp on the prepared problem: "optimal" with its objective (from the
 * binary solution file, at full precision), "infeasible", or the log when
 * it said neither.  With simplex its dual simplex, else its barrier with
 * crossover. */
std::string clpSolve(const optprep *q, bool simplex, double *obj) {
  /* one set of files per test and process: tests run side by side */
  std::string id = testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char &c : id)
    if (!std::isalnum((unsigned char)c)) c = '_';
  const std::string base = testing::TempDir() + "korva_prs_" + std::to_string(getpid()) + "_" + id;
  const std::string mps = base + ".mps", sol = base + ".bin", log = base + ".log";
  peerfix::writeMps(mps, q);
  std::remove(sol.c_str());
  const std::string cmd = "clp " + mps + (simplex ? " -dualsimplex" : " -barrier") +
                          " -saveSolution " + sol + " >" + log + " 2>&1";
  std::string out;
  const int rc = std::system(cmd.c_str());
  const std::string text = peerfix::slurp(log);
  if (rc == 0 && text.find("Optimal objective") != std::string::npos) {
    /* rows and columns (ints), the objective, then the solution vectors */
    std::ifstream f(sol, std::ios::binary);
    int32_t mn[2] = {-1, -1};
    f.read(reinterpret_cast<char *>(mn), sizeof mn);
    f.read(reinterpret_cast<char *>(obj), sizeof *obj);
    if (f && mn[0] == q->rnumcon && mn[1] == q->rnumvar) out = "optimal";
  } else if (rc == 0 && (text.find("PrimalInfeasible") != std::string::npos ||
                         text.find("Primal infeasible") != std::string::npos)) {
    out = "infeasible";
  }
  if (out.empty()) out = cmd + "\n" + text;
  std::remove(mps.c_str());
  std::remove(sol.c_str());
  std::remove(log.c_str());
  return out;
}

double relerr(double a, double b) {
  return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
}
bool near(double obj, const Problem &pb) { return relerr(obj, pb.objective) <= pb.tol; }

/* The task of one problem, with the views of a run. */
class NetlibRun : public lpfix::LpTask {
 protected:
  void pipeline(const Problem &pb, bool presolve, std::string *verdict, double *objective);
  void presolveAndSolve(const Problem &pb);
};

/* One run of the pipeline on pb, with presolve or without; the peer's
 * verdict on what it left and the objective (constant included) of an
 * optimum.  A problem that the bound check or presolve decided is
 * "decided". */
void NetlibRun::pipeline(const Problem &pb, bool presolve, std::string *verdict,
                         double *objective) {
  *verdict = "";
  ASSERT_EQ(KRV_readdata(env, task, (DATA + pb.file + ".mps.gz").c_str()), 0);
  ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
  ASSERT_EQ(KRV_makesolution(task, KRV_SOL_BAS), 0);
  views();
  par.solveform = 1; /* the primal: the peer solves what presolve left */
  const int m = prob.numcon, n = prob.numvar;
  itr.prosta = itr.solsta = bas.prosta = bas.solsta = 0;
  ASSERT_EQ(opt_chkbounds(&par, &prob, &itr, &bas), 0);
  const bool crossed = itr.prosta != 0;

  const std::vector<int32_t> bkc0(prob.bkc, prob.bkc + m), bkx0(prob.bkx, prob.bkx + n);
  const int nz0 = spmat_getnnz(prob.a);
  spmat *copy = nullptr;
  prsdat *pd = nullptr;
  prsstat st{};
  optprep *q = nullptr;
  if (!crossed) {
    copy = spmat_copy(prob.a, (m + n) * par.presolveelimfill + m + spmat_getmaxsze(prob.a));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(spmat_putmaxsze(copy, spmat_getcap(copy) - m), 1);
    pd = prslv_make(prob.memman, prob.errhdl, m, n, 5);
    ASSERT_NE(pd, nullptr);
    pd->numcon = m;
    pd->numvar = n;
    pd->nlhandle = prob.nlhandle;
    pd->nlstructfunc = prob.nlstruct;
    pd->nlvaluefunc = prob.nlvalue;
    pd->qoptrb = prob.qobeg;
    pd->qoptre = prob.qoend;
    pd->qcptrb = prob.qcbeg;
    pd->qcptre = prob.qcend;
    pd->qsubi = prob.qsubi;
    pd->qsubj = prob.qsubj;
    pd->qval = prob.qval;
    pd->cc = prob.cc;
    pd->cx = prob.c;
    pd->cfix = prob.cfix;
    pd->a = copy;
    pd->bkc = prob.bkc;
    pd->blc = prob.blc;
    pd->buc = prob.buc;
    pd->bkx = prob.bkx;
    pd->blx = prob.blx;
    pd->bux = prob.bux;
    prslvpar pp{};
    pp.usesimple = par.presolveuse;
    pp.uselindep = par.presolvelindep;
    pp.useelim = par.presolveelim;
    pp.tolx = par.presolvetolx;
    pp.tols = par.presolvetols;
    pp.tolaij = par.tolaij;
    pp.tollindep = par.presolvetollindep;
    pp.toldeppiv = 1e-8;
    pp.tolelimpiv = 0.1;
    prssol sol{};
    sol.hasitr = 1;
    sol.itr = prsitrsol{0, 0, itr.skc, itr.skx, itr.xc, itr.xx, itr.y,
                        itr.slc, itr.suc, itr.slx, itr.sux, nullptr};
    sol.hasbas = 1;
    sol.bas = prsbassol{0, 0, bas.basis, bas.skc, bas.skx, bas.xc, bas.xx, bas.xb, bas.y,
                        bas.slc, bas.suc, bas.slx, bas.sux};
    int res = 0;
    if (presolve) {
      res = prslv_reduce(&pp, pd, &sol, &st, nullptr, nullptr, nullptr, nullptr);
      if (res == 0) res = prslv_shrinkstack(pd);
    }
    ASSERT_EQ(res, 0);
    prob.cfix = pd->cfix;
    ASSERT_EQ(spmat_putmaxsze(copy, spmat_getcap(copy)), 1);

    /* the statistics against a recount */
    prsclass cb, vb, ca, va;
    if (!presolve) st.nzbefore = nz0, st.nzafter = spmat_getnnz(copy);
    prslv_countkeys(m, bkc0.data(), &cb);
    prslv_countkeys(n, bkx0.data(), &vb);
    prslv_countkeys(m, prob.bkc, &ca);
    prslv_countkeys(n, prob.bkx, &va);
    auto same = [](const prsclass &x, const prsclass &y) {
      return x.total == y.total && x.nfree == y.nfree && x.nfixed == y.nfixed &&
             x.nlower == y.nlower && x.nupper == y.nupper && x.nranged == y.nranged;
    };
    if (presolve) {
      EXPECT_TRUE(same(st.conbefore, cb));
      EXPECT_TRUE(same(st.varbefore, vb));
      EXPECT_TRUE(same(st.conafter, ca));
      EXPECT_TRUE(same(st.varafter, va));
      EXPECT_EQ(st.nzbefore, nz0);
      EXPECT_EQ(st.nzafter, spmat_getnnz(copy));
      EXPECT_EQ(cb.total, m);
      EXPECT_EQ(st.probkind, 1);
      /* the free rows and fixed columns left A, and nothing else */
      int64_t kept = 0;
      for (int j = 0; j < n; ++j)
        if (bkx0[j] != KRV_BK_FX)
          for (int k = aview.ptrb[j]; k < aview.ptre[j]; ++k)
            kept += bkc0[aview.sub[k]] != KRV_BK_FR;
      EXPECT_EQ(st.nzafter, kept);
      EXPECT_EQ(ca.nfree, cb.nfree);
      EXPECT_EQ(va.nfixed, vb.nfixed);
    }
    /* an infeasible problem can be decided here already */
    if (st.prosta != 0) {
      EXPECT_EQ(st.prosta, KRV_PRO_STA_PRIM_INFEAS);
      *verdict = "decided";
    } else {
      spmat_free(&prob.at);
      prob.a = copy;
      ASSERT_EQ(spmat_transpose(prob.a, nullptr, 0, 0, &prob.at), 1);
      ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
      ASSERT_EQ(q->dual, 0);
      if (itr.prosta == 0) {
        *verdict = clpSolve(q, true, objective);
        *objective += q->cfix;
        /* The peer's methods stop up to 3e-8 away from the optimum on a
         * few hard problems (the pilots, greenbea), each on other ones:
         * the barrier gives a second measurement where the simplex's
         * misses the reference. */
        if (*verdict == "optimal" && pb.known && !near(*objective, pb) &&
            clpSolve(q, false, objective) == "optimal")
          *objective += q->cfix;
      } else {
        *verdict = "decided";
      }
      opt_reverse(&prob, q, nullptr, nullptr);
      opt_freeprep(&q);
      spmat_free(&prob.at);
      prob.a = &aview;
    }
  } else {
    *verdict = "decided";
  }
  if (pd) prstest::emptyStack(pd);
  prslv_free(&pd);
  spmat_free(&copy);
}

void NetlibRun::presolveAndSolve(const Problem &pb) {
  if (pb.file.empty()) GTEST_SKIP() << "the Netlib set is not at " << DATA;
  if (!peerfix::havePeer("clp")) GTEST_SKIP() << "clp is not installed";
  std::string got;
  double obj = 0.0;
  ASSERT_NO_FATAL_FAILURE(pipeline(pb, true, &got, &obj));
  if (pb.infeasible) {
    if (got == "infeasible" || got == "decided") return;
    /* the peer finds the prepared form of some nearly feasible problems
     * feasible: then it must do so without presolve too */
    std::string plain;
    double o2 = 0.0;
    ASSERT_NO_FATAL_FAILURE(pipeline(pb, false, &plain, &o2));
    EXPECT_EQ(got, plain);
    return;
  }
  ASSERT_EQ(got, "optimal");
  if (pb.known) {
    EXPECT_LE(relerr(obj, pb.objective), pb.tol) << obj << " vs " << pb.objective;
  }
}

class PrslvNetlib : public NetlibRun, public ::testing::WithParamInterface<Problem> {};
TEST_P(PrslvNetlib, ReducedProblemKeepsTheOptimum) { presolveAndSolve(GetParam()); }

class PrslvNetlibLpFull : public NetlibRun, public ::testing::WithParamInterface<Problem> {};
TEST_P(PrslvNetlibLpFull, ReducedProblemKeepsTheOptimum) { presolveAndSolve(GetParam()); }

std::string name(const ::testing::TestParamInfo<Problem> &i) {
  std::string s = i.param.file.empty() ? "none" : i.param.file;
  for (char &c : s)
    if (!std::isalnum((unsigned char)c)) c = '_';
  return s;
}
INSTANTIATE_TEST_SUITE_P(Small, PrslvNetlib, ::testing::ValuesIn(smallSet()), name);
INSTANTIATE_TEST_SUITE_P(All, PrslvNetlibLpFull, ::testing::ValuesIn(fullSet()), name);

}  // namespace
