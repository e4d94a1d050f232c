/* The conic optimizer on every file of conic/mps beside CVXOPT's conelp:
 *   bench_conic_bench [-t seconds] [name ...]
 * Ours: KRV_readdata, then KRV_optimize with the conic optimizer, timed by
 * the wall clock around KRV_optimize alone, with the time limit as
 * KRV_DPAR_OPTIMIZER_MAX_TIME.  CVXOPT: bench_conic_export writes the task
 * as text and bench/conic_cvxopt.py forms and times conelp on it (one
 * OpenBLAS thread, tolerances 1e-8, at most 400 iterations), run as a
 * separate process (the system python3, which the python3-cvxopt package
 * serves) killed at the limit.  Printed per file: times,
 * iterations, statuses, the relative objective errors against the nearer
 * of the two published objectives in OPTIMA.tsv (none for sambal), and the
 * time ratio; at the end the shifted geometric means of the times (shift
 * 1 s, a failure counted at the limit) and their ratio.  A run counts as
 * solved when it ends optimal (ours also near optimal) within 1e-6 of the
 * published objective (below it or without one: ours with primal and dual
 * objectives that agree to 1e-7) and its primal point, measured here against the
 * task, is feasible to 1e-6·(1 + data norm): rows, bounds and cones; ours
 * also its dual (residuals, dual bound signs, snx in the cones).  The data
 * norm is the largest finite bound or objective entry. */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_procs.h"
#include "korva.h"
#include "korva/korva_int.h"
#include "support/cone_viol.h"

