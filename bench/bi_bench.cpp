/* Basis identification on every Netlib and Kennington LP beside CLP's
 * crossover, in one run:
 *   bench_bi_bench [-t seconds] [--own] [name ...]
 * (--own: only the library's own interior point and basis identification
 * from it, without CLP's runs.)
 * Each LP is read and prepared for the optimizers (rows A x = b, bounds
 * 0 <= x <= u or free).  The interior point comes from CLP's barrier on
 * the prepared problem written as MPS (`clp FILE -presolve off -crossover
 * off -barrier`, its solution file, eight digits, items it marks
 * infeasible included), and basis identification runs from that point
 * and its duals (mode 0, tolx = tols = 1e-9, at most 10^6 clean-up
 * iterations), in a child process with a time limit (CLP's run included).
 * Beside it, as a separate process on the original file, `clp FILE
 * -barrier`, whose crossover iterations are read from its log: the count
 * of "End of values pass after N iterations" plus the last iteration
 * number of each later pass (ended by "Optimal -" or "Stopped -") before
 * "After Postsolve"; the pass that goes on from the values pass counts
 * its iterations from N.  Every program runs on one thread.
 * Printed per LP: the wall time of basis identification, its primal, dual
 * and clean-up iterations, its result and statuses, whether the objective
 * of its basic solution agrees with REFERENCE.tsv to 1e-6, and CLP's
 * crossover iterations.  Then, in another child, this library's own
 * interior point on the same prepared problem and basis identification
 * from its solution as the interior-point road calls it (tolx = tols =
 * 1e-9): the wall times of both, their ratio, the clean-up iterations and
 * the objective check.  At the end the sums of the clean-up and crossover
 * iterations over the LPs where CLP reports them, and the geometric mean
 * of BI time / IPM time over the LPs where both times are nonzero. */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "basic/prf.h"
#include "homo/homo.h"
#include "optimize/optslv.h"
#include "bench_procs.h"
#include "korva.h"
#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "optimize/optdat.h"
#include "optimize/optdef.h"
#include "support/peer_files.h"

