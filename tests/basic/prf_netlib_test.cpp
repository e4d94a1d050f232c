/* Primal purification on the Netlib LPs: each problem is prepared for the
 * optimizers, solved by two peer simplex codes run as separate programs,
 * and purified from the average of their optimal vertices (an optimal
 * point that is not a vertex when they differ).  The result is checked on
 * its own: keys, bounds, the basis factored anew, the row equations, the
 * objective, and the measures recomputed.  Basis identification as a
 * whole runs from the averaged vertices and duals, its basis checked
 * optimal and its objective against the reference.  The problems with at
 * most 10,000 nonzeros run by default, the others and the Kennington set
 * under the label lpfull. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "homo/homo.h"
#include "optimize/optslv.h"
#include "optimize/peer_fixture.h"
#include "prf_driver_fixture.h"
#include "prf_fixture.h"
#include "support/capture.h"

namespace {

using namespace peerfix;

const std::string NETLIB = std::string(KORVA_SHARED_DATA) + "/netlib/";

struct Problem {
  std::string name;
  long nnz;
  std::string dir = ""; /* "" or "kennington/" */
};

void PrintTo(const Problem &p, std::ostream *os) { *os << p.dir << p.name; }

/* The problems of OPTIMA.tsv with at most (small) or more than (large)
 * 10,000 nonzeros; one placeholder when the data are not there.  Left
 * out: those on which a peer needs a minute or more. */
const std::set<std::string> SLOW_FOR_THE_PEERS = {"dfl001", "pilot87", "qap12", "qap15",
                                                   "stocfor3"};

std::vector<Problem> problems(bool small) {
  std::vector<Problem> list;
  std::ifstream in(NETLIB + "OPTIMA.tsv");
  std::string line;
  int col = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string t; std::getline(s, t, '\t');) f.push_back(t);
    if (col < 0) {
      for (size_t k = 0; k < f.size(); ++k)
        if (f[k] == "nonzeros_incl_obj") col = (int)k;
      continue;
    }
    if ((int)f.size() <= col) continue;
    const long nnz = std::atol(f[col].c_str());
    if ((nnz <= 10000) == small && !SLOW_FOR_THE_PEERS.count(f[0])) list.push_back({f[0], nnz});
  }
  if (list.empty()) list.push_back({"", 0});
  return list;
}

/* The Kennington problems of their REFERENCE.tsv whose files are here. */
std::vector<Problem> kennington() {
  std::vector<Problem> list;
  std::ifstream in(NETLIB + "kennington/REFERENCE.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("name\t", 0) == 0) continue;
    const std::string name = line.substr(0, line.find('\t'));
    if (std::ifstream(NETLIB + "kennington/" + name + ".mps.gz").good())
      list.push_back({name, 0, "kennington/"});
  }
  if (list.empty()) list.push_back({"", 0});
  return list;
}

/* The reference optimum of a problem and its test tolerance (1e-8, or
 * 1e-6 on the rows certified by a published value); false when blank. */
bool reference(const std::string &dir, const std::string &name, double *obj, double *tol) {
  std::ifstream in(NETLIB + dir + "REFERENCE.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string t; std::getline(s, t, '\t');) f.push_back(t);
    if (f.size() < 4 || f[0] != name || f[2].empty()) continue;
    *obj = std::atof(f[2].c_str());
    *tol = f[3].rfind("published(", 0) == 0 ? 1e-6 : 1e-8;
    return true;
  }
  return false;
}