namespace {

using clock_type = std::chrono::steady_clock;
const std::string CONIC = KORVA_SHARED_DATA "/conic";

struct outcome {
  std::string status = "-";
  bool ok = false;
  double sec = 0.0;
  long iter = -1;
  double obj = NAN, dobj = NAN;
  double pviol = NAN, dviol = NAN; /* relative to 1 + data norm */
};

using coneviol_t::coneviol;
using coneviol_t::haslo;
using coneviol_t::hasup;

double datanorm(const krvtask *t) {
  double m = 0.0;
  for (int i = 0; i < t->numcon; ++i) {
    if (haslo(t->bkc[i])) m = std::max(m, std::fabs(t->blc[i]));
    if (hasup(t->bkc[i])) m = std::max(m, std::fabs(t->buc[i]));
  }
  for (int j = 0; j < t->numvar; ++j) {
    if (haslo(t->bkx[j])) m = std::max(m, std::fabs(t->blx[j]));
    if (hasup(t->bkx[j])) m = std::max(m, std::fabs(t->bux[j]));
    m = std::max(m, std::fabs(t->c[j]));
  }
  return 1.0 + m;
}

/* Primal violation of x: rows A x within their bounds, x within its bounds
 * and cones, relative to 1 + data norm. */
double primalviol(const krvtask *t, const std::vector<double> &x) {
  std::vector<double> ax(t->numcon, 0.0);
  for (int j = 0; j < t->numvar; ++j)
    for (int q = t->aptrb[j]; q < t->aptre[j]; ++q) ax[t->asub[q]] += t->aval[q] * x[j];
  double v = 0.0;
  for (int i = 0; i < t->numcon; ++i) {
    if (haslo(t->bkc[i])) v = std::max(v, t->blc[i] - ax[i]);
    if (hasup(t->bkc[i])) v = std::max(v, ax[i] - t->buc[i]);
  }
  for (int j = 0; j < t->numvar; ++j) {
    if (haslo(t->bkx[j])) v = std::max(v, t->blx[j] - x[j]);
    if (hasup(t->bkx[j])) v = std::max(v, x[j] - t->bux[j]);
  }
  for (int k = 0; k < t->numcone; ++k) v = std::max(v, coneviol(t, k, x));
  return v / datanorm(t);
}

/* Dual violation of a minimization's interior solution: c - A'y - slx +
 * sux - snx, y - slc + suc, signs and absent sides of the bound duals, snx
 * in the cones and 0 off them. */
double dualviol(const krvtask *t, const std::vector<double> &y, const std::vector<double> &slc,
                const std::vector<double> &suc, const std::vector<double> &slx,
                const std::vector<double> &sux, const std::vector<double> &snx) {
  double v = 0.0;
  auto side = [&v](bool has, double s) { v = std::max(v, has ? -s : std::fabs(s)); };
  for (int i = 0; i < t->numcon; ++i) {
    v = std::max(v, std::fabs(y[i] - slc[i] + suc[i]));
    side(haslo(t->bkc[i]), slc[i]);
    side(hasup(t->bkc[i]), suc[i]);
  }
  for (int j = 0; j < t->numvar; ++j) {
    double r = t->c[j] - slx[j] + sux[j] - snx[j];
    for (int q = t->aptrb[j]; q < t->aptre[j]; ++q) r -= t->aval[q] * y[t->asub[q]];
    v = std::max(v, std::fabs(r));
    side(haslo(t->bkx[j]), slx[j]);
    side(hasup(t->bkx[j]), sux[j]);
    if (!t->varcone || t->varcone[j] == 0) v = std::max(v, std::fabs(snx[j]));
  }
  for (int k = 0; k < t->numcone; ++k) v = std::max(v, coneviol(t, k, snx));
  return v / datanorm(t);
}

/* Reads the task of file (for measuring the peer's point). */
bool readtask(const std::string &file, KRVenv_t *env, KRVtask_t *task) {
  return KRV_makeenv(env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0 &&
         KRV_maketask(*env, nullptr, 0, 0, task) == 0 &&
         KRV_readdata(*env, *task, file.c_str()) == 0;
}

/* OPTIMA.tsv: name -> (primal, dual) objective; NA is NaN. */
std::map<std::string, std::pair<double, double>> readoptima() {
  std::map<std::string, std::pair<double, double>> r;
  std::ifstream in(CONIC + "/OPTIMA.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, '\t')) f.push_back(x);
    if (f.size() < 5 || f[0] == "file") continue;
    auto num = [](const std::string &s) { return s == "NA" ? NAN : std::stod(s); };
    r[f[0]] = {num(f[3]), num(f[4])};
  }
  return r;
}

double objerr(double obj, std::pair<double, double> ref) {
  if (std::isnan(ref.first) || std::isnan(obj)) return NAN;
  auto rel = [](double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); };
  return std::min(rel(obj, ref.first), rel(obj, ref.second));
}

outcome runours(const std::string &file, double limit) {
  outcome o;
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  if (!readtask(file, &env, &task)) {
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
    return o;
  }
  KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_CONIC);
  KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, limit);
  const auto t0 = clock_type::now();
  const int r = KRV_optimize(env, task);
  o.sec = std::chrono::duration<double>(clock_type::now() - t0).count();
  int prosta = 0, solsta = 0, it = 0;
  const int m = task->numcon, n = task->numvar;
  std::vector<double> xc(m), y(m), slc(m), suc(m), xx(n), slx(n), sux(n), snx(n);
  if (KRV_getsolution(env, task, KRV_SOL_ITR, &prosta, &solsta, nullptr, nullptr, nullptr,
                      xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(),
                      sux.data(), snx.data()) == 0) {
    o.pviol = primalviol(task, xx);
    o.dviol = dualviol(task, y, slc, suc, slx, sux, snx);
  }
  KRV_getintinf(env, task, KRV_IINF_INTPNT_ITER, &it);
  o.iter = it;
  double pobj = NAN;
  KRV_getprimalobj(env, task, KRV_SOL_ITR, &pobj);
  o.obj = pobj;
  KRV_getdualobj(env, task, KRV_SOL_ITR, &o.dobj);
  o.status = r != 0 ? "trm" + std::to_string(r)
                    : (solsta == KRV_SOL_STA_OPTIMAL
                           ? "optimal"
                           : (solsta == KRV_SOL_STA_NEAR_OPTIMAL ? "near" : "sol" + std::to_string(solsta)));
  o.ok = r == 0 && (solsta == KRV_SOL_STA_OPTIMAL || solsta == KRV_SOL_STA_NEAR_OPTIMAL) &&
         o.pviol <= 1e-6 && o.dviol <= 1e-6;
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  return o;
}

/* Runs cmd through /bin/sh with its output in out, killed after limit
 * seconds; false on a timeout. */