namespace {

using namespace benchproc;

const std::string NETLIB = KORVA_SHARED_DATA "/netlib";

/* The records of one run on the LP of path, as the optimizer's driver
 * builds them, and the prepared problem q (rows A x = b). */
struct Prepared {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  spmat aview{};
  optprob prob{};
  optpar par{};
  optitrsol itr{};
  optbassol bsol{};
  std::vector<optbasrec> obas;
  std::vector<double> oxb;
  optprep *q = nullptr;
};

/* 0, or the word that says what failed. */
const char *prepare(const std::string &path, Prepared *r) {
  if (KRV_makeenv(&r->env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ||
      KRV_maketask(r->env, nullptr, 0, 0, &r->task) || KRV_readdata(r->env, r->task, path.c_str()) ||
      KRV_putintparam(r->env, r->task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL) ||
      KRV_putintparam(r->env, r->task, KRV_IPAR_NUM_PROCESSORS, 1) ||
      KRV_putintparam(r->env, r->task, KRV_IPAR_INTPNT_PRINT_LEVEL, 0) ||
      KRV_makesolution(r->task, KRV_SOL_ITR) || KRV_makesolution(r->task, KRV_SOL_BAS))
    return "read-error";
  KRVtask_t task = r->task;
  KRV_getoptprob(task, &r->aview, &r->prob);
  spmat_transpose(r->prob.a, nullptr, 0, 0, &r->prob.at);
  KRV_setipmopt(task, &r->par);
  optitrsol &itr = r->itr;
  itr.memman = r->prob.memman;
  itr.errhdl = r->prob.errhdl;
  itr.numcon = itr.maxnumcon = task->numcon;
  itr.numvar = itr.maxnumvar = task->numvar;
  KRV_getsolptrs(task, KRV_SOL_ITR, &itr.prosta, &itr.solsta, &itr.skc, &itr.skx, nullptr,
                 &itr.xc, &itr.xx, &itr.y, &itr.slc, &itr.suc, &itr.slx, &itr.sux, nullptr);
  r->obas.assign(std::max(1, task->numcon), optbasrec{-1, -1});
  r->oxb.assign(std::max(1, task->numcon), 0.0);
  optbassol &bsol = r->bsol;
  bsol.memman = r->prob.memman;
  bsol.errhdl = r->prob.errhdl;
  bsol.numcon = bsol.maxnumcon = task->numcon;
  bsol.numvar = bsol.maxnumvar = task->numvar;
  bsol.basis = r->obas.data();
  bsol.xb = r->oxb.data();
  KRV_getsolptrs(task, KRV_SOL_BAS, &bsol.prosta, &bsol.solsta, &bsol.skc, &bsol.skx, nullptr,
                 &bsol.xc, &bsol.xx, &bsol.y, &bsol.slc, &bsol.suc, &bsol.slx, &bsol.sux,
                 nullptr);
  itr.prosta = bsol.prosta = 0;
  if (opt_prepare(&r->par, &r->prob, &itr, &bsol, &r->q) || r->q->dual) return "prepare-error";
  if (r->q->rnumcon == 0) return "no-rows";
  return nullptr;
}

/* This library's interior point on the prepared problem, then basis
 * identification from its solution as the road calls it (tolx = tols =
 * 1e-9): "result prosta solsta clean ipm-seconds bi-seconds objective",
 * or a word that says what failed. */
std::string own(const std::string &path) {
  Prepared r;
  if (const char *why = prepare(path, &r)) return why;
  optprep *q = r.q;
  const int m = q->rnumcon, n = q->rnumvar;
  hompar hp{};
  hs_fillpar(&r.par, q->probtype, q->dual, q->objscale ? q->objscale[0] : 1.0, &hp);
  homres hr{};
  auto t0 = clock_type::now();
  hs_optlp(q->memman, q->errhdl, &hp, m, n, q->nbnd, q->nbup, q->nbfr, q->bndsub, q->slackof,
           q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup, q->ix, q->iy, q->iyu, q->is,
           q->isu, &hr, nullptr, [](void *, homres *) { return 0; });
  const double ipmsec = std::chrono::duration<double>(clock_type::now() - t0).count();
  if (hr.trmcode != 0 || hr.solsta != OPT_SOL_OPTIMAL)
    return "ipm-not-optimal (code " + std::to_string(hr.trmcode) + ", solsta " +
           std::to_string(hr.solsta) + ")";
  std::vector<optbasrec> bb(m);
  std::vector<int32_t> bsk(n);
  std::vector<double> bxb(m), bx(n), by(m), w1(n), w2(n);
  optpar bp = r.par;
  bp.bitolx = bp.bitols = 1e-9;
  bp.bilogfreq = 0;
  bp.bimaxiter = 1000000;
  prfinf bi{};
  t0 = clock_type::now();
  opt_basind(q->memman, q->errhdl, &bp, q->dual, m, n, q->nbnd, q->nbup, q->nbfr, q->bndsub,
             q->c, q->cfix, q->at, q->a, q->b, q->bu, hr.prosta, q->isk, q->iskup, q->ix, q->iy,
             q->is, q->isu, bb.data(), bsk.data(), bxb.data(), bx.data(), by.data(), w1.data(),
             w2.data(), &bi, nullptr, nullptr);
  const double bisec = std::chrono::duration<double>(clock_type::now() - t0).count();
  double obj = q->cfix;
  for (int j = 0; j < n; ++j) obj += q->c[j] * bx[j];
  char res[256];
  snprintf(res, sizeof res, "%d %d %d %d %.6f %.6f %.17g", bi.result, bi.prosta, bi.solsta,
           bi.clean.iter, ipmsec, bisec, obj);
  return res;
}

/* Basis identification from CLP's interior point of the prepared problem:
 * "result prosta solsta pri dua clean seconds objective", or a word that
 * says what failed. */
std::string identify(const std::string &path, double limit) {
  Prepared r;
  if (const char *why = prepare(path, &r)) return why;
  KRVtask_t task = r.task;
  optprep *q = r.q;
  const int m = q->rnumcon, n = q->rnumvar;

  /* the interior point */
  const std::string base = "/tmp/bi_bench_" + std::to_string(getpid());
  const std::string mps = base + ".mps", sol = base + ".sol";
  peerfix::writeMps(mps, q);
  std::string log;
  const bool intime = run_peer(limit, {"clp", mps, "-presolve", "off", "-crossover", "off",
                                       "-barrier", "-printingOptions", "all", "-solution", sol},
                               &log);
  peerfix::PeerSol ps;
  const bool have = intime && peerfix::readClp(sol, m, n, &ps, true);
  unlink(mps.c_str());
  unlink(sol.c_str());
  if (!have) return "no-interior-point";

  std::vector<int> bkc(m, OPT_BK_FX), bkx(n, OPT_BK_LO), keys(n, OPT_SK_SUPBAS), ocsk(n, 0);
  std::vector<double> blc(q->b, q->b + m), buc = blc, blx(n, 0.0), bux(n, 1.0e30);
  const int one = q->nbnd - q->nbup;
  for (int p = one; p < n; ++p) {
    const int j = q->bndsub[p];
    if (p < q->nbnd) {
      bkx[j] = OPT_BK_BO;
      bux[j] = q->bu[p - one];
    } else {
      bkx[j] = OPT_BK_FR;
      blx[j] = -1.0e30;
    }
  }
  std::vector<double> xx = ps.x, y = ps.y, slx(n, 0.0), sux(n, 0.0), oxx(n, 0.0), xb(m, 0.0),
                      yb(m, 0.0);
  for (int j = 0; j < n; ++j) {
    if (bkx[j] != OPT_BK_FR && xx[j] - blx[j] <= 1e-9)
      keys[j] = OPT_SK_LOW;
    else if (bkx[j] == OPT_BK_BO && bux[j] - xx[j] <= 1e-9)
      keys[j] = OPT_SK_UPR;
    double r = q->c[j];
    for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k) r -= q->a->val[k] * y[q->a->sub[k]];
    (r >= 0.0 ? slx[j] : sux[j]) = std::fabs(r);
  }
  memman *mm = task->env->mm;
  spmat *arow = nullptr;
  spmat_transpose(q->a, nullptr, 0, 0, &arow);
  lufactor *lf = nullptr;
  lu_make(mm, nullptr, m, m, &lf);
  std::vector<basis> bas(m, basis{PIV_ART, 0});
  prfpar bp{};
  prf_setdefaults(&bp);
  bp.tolx = bp.tols = 1e-9;
  bp.maxiter = 1000000;
  prfinf inf{};
  int isz, rsz;
  prf_wsze(m, n, &isz, &rsz);
  std::vector<int> iw(std::max(isz, 1));
  std::vector<double> rw(std::max(rsz, 1));
  auto t0 = clock_type::now();
  prf_puriflp(mm, nullptr, &bp, 1, m, n, q->c, q->cfix, arow, q->a, bkc.data(), blc.data(),
              buc.data(), bkx.data(), blx.data(), bux.data(), nullptr, keys.data(), nullptr,
              xx.data(), y.data(), nullptr, nullptr, slx.data(), sux.data(), bas.data(), nullptr,
              ocsk.data(), nullptr, oxx.data(), xb.data(), yb.data(), lf, &inf, nullptr, nullptr,
              isz, iw.data(), rsz, rw.data());
  const double sec = std::chrono::duration<double>(clock_type::now() - t0).count();
  double obj = q->cfix;
  for (int j = 0; j < n; ++j) obj += q->c[j] * oxx[j];
  char res[256];
  snprintf(res, sizeof res, "%d %d %d %d %d %d %.6f %.17g", inf.result, inf.prosta, inf.solsta,
           inf.pri.iter, inf.dua.iter, inf.clean.iter, sec, obj);
  lu_free(&lf);
  spmat_free(&arow);
  return res;
}

/* CLP's crossover iterations in the log of `clp FILE -barrier`; -1 when
 * it reports no values pass. */
long crossover_iterations(const std::string &t) {
  const std::string vp = "End of values pass after ";
  size_t at = t.find(vp);
  if (at == std::string::npos) return -1;
  const long first = std::strtol(t.c_str() + at + vp.size(), nullptr, 10);
  size_t end = t.find("After Postsolve", at);
  std::istringstream s(t.substr(at, end == std::string::npos ? std::string::npos : end - at));
  std::string line;
  std::getline(s, line); /* the values pass line */
  long total = first, last = -1, from = first; /* the first pass goes on from N */
  while (std::getline(s, line)) {
    char *e = nullptr;
    const long it = std::strtol(line.c_str(), &e, 10);
    if (e != line.c_str() && strstr(e, "Obj")) {
      last = it;
    } else if (line.rfind("Optimal -", 0) == 0 || line.rfind("Stopped -", 0) == 0) {
      if (last >= 0) total += std::max(0L, last - from);
      last = -1;
      from = 0;
    }
  }
  if (last >= 0) total += std::max(0L, last - from);
  return total;
}

bool agrees(double a, double ref) {
  return std::isfinite(a) &&
         std::fabs(a - ref) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(ref)});
}

}  // namespace