std::string testname(const ::testing::TestParamInfo<Problem> &info) {
  std::string s = info.param.name.empty() ? "none" : info.param.name;
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

/* The prepared problem as rows A x = b with bounds 0 <= x, x <= bu or
 * free. */
prftest::Lp from_prep(const optprep *q) {
  prftest::Lp lp;
  lp.resize(q->rnumcon, q->rnumvar);
  for (int j = 0; j < q->rnumvar; ++j) {
    lp.c[j] = q->c[j];
    for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k)
      lp.cols[j].push_back({q->a->sub[k], q->a->val[k]});
  }
  for (int i = 0; i < q->rnumcon; ++i) lp.b[i] = q->b[i];
  const int one = q->nbnd - q->nbup;
  for (int p = 0; p < q->rnumvar; ++p) {
    const int j = q->bndsub[p];
    if (p < one) continue;
    if (p < q->nbnd) {
      lp.bkx[j] = OPT_BK_BO;
      lp.bux[j] = q->bu[p - one];
    } else {
      lp.bkx[j] = OPT_BK_FR;
      lp.blx[j] = -prftest::INF;
    }
  }
  lp.cfix = q->cfix;
  return lp;
}

/* negated (glpsol only): on the negated objective, without its presolver
 * so that an unbounded problem still reports its last feasible vertex. */
bool run_peer(const std::string &cmdhead, bool glpk, const optprep *q, PeerSol *s,
              std::string *why, bool negated = false) {
  const std::string base = ::testing::TempDir() + "korva_prf_" + (glpk ? "glpsol_" : "clp_") +
                           std::to_string(getpid());
  const std::string mps = base + ".mps", sol = base + ".sol", log = base + ".log";
  if (negated) {
    optprep neg = *q;
    std::vector<double> c(q->c, q->c + q->rnumvar);
    for (double &v : c) v = -v;
    neg.c = c.data();
    writeMps(mps, &neg);
  } else {
    writeMps(mps, q);
  }
  std::remove(sol.c_str());
  const std::string cmd =
      glpk ? cmdhead + " --freemps " + mps + " --primal" + (negated ? " --nopresol" : "") +
                 " -w " + sol
           : cmdhead + " " + mps + " -dualsimplex -printingOptions all -solution " + sol;
  /* one thread each: the tests run side by side */
  const int rc =
      std::system(("OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " + cmd + " >" + log + " 2>&1").c_str());
  const bool ok = rc == 0 && (glpk ? readGlpsol(sol, q->rnumcon, q->rnumvar, s, negated)
                                   : readClp(sol, q->rnumcon, q->rnumvar, s));
  if (!ok) *why = cmd + "\n" + slurp(log);
  std::remove(mps.c_str());
  std::remove(sol.c_str());
  std::remove(log.c_str());
  return ok;
}

/* Largest |A x - b| relative to the largest term. */
double row_error(const prftest::Lp &lp, const std::vector<double> &x) {
  std::vector<double> r(lp.m), scale(lp.m, 1.0);
  for (int i = 0; i < lp.m; ++i) {
    r[i] = -lp.b[i];
    scale[i] = std::max(1.0, std::fabs(lp.b[i]));
  }
  for (int j = 0; j < lp.n; ++j)
    for (auto &e : lp.cols[j]) {
      r[e.first] += e.second * x[j];
      scale[e.first] = std::max(scale[e.first], std::fabs(e.second * x[j]));
    }
  double mx = 0.0;
  for (int i = 0; i < lp.m; ++i) mx = std::max(mx, std::fabs(r[i]) / scale[i]);
  return mx;
}

/* clp prints eight digits, glpsol fifteen.  A vertex is recomputed in
 * full precision: the nonbasic columns (by the peer's statuses when it
 * gives them, else the columns at a bound within those digits) go exactly
 * to their bounds and the others solve B x_B = b - N x_N, factored by the
 * LU object (dependent ones are left at their printed values), refined
 * twice.  False when that is not a point of the rows and bounds. */
