/* Basis identification on every Netlib and Kennington LP beside CLP's
 * crossover, in one run:
 *   bench_bi_bench [-t seconds] [name ...]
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
 * crossover iterations.  At the end the sums of the clean-up and
 * crossover iterations over the LPs where CLP reports them. */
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

/* Basis identification from CLP's interior point of the prepared problem:
 * "result prosta solsta pri dua clean seconds objective", or a word that
 * says what failed. */
std::string identify(const std::string &path, double limit) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ||
      KRV_maketask(env, nullptr, 0, 0, &task) || KRV_readdata(env, task, path.c_str()) ||
      KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL) ||
      KRV_makesolution(task, KRV_SOL_ITR) || KRV_makesolution(task, KRV_SOL_BAS))
    return "read-error";
  /* the records of one run, as the optimizer's driver builds them */
  spmat aview{};
  optprob prob{};
  optpar par{};
  KRV_getoptprob(task, &aview, &prob);
  spmat_transpose(prob.a, nullptr, 0, 0, &prob.at);
  KRV_setipmopt(task, &par);
  optitrsol itr{};
  itr.memman = prob.memman;
  itr.errhdl = prob.errhdl;
  itr.numcon = itr.maxnumcon = task->numcon;
  itr.numvar = itr.maxnumvar = task->numvar;
  KRV_getsolptrs(task, KRV_SOL_ITR, &itr.prosta, &itr.solsta, &itr.skc, &itr.skx, nullptr,
                 &itr.xc, &itr.xx, &itr.y, &itr.slc, &itr.suc, &itr.slx, &itr.sux, nullptr);
  std::vector<optbasrec> obas(std::max(1, task->numcon), optbasrec{-1, -1});
  std::vector<double> oxb(std::max(1, task->numcon), 0.0);
  optbassol bsol{};
  bsol.memman = prob.memman;
  bsol.errhdl = prob.errhdl;
  bsol.numcon = bsol.maxnumcon = task->numcon;
  bsol.numvar = bsol.maxnumvar = task->numvar;
  bsol.basis = obas.data();
  bsol.xb = oxb.data();
  KRV_getsolptrs(task, KRV_SOL_BAS, &bsol.prosta, &bsol.solsta, &bsol.skc, &bsol.skx, nullptr,
                 &bsol.xc, &bsol.xx, &bsol.y, &bsol.slc, &bsol.suc, &bsol.slx, &bsol.sux,
                 nullptr);
  itr.prosta = bsol.prosta = 0;
  optprep *q = nullptr;
  if (opt_prepare(&par, &prob, &itr, &bsol, &q) || q->dual) return "prepare-error";
  const int m = q->rnumcon, n = q->rnumvar;
  if (m == 0) return "no-rows";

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
  prfpar bp;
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
  const std::vector<std::string> files = lp_files(argc, argv, NETLIB, &limit, &only, &refs);

  printf("%-12s | %9s %7s %7s %7s %-9s %3s | %9s\n", "problem", "BI s", "primal", "dual",
         "clean", "res/sta", "obj", "clp cross");
  long sum_clean = 0, sum_cross = 0, n_both = 0, n_ok = 0, n_run = 0;
  for (const std::string &path : files) {
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.size() - 7);
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    const double ref = refs.count(name) ? refs[name] : NAN;

    std::string rep;
    const bool intime = in_child(limit, [&] { return identify(path, limit); }, &rep);
    int result = -1, prosta = -1, solsta = -1, pri = -1, dua = -1, clean = -1;
    double sec = NAN, obj = NAN;
    const bool ran = intime && sscanf(rep.c_str(), "%d %d %d %d %d %d %lf %lf", &result, &prosta,
                                      &solsta, &pri, &dua, &clean, &sec, &obj) == 8;
    std::string text;
    const long cross =
        run_peer(limit, {"clp", path, "-barrier"}, &text) ? crossover_iterations(text) : -1;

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
      printf(" | %9ld\n", cross);
    else
      printf(" | %9s\n", "-");
    fflush(stdout);
  }
  printf("\nbasis identification optimal with the reference objective: %ld of %ld runs\n", n_ok,
         n_run);
  printf("clean-up iterations %ld, clp crossover iterations %ld, over the %ld LPs where clp "
         "reports them (target: clean-up < crossover)\n",
         sum_clean, sum_cross, n_both);
  return 0;
}