int main(int argc, char **argv) {
  double limit = 600.0;
  std::vector<std::string> only;
  std::map<std::string, double> refs;
  /* one thread for every program: the machine may be shared */
  setenv("OMP_NUM_THREADS", "1", 1);
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  bool ownonly = false;
  std::vector<char *> args;
  for (int k = 0; k < argc; ++k) {
    if (k > 0 && !strcmp(argv[k], "--own"))
      ownonly = true;
    else
      args.push_back(argv[k]);
  }
  const std::vector<std::string> files =
      lp_files((int)args.size(), args.data(), NETLIB, &limit, &only, &refs);

  printf("%-12s | %9s %7s %7s %7s %-9s %3s | %9s | %9s %9s %7s %7s %3s\n", "problem", "BI s",
         "primal", "dual", "clean", "res/sta", "obj", "clp cross", "own IPM s", "own BI s",
         "BI/IPM", "clean", "obj");
  long sum_clean = 0, sum_cross = 0, n_both = 0, n_ok = 0, n_run = 0;
  long n_own = 0, n_ownok = 0;
  double sum_logratio = 0.0;
  for (const std::string &path : files) {
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.size() - 7);
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    const double ref = refs.count(name) ? refs[name] : NAN;

    std::string rep;
    const bool intime =
        ownonly || in_child(limit, [&] { return identify(path, limit); }, &rep);
    if (ownonly) rep = "skipped";
    int result = -1, prosta = -1, solsta = -1, pri = -1, dua = -1, clean = -1;
    double sec = NAN, obj = NAN;
    const bool ran = !ownonly && intime && sscanf(rep.c_str(), "%d %d %d %d %d %d %lf %lf", &result, &prosta,
                                      &solsta, &pri, &dua, &clean, &sec, &obj) == 8;
    std::string text;
    const long cross = !ownonly && run_peer(limit, {"clp", path, "-barrier"}, &text)
                           ? crossover_iterations(text)
                           : -1;

    printf("%-12s", name.c_str());
    if (ran) {
      const bool ok = result == 0 && prosta == 1 && solsta == 1 && agrees(obj, ref);
      n_ok += ok;
      ++n_run;
      char sta[16];
      snprintf(sta, sizeof sta, "%d/%d/%d", result, prosta, solsta);
      printf(" | %9.3f %7d %7d %7d %-9s %3s", sec, pri, dua, clean, sta, ok ? "yes" : "NO");
      if (cross >= 0) {
        sum_clean += clean;
        sum_cross += cross;
        ++n_both;
      }
    } else {
      printf(" | %-47s", intime ? rep.c_str() : "time limit");
    }
    if (cross >= 0)
      printf(" | %9ld", cross);
    else
      printf(" | %9s", "-");
    std::string orep;
    const bool ointime = in_child(limit, [&] { return own(path); }, &orep);
    int ores = -1, opro = -1, osol = -1, oclean = -1;
    double ipms = NAN, bis = NAN, oobj = NAN;
    if (ointime && sscanf(orep.c_str(), "%d %d %d %d %lf %lf %lf", &ores, &opro, &osol, &oclean,
                          &ipms, &bis, &oobj) == 7) {
      const bool ok = ores == 0 && opro == 1 && osol == 1 && agrees(oobj, ref);
      const double ratio = bis / std::max(ipms, 1e-6);
      n_ownok += ok;
      if (bis > 0.0 && ipms > 0.0) {
        sum_logratio += std::log(ratio);
        ++n_own;
      }
      printf(" | %9.3f %9.3f %7.3f %7d %3s\n", ipms, bis, ratio, oclean, ok ? "yes" : "NO");
    } else {
      printf(" | %-30s\n", ointime ? orep.c_str() : "time limit");
    }
    fflush(stdout);
  }
  printf("\nbasis identification optimal with the reference objective: %ld of %ld runs\n", n_ok,
         n_run);
  printf("clean-up iterations %ld, clp crossover iterations %ld, over the %ld LPs where clp "
         "reports them (target: clean-up < crossover)\n",
         sum_clean, sum_cross, n_both);
  printf("from the library's own interior point: optimal with the reference objective on "
         "%ld LPs; geometric mean of BI time / IPM time %.3f over %ld LPs (target <= 0.2)\n",
         n_ownok, n_own ? std::exp(sum_logratio / n_own) : NAN, n_own);
  return 0;
}