bool polish(memman *mm, const prftest::Lp &lp, const spmat *acol, const PeerSol &ps,
            std::vector<double> *xp) {
  std::vector<double> &x = *xp;
  const int m = lp.m, n = lp.n;
  const bool status = ps.basic && (int)ps.cst.size() == n;
  std::vector<basis> bas;
  for (int j = 0; j < n; ++j) {
    const double l = lp.blx[j], u = lp.bux[j];
    if (status) {
      const char st = ps.cst[j];
      if (st == 'b')
        bas.push_back({PIV_STR, j});
      else
        x[j] = st == 'l' || st == 's' ? l : st == 'u' ? u : 0.0;
    } else if (opt_haslower(lp.bkx[j]) && std::fabs(x[j] - l) <= 1e-7 * std::max(1.0, std::fabs(l))) {
      x[j] = l;
    } else if (opt_hasupper(lp.bkx[j]) && std::fabs(x[j] - u) <= 1e-7 * std::max(1.0, std::fabs(u))) {
      x[j] = u;
    } else {
      bas.push_back({PIV_STR, j});
    }
  }
  if ((int)bas.size() > m) return false;
  bas.resize(m, basis{PIV_ART, 0});
  lufactor *lf = nullptr;
  if (lu_make(mm, nullptr, m, m, &lf)) return false;
  std::vector<int> iw(11 * m + 2);
  std::vector<double> rw(2 * m);
  /* the columns without a pivot stay at their printed values; each row
   * without one gets its artificial */
  bool ok = pivlp_factor1(nullptr, m, m, nullptr, nullptr, acol, 0, bas.data(), lf,
                          (int)iw.size(), iw.data(), (int)rw.size(), rw.data()) == 0;
  std::vector<basis> piv(m);
  for (int k = 0; k < m && ok; ++k) {
    int col;
    double v;
    lu_getpivrow(lf, k, &col, &v);
    piv[k] = col == m ? basis{PIV_ART, k} : bas[col];
  }
  bas = piv;
  int rank = 0;
  ok = ok && pivlp_factor1(nullptr, m, m, nullptr, nullptr, acol, 1, bas.data(), lf,
                           (int)iw.size(), iw.data(), (int)rw.size(), rw.data()) == 0;
  if (ok) lu_getrank(lf, &rank);
  ok = ok && rank == m;
  std::vector<bool> basic(n, false);
  for (auto &e : bas)
    if (e.vt == PIV_STR) basic[e.j] = true;
  std::vector<double> rhs = lp.b, z(m, 0.0);
  for (int j = 0; j < n; ++j)
    if (!basic[j])
      for (auto &e : lp.cols[j]) rhs[e.first] -= e.second * x[j];
  ok = ok && lu_ftran(lf, rhs.data(), z.data()) == 0;
  for (int k = 0; k < m && ok; ++k)
    if (bas[k].vt == PIV_STR) x[bas[k].j] = z[k];
  /* two steps of refinement against the rows */
  for (int pass = 0; pass < 2 && ok; ++pass) {
    std::vector<double> r = lp.b;
    for (int j = 0; j < n; ++j)
      for (auto &e : lp.cols[j]) r[e.first] -= e.second * x[j];
    ok = lu_ftran(lf, r.data(), z.data()) == 0;
    for (int k = 0; k < m && ok; ++k)
      if (bas[k].vt == PIV_STR) x[bas[k].j] += z[k];
  }
  lu_free(&lf);
  if (!ok) return false;
  for (int k = 0; k < m; ++k) {
    if (bas[k].vt == PIV_STR) {
      const int j = bas[k].j;
      /* within the peers' own feasibility tolerance */
      const double l = lp.blx[j], u = lp.bux[j];
      if (opt_haslower(lp.bkx[j]) && x[j] < l - 1e-7 * std::max(1.0, std::fabs(l))) return false;
      if (opt_hasupper(lp.bkx[j]) && x[j] > u + 1e-7 * std::max(1.0, std::fabs(u))) return false;
    }
  }
  return row_error(lp, x) <= 1e-11;
}

/* The starts: primal purification alone from the averaged vertices;
 * basis identification from the averaged vertices and duals; basis
 * identification from the midpoint of glpsol's vertices for the
 * objective and its negation, with the duals of the first, a feasible
 * point that is not optimal. */
enum Road { PURIFY, IDENTIFY, MIDPOINT, OWNIPM };

/* What a run from the midpoint saw. */
struct Cleanstat {
  int maxiter = 1000000;
  int events2 = 0, events4 = 0;      /* clean-ups begun, their progress calls */
  int prosta2 = -1, solsta2 = -1;    /* the statuses measured before the last one */
  int iter = 0;                      /* clean-up iterations */
};