bool runlimited(const std::string &cmd, double limit, std::string *out) {
  int fd[2];
  if (pipe(fd) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(fd[1], 1);
    close(fd[0]);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(fd[1]);
  const auto t0 = clock_type::now();
  bool timeout = false;
  for (;;) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) break;
    if (std::chrono::duration<double>(clock_type::now() - t0).count() > limit) {
      kill(-pid, SIGKILL);
      waitpid(pid, &st, 0);
      timeout = true;
      break;
    }
    usleep(20000);
  }
  char buf[4096];
  ssize_t k;
  while ((k = read(fd[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)k);
  close(fd[0]);
  return !timeout;
}

outcome runcvxopt(const std::string &exporter, const std::string &script,
                  const std::string &file, double limit) {
  outcome o;
  const std::string txt = "/tmp/korva_conic_bench_" + std::to_string(getpid()) + ".txt";
  std::string dummy;
  if (!runlimited(exporter + " '" + file + "' '" + txt + "'", limit, &dummy)) return o;
  std::string out;
  const bool done = runlimited("OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/python3 '" + script +
                                   "' '" + txt + "' 2>/dev/null",
                               limit, &out);
  unlink(txt.c_str());
  if (!done) {
    o.status = "timeout";
    o.sec = limit;
    return o;
  }
  std::stringstream ss(out);
  std::string st;
  if (ss >> st >> o.iter >> o.obj >> o.sec) {
    o.status = st;
    /* the point conelp found, measured against the task */
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    if (readtask(file, &env, &task)) {
      std::vector<double> x(task->numvar);
      bool all = true;
      for (double &v : x) all = all && static_cast<bool>(ss >> v);
      if (all) o.pviol = primalviol(task, x);
    }
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
    o.ok = st == "optimal" && o.pviol <= 1e-6;
  }
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  double limit = 600.0;
  std::vector<std::string> names;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-t") == 0 && k + 1 < argc)
      limit = std::atof(argv[++k]);
    else
      names.push_back(argv[k]);
  }
  if (names.empty())
    names = {"chainsing-1000-1", "chainsing-1000-2", "chainsing-1000-3", "nb", "nb_L1",
             "nb_L2_bessel", "nql30", "qssp30", "sambal", "sched_50_50_orig",
             "sched_50_50_scaled"};
  const std::string self = argv[0];
  const std::string dir = self.substr(0, self.rfind('/') + 1);
  const std::string exporter = dir + "bench_conic_export";
  /* the data path is the source tree's "/../shared/data" */
  std::string srcdir = KORVA_SHARED_DATA;
  srcdir = srcdir.substr(0, srcdir.rfind("/../shared/data"));
  const std::string pyscript = srcdir + "/bench/conic_cvxopt.py";
  const auto optima = readoptima();
  printf("%-20s %10s %6s %-8s %9s %8s %8s | %10s %6s %-12s %9s %8s | %7s\n", "file", "ours s",
         "iter", "status", "obj err", "pviol", "dviol", "cvxopt s", "iter", "status", "obj err",
         "pviol", "ratio");
  std::vector<double> to, tc;
  int solved = 0, csolved = 0;
  for (const std::string &name : names) {
    const std::string file = CONIC + "/mps/" + name + ".mps.gz";
    outcome a = runours(file, limit);
    outcome b = runcvxopt(exporter, pyscript, file, limit);
    const auto it = optima.find(name);
    const std::pair<double, double> ref =
        it == optima.end() ? std::pair<double, double>(NAN, NAN) : it->second;
    const double ea = objerr(a.obj, ref), eb = objerr(b.obj, ref);
    /* below the published objective (or without one) a feasible point
     * counts when its optimality is shown otherwise: ours by primal and
     * dual objectives that agree, conelp's by its optimal status */
    const double pub = std::max(ref.first, ref.second);
    const bool below = std::isnan(pub) || a.obj < pub;
    const bool agree = std::fabs(a.obj - a.dobj) <= 1e-7 * std::max(1.0, std::fabs(a.obj));
    if (a.ok && (ea <= 1e-6 || (below && agree))) ++solved; else a.sec = limit;
    if (b.ok && (eb <= 1e-6 || (!std::isnan(pub) && b.obj < pub))) ++csolved;
    else b.sec = std::max(b.sec, limit);
    to.push_back(a.sec), tc.push_back(b.sec);
    printf("%-20s %10.3f %6ld %-8s %9.1e %8.1e %8.1e | %10.3f %6ld %-12s %9.1e %8.1e | %7.3f\n",
           name.c_str(), a.sec, a.iter, a.status.c_str(), ea, a.pviol, a.dviol, b.sec, b.iter,
           b.status.c_str(), eb, b.pviol, a.sec / b.sec);
    fflush(stdout);
  }
  const double ga = benchproc::shifted_geomean(to, 1.0), gb = benchproc::shifted_geomean(tc, 1.0);
  printf("shifted geometric mean (1 s): ours %.3f s, cvxopt %.3f s, ratio %.3f (target <= 0.5)\n",
         ga, gb, ga / gb);
  printf("solved: ours %d of %zu, cvxopt %d of %zu\n", solved, names.size(), csolved,
         names.size());
  return 0;
}