class NetlibPurify : public lpfix::LpTask, public ::testing::WithParamInterface<Problem> {
 protected:
  void run(const Problem &pb, bool identify = false) { run(pb, identify ? IDENTIFY : PURIFY); }

  void run(const Problem &pb, Road road, Cleanstat *st = nullptr) {
    const bool identify = road != PURIFY;
    if (pb.name.empty()) GTEST_SKIP() << "no Netlib data in " << NETLIB;
    if (road != OWNIPM && (!havePeer("glpsol") || !havePeer("clp")))
      GTEST_SKIP() << "glpsol or clp not installed";
    ASSERT_EQ(KRV_readdata(env, task, (NETLIB + pb.dir + pb.name + ".mps.gz").c_str()), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_BAS), 0);
    views();
    itr.prosta = bas.prosta = 0;
    optprep *q = nullptr;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    ASSERT_EQ(q->dual, 0);
    if (!identify) {
      check(q);
      opt_reverse(&prob, q, nullptr, nullptr);
    } else {
      double ref = 0.0, tol = 0.0;
      const bool haveref = reference(pb.dir, pb.name, &ref, &tol);
      peerfix::PrepBasic pbas;
      if (road == OWNIPM)
        check_ownipm(q, &pbas);
      else
        check_identify(q, &pbas, road, st);
      if (IsSkipped() || HasFatalFailure() || (st && st->maxiter == 0)) {
        peerfix::dropBasic(q);
        opt_reverse(&prob, q, nullptr, nullptr);
        opt_freeprep(&q);
        return;
      }
      ASSERT_EQ(opt_reverse(&prob, q, nullptr, q->rnumcon > 0 ? &bas : nullptr), 0);
      peerfix::dropBasic(q);
      if (haveref && q->rnumcon > 0) {
        /* the task's objective of its basic solution */
        double obj = task->cfix;
        for (int j = 0; j < task->numvar; ++j) obj += task->c[j] * bas.xx[j];
        for (int i = 0; i < task->numcon; ++i) obj += task->cc[i] * bas.xc[i];
        EXPECT_LE(std::fabs(obj - ref), tol * std::max({1.0, std::fabs(obj), std::fabs(ref)}))
            << obj << " vs " << ref;
      }
    }
    opt_freeprep(&q);
  }

  void check(const optprep *q) {
    if (q->rnumcon == 0) return;
    PeerSol g, c;
    std::string why;
    ASSERT_TRUE(run_peer("glpsol", true, q, &g, &why)) << why;
    /* clp's file is refused when it marks a point infeasible (beyond its
     * own tolerance): glpsol's vertex is then the start */
    bool both = run_peer("clp", false, q, &c, &why);
    const prftest::Lp lp = from_prep(q);
    struct Manager {
      memman *mm = memman_make(malloc, free);
      ~Manager() { memman_delete(&mm); }
    } manager; /* outlives the run below */
    memman *mm = manager.mm;
    spmat *acol = prftest::columns_of(mm, lp);
    std::vector<double> xg = g.x, xc = c.x, x0(lp.n);
    ASSERT_TRUE(polish(mm, lp, acol, g, &xg)) << "glpsol's vertex";
    both = both && polish(mm, lp, acol, c, &xc);
    for (int j = 0; j < lp.n; ++j) x0[j] = both ? 0.5 * (xg[j] + xc[j]) : xg[j];
    spmat_free(&acol);
    ASSERT_LE(row_error(lp, x0), 1e-11);
    const std::vector<int> keys = prftest::classify(lp, x0, 1e-9);

    prftest::PrfRun r(mm, lp, x0, keys);
    r.par.loglevel = 3;
    const std::string out = captured([&] {
      r.crash();
      ASSERT_EQ(r.inf.result, 0);
      r.primal();
      ASSERT_EQ(r.inf.result, 0);
      r.setnonbasx();
    });
    EXPECT_EQ(r.inf.result, 0);
    EXPECT_EQ(r.inf.prosta, 0);
    /* The exact checks hold when the cleaning-up step forces no variable
     * onto a bound; on these problems its relaxed pass takes every pivot
     * the strict passes refused, so they are made on every one. */
    prftest::expect_vertex(mm, r, true, 1e-9);
    r.par.loglevel = 0;
    r.priinf();
    prftest::expect_measures(prftest::primal_measures(r), r.inf.pri, 1e-9);
    int nsb = 0;
    for (int k : keys) nsb += k == OPT_SK_SUPBAS;
    RecordProperty("superbasic", nsb);
    RecordProperty("both_peers", both ? 1 : 0);
    RecordProperty("cleaningup", out.find("BEGIN Cleaning up") == std::string::npos ? 0 : 1);
  }

  /* This library's interior point on the prepared problem, then basis
   * identification from its solution as the road calls it, at 1e-9 primal
   * and dual tolerances; the result handed back as check_identify does. */
  void check_ownipm(optprep *q, peerfix::PrepBasic *pbas) {
    if (q->rnumcon == 0) return;
    ASSERT_EQ(q->probtype, OPT_PT_LP);
    const int m = q->rnumcon, n = q->rnumvar;
    const prftest::Lp lp = from_prep(q);
    hompar hp{};
    hs_fillpar(&par, q->probtype, q->dual, q->objscale ? q->objscale[0] : 1.0, &hp);
    homres hr{};
    hs_optlp(q->memman, q->errhdl, &hp, m, n, q->nbnd, q->nbup, q->nbfr, q->bndsub, q->slackof,
             q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup, q->ix, q->iy, q->iyu,
             q->is, q->isu, &hr, nullptr, [](void *, homres *) { return 0; });
    ASSERT_EQ(hr.trmcode, 0) << "the interior point";
    ASSERT_EQ(hr.solsta, OPT_SOL_OPTIMAL) << "the interior point";
    pbas->bb.assign(m, optbasrec{});
    pbas->bsk.assign(n, 0);
    pbas->bxb.assign(m, 0.0);
    pbas->bx.assign(n, 0.0);
    pbas->by.assign(m, 0.0);
    std::vector<double> w1(n, 0.0), w2(n, 0.0);
    optpar bp = par;
    bp.bitolx = bp.bitols = 1e-9;
    bp.bilogfreq = 0;
    bp.bimaxiter = 1000000;
    prfinf bi{};
    opt_basind(q->memman, q->errhdl, &bp, q->dual, m, n, q->nbnd, q->nbup, q->nbfr, q->bndsub,
               q->c, q->cfix, q->at, q->a, q->b, q->bu, hr.prosta, q->isk, q->iskup, q->ix,
               q->iy, q->is, q->isu, pbas->bb.data(), pbas->bsk.data(), pbas->bxb.data(),
               pbas->bx.data(), pbas->by.data(), w1.data(), w2.data(), &bi, nullptr, nullptr);
    EXPECT_EQ(bi.result, 0);
    EXPECT_EQ(bi.prosta, OPT_PRO_PDFEAS);
    EXPECT_EQ(bi.solsta, OPT_SOL_OPTIMAL);
    RecordProperty("cleanup_iter", bi.clean.iter);
    struct Manager {
      memman *mm = memman_make(malloc, free);
      ~Manager() { memman_delete(&mm); }
    } manager;
    {
      const std::vector<double> x0(q->ix, q->ix + n), y0(q->iy, q->iy + m);
      prftest::Purif r(manager.mm, lp, x0, std::vector<int>(q->isk, q->isk + n), y0);
      for (int k = 0; k < m; ++k) r.bas[k] = reinterpret_cast<const ::basis &>(pbas->bb[k]);
      r.ocsk.assign(pbas->bsk.begin(), pbas->bsk.end());
      prftest::expect_optimal_basis(manager.mm, r, 1e-9);
    }
    q->bbasis = pbas->bb.data();
    q->bsk = pbas->bsk.data();
    q->bxb = pbas->bxb.data();
    q->bx = pbas->bx.data();
    q->by = pbas->by.data();
  }

  /* Both peers' vertices and duals averaged: an optimal primal-dual pair
   * (all optimal pairs are complementary) that is not a vertex when they
   * differ; basis identification as the interior-point road runs it, the
   * result handed back to the prepared problem's basic arrays. */
  void check_identify(optprep *q, peerfix::PrepBasic *pbas, Road road, Cleanstat *st) {
    if (q->rnumcon == 0) return;
    PeerSol g, c;
    std::string why;
    ASSERT_TRUE(run_peer("glpsol", true, q, &g, &why)) << why;
    bool both = road == MIDPOINT ? true : run_peer("clp", false, q, &c, &why);
    if (road == MIDPOINT) {
      ASSERT_TRUE(run_peer("glpsol", true, q, &c, &why, true)) << why;
    }
    const prftest::Lp lp = from_prep(q);
    struct Manager {
      memman *mm = memman_make(malloc, free);
      ~Manager() { memman_delete(&mm); }
    } manager;
    memman *mm = manager.mm;
    {
      spmat *acol = prftest::columns_of(mm, lp);
      std::vector<double> xg = g.x, xc = c.x, x0(lp.n), y0(lp.m);
      ASSERT_TRUE(polish(mm, lp, acol, g, &xg)) << "glpsol's vertex";
      if (road == MIDPOINT) {
        ASSERT_TRUE(polish(mm, lp, acol, c, &xc)) << "glpsol's vertex of the negation";
      } else {
        both = both && polish(mm, lp, acol, c, &xc);
      }
      spmat_free(&acol);
      for (int j = 0; j < lp.n; ++j) x0[j] = both ? 0.5 * (xg[j] + xc[j]) : xg[j];
      for (int i = 0; i < lp.m; ++i)
        y0[i] = both && road != MIDPOINT ? 0.5 * (g.y[i] + c.y[i]) : g.y[i];
      prftest::Purif r(mm, lp, x0, prftest::classify(lp, x0, 1e-9), y0);
      r.par.tolx = r.par.tols = 1e-9;
      Cleanstat own;
      if (!st) st = &own;
      r.par.maxiter = st->maxiter;
      r.par.simlogfreq = 1;
      r.handle = st;
      r.fn = [](void *h, int event, prfinf *inf) {
        Cleanstat *s = (Cleanstat *)h;
        if (event == 2) {
          ++s->events2;
          s->prosta2 = inf->prosta;
          s->solsta2 = inf->solsta;
        }
        s->events4 += event == 4;
        return 0;
      };
      r.run();
      EXPECT_EQ(r.inf.result, 0);
      st->iter = r.inf.clean.iter;
      EXPECT_LE(st->events2, 1);
      if (st->maxiter == 0) {
        /* no simplex ran: the statuses are those measured */
        EXPECT_EQ(st->events4, 0);
        EXPECT_EQ(r.inf.clean.iter, 0);
        if (st->events2) {
          EXPECT_EQ(r.inf.prosta, st->prosta2);
          EXPECT_EQ(r.inf.solsta, st->solsta2);
        }
        return;
      }
      prftest::expect_optimal_basis(mm, r, 1e-9);
      EXPECT_EQ(r.inf.prosta, OPT_PRO_PDFEAS);
      EXPECT_EQ(r.inf.solsta, OPT_SOL_OPTIMAL);
      RecordProperty("cleanup_iter", r.inf.clean.iter);
      RecordProperty("dual_iter", r.inf.dua.iter);
      /* the prepared problem's basic arrays */
      pbas->bb.resize(lp.m);
      for (int k = 0; k < lp.m; ++k)
        pbas->bb[k] = optbasrec{r.bas[k].vt == PIV_STR   ? OPT_BAS_VAR
                                : r.bas[k].vt == PIV_ART ? OPT_BAS_ART
                                                         : OPT_BAS_CON,
                                r.bas[k].j};
      pbas->bsk = std::vector<int32_t>(r.ocsk.begin(), r.ocsk.end());
      pbas->bxb = r.xb;
      pbas->bx = r.oxx;
      pbas->by = r.yb;
      q->bbasis = pbas->bb.data();
      q->bsk = pbas->bsk.data();
      q->bxb = pbas->bxb.data();
      q->bx = pbas->bx.data();
      q->by = pbas->by.data();
    }
  }
};

TEST_P(NetlibPurify, FromTheAverageOfTwoPeerVertices) { run(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Netlib, NetlibPurify, ::testing::ValuesIn(problems(true)), testname);

TEST_P(NetlibPurify, IdentifiedFromTheAveragedPeerSolutions) { run(GetParam(), true); }

/* The clean-up from feasible points that are not optimal, on the 20
 * smallest problems: at most one clean-up, the end optimal with the
 * reference objective, and on some of them the clean-up has work to do;
 * with no iterations allowed the statuses stay those measured. */
class NetlibCleanup : public NetlibPurify {};
TEST_F(NetlibCleanup, FromTheMidpointOfTwoVertices) {
  std::vector<Problem> list = problems(true);
  std::stable_sort(list.begin(), list.end(),
                   [](const Problem &a, const Problem &b) { return a.nnz < b.nnz; });
  list.resize(std::min<size_t>(list.size(), 20));
  int worked = 0;
  for (const Problem &pb : list) {
    int cleanups = 0;
    for (int maxiter : {1000000, 0}) {
      SCOPED_TRACE(pb.name + " maxiter " + std::to_string(maxiter));
      ASSERT_EQ(KRV_deletetask(env, &task), 0);
      ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
      Cleanstat st;
      st.maxiter = maxiter;
      run(pb, MIDPOINT, &st);
      if (IsSkipped()) return;
      if (maxiter > 0) {
        worked += st.iter > 0;
        cleanups = st.events2;
      } else {
        EXPECT_EQ(st.events2, cleanups);
      }
    }
  }
  EXPECT_GT(worked, 0);
  RecordProperty("cleaned", worked);
}

/* From this library's own interior solutions. */
/* files where the interior point falls short (none at present) */
const std::vector<std::string> OWNIPM_PENDING = {};
bool ownipmPending(const Problem &pb) {
  if (std::getenv("KORVA_TEST_PENDING")) return false;  // to judge the list
  for (const std::string &p : OWNIPM_PENDING)
    if (pb.dir + pb.name == p) return true;
  return false;
}
TEST_P(NetlibPurify, IdentifiedFromTheOwnInteriorSolution) {
  if (ownipmPending(GetParam())) GTEST_SKIP() << "pending: the interior point falls short here";
  run(GetParam(), OWNIPM);
}

class NetlibPurifyLpFull : public NetlibPurify {};
TEST_P(NetlibPurifyLpFull, FromTheAverageOfTwoPeerVertices) { run(GetParam()); }
TEST_P(NetlibPurifyLpFull, IdentifiedFromTheAveragedPeerSolutions) { run(GetParam(), true); }
TEST_P(NetlibPurifyLpFull, IdentifiedFromTheOwnInteriorSolution) {
  if (ownipmPending(GetParam())) GTEST_SKIP() << "pending: the interior point falls short here";
  run(GetParam(), OWNIPM);
}
INSTANTIATE_TEST_SUITE_P(Netlib, NetlibPurifyLpFull, ::testing::ValuesIn(problems(false)),
                         testname);

class KenningtonPurifyLpFull : public NetlibPurify {};
TEST_P(KenningtonPurifyLpFull, IdentifiedFromTheAveragedPeerSolutions) { run(GetParam(), true); }
TEST_P(KenningtonPurifyLpFull, IdentifiedFromTheOwnInteriorSolution) {
  if (ownipmPending(GetParam())) GTEST_SKIP() << "pending: the interior point falls short here";
  run(GetParam(), OWNIPM);
}
INSTANTIATE_TEST_SUITE_P(Kennington, KenningtonPurifyLpFull, ::testing::ValuesIn(kennington()),
                         testname);

}  // namespace
