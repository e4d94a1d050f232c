/* The primal simplex on every Netlib and Kennington LP beside CLP's and
 * GLPK's primal simplex, each run as a separate process with a time limit:
 *   bench_primal_bench [-t seconds] [name ...]
 * This library reads the file and solves it with the task's default
 * parameters (crash basis, weighted pricing, tolerances 1e-6), and with the
 * second primal simplex (slack basis, queue pricing, the same tolerances);
 * its peers are `clp FILE -primalSimplex` and `glpsol --mps FILE --primal`.  Printed per
 * LP: wall times (seconds), iterations (CLP's final "- N iterations",
 * glpsol's last "*  N:" line, the simplex's own count), and whether each
 * objective agrees with REFERENCE.tsv to 1e-6 (glpsol takes the objective
 * constant as +RHS, so its value is shifted by twice the constant).  At the
 * end the shifted geometric means of the times (shift 0.01 s; timeouts
 * count as the limit), their ratios, and how many objectives agree. */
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

#include "bench_procs.h"
#include "korva.h"
#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "pivot/prisim.h"
#include "pivot/simplex.h"
#include "support/largest_files.h"

namespace {

using clock_type = std::chrono::steady_clock;

const std::string NETLIB = KORVA_SHARED_DATA "/netlib";

struct Outcome {
  bool ok = false;       /* ended within the limit with an optimum */
  bool timeout = false;
  double sec = 0.0;
  long iter = -1;
  double obj = NAN;
};

/* REFERENCE.tsv: name -> objective. */
void read_refs(const std::string &file, std::map<std::string, double> *refs) {
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("name\t", 0) == 0) continue;
    std::vector<std::string> c;
    std::stringstream s(line);
    std::string x;
    while (std::getline(s, x, '\t')) c.push_back(x);
    if (c.size() > 2 && !c[2].empty()) (*refs)[c[0]] = std::stod(c[2]);
  }
}

/* Waits for child pid started at t0, killing it after limit seconds; the
 * wall time and whether it ran out go to o. */
void wait_limited(pid_t pid, clock_type::time_point t0, double limit, Outcome *o) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::duration<double>(clock_type::now() - t0).count() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      o->timeout = true;
      break;
    }
    usleep(2000);
  }
  o->sec = std::chrono::duration<double>(clock_type::now() - t0).count();
}

/* Runs f in a child process that writes its report to the pipe; kills it
 * after limit seconds.  The report goes to *out, the wall time to o. */
template <class F>
Outcome in_child(double limit, F f, std::string *out) {
  Outcome o;
  int fd[2];
  if (pipe(fd) != 0) return o;
  auto t0 = clock_type::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    std::string r = f();
    if (write(fd[1], r.data(), r.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fd[1]);
  wait_limited(pid, t0, limit, &o);
  char buf[4096];
  ssize_t k;
  while ((k = read(fd[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)k);
  close(fd[0]);
  return o;
}

/* A peer program with its output in a file. */
Outcome run_peer(double limit, const std::vector<std::string> &argv, std::string *text) {
  char tmpl[] = "/tmp/primal_benchXXXXXX";
  int tfd = mkstemp(tmpl);
  if (tfd < 0) return Outcome();
  Outcome o;
  auto t0 = clock_type::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(tfd, 1);
    dup2(tfd, 2);
    std::vector<char *> a;
    for (auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  wait_limited(pid, t0, limit, &o);
  close(tfd);
  std::ifstream f(tmpl);
  std::stringstream s;
  s << f.rdbuf();
  *text = s.str();
  unlink(tmpl);
  return o;
}

/* The file decompressed into a new temporary file (no shell between: the
 * name goes to zcat as it is); answers its name, or "" on failure. */
std::string unpacked(const std::string &path) {
  char tmpl[] = "/tmp/primal_benchXXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 1);
    execlp("zcat", "zcat", "--", path.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(fd);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    unlink(tmpl);
    return "";
  }
  return tmpl;
}

/* A file read into a task: the problem with A by rows as well, and the
 * costs of the minimizing form. */
struct Loaded {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  spmat av{};
  optprob p{};
  spmat *at = nullptr;
  double sign = 1.0;
  std::vector<double> cx, cc;
  bool ok = false;
  explicit Loaded(const std::string &path) {
    if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ||
        KRV_maketask(env, nullptr, 0, 0, &task) || KRV_readdata(env, task, path.c_str()))
      return;
    KRV_getoptprob(task, &av, &p);
    spmat_transpose(&av, nullptr, 0, 0, &at);
    sign = task->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0;
    cx.assign(p.numvar, 0.0);
    cc.assign(p.numcon, 0.0);
    for (int j = 0; j < p.numvar; ++j) cx[j] = sign * p.c[j];
    if (p.cc)
      for (int i = 0; i < p.numcon; ++i) cc[i] = sign * p.cc[i];
    ok = true;
  }
  ~Loaded() {
    spmat_free(&at);
    if (task) KRV_deletetask(env, &task);
    if (env) KRV_deleteenv(&env);
  }
  Loaded(const Loaded &) = delete;
  Loaded &operator=(const Loaded &) = delete;
};

/* Read and solve with the task's parameters, as the simplex road does. */
std::string korva_solve(const std::string &path) {
  Loaded L(path);
  if (!L.ok) return "read-error";
  char res[256];
  KRVtask_t task = L.task;
  const optprob &p = L.p;
  spmat &av = L.av;
  spmat *at = L.at;
  const int m = p.numcon, n = p.numvar;
  memman *mm = task->env->mm;
  const int32_t *ip = task->iparval;
  const double *dp = task->dparval;
  const double sign = L.sign;
  std::vector<double> &cx = L.cx, &cc = L.cc;

  pivlppar par;
  pivlp_setdefaults(&par);
  par.maxiter = ip[KRV_IPAR_SIM_MAX_ITERATIONS];
  par.tolx = dp[KRV_DPAR_BASIS_TOL_X];
  par.tols = dp[KRV_DPAR_BASIS_TOL_S];
  par.allowsb = 1;
  par.crashtol = par.pivtol = 1.0e-8;
  par.pricing = ip[KRV_IPAR_SIM_PRIMAL_SELECTION] == KRV_SIM_SELECTION_FULL ? 1 : 3;
  pivlpprob prob{m, n, cc.data(), cx.data(), sign * p.cfix, at, &av,
                 p.bkc, p.blc, p.buc, p.bkx, p.blx, p.bux};
  std::vector<basis> bas(m);
  std::vector<int> skc(m, 1), skx(n), iw1(std::max(11 * m + 2, 3 * m + n) + m), iw2(m + n);
  std::vector<double> xc(m, 0.0), xx(n, 0.0), xb(m, 0.0), y(m, 0.0), slc(m), suc(m), slx(n),
      sux(n), rwei(m), xwei(n), rw1(2 * n), rw2(4 * m);
  for (int i = 0; i < m; ++i) bas[i] = basis{PIV_SLK, i};
  for (int j = 0; j < n; ++j) {
    switch (p.bkx[j]) {
      case KRV_BK_FX: skx[j] = 5; xx[j] = p.blx[j]; break;
      case KRV_BK_LO:
      case KRV_BK_RA: skx[j] = 3; xx[j] = p.blx[j]; break;
      case KRV_BK_UP: skx[j] = 4; xx[j] = p.bux[j]; break;
      default: skx[j] = 7; break;
    }
  }
  pivlpsol sol{0, 0, bas.data(), skc.data(), skx.data(), xc.data(), xx.data(), xb.data(),
               y.data(), slc.data(), suc.data(), slx.data(), sux.data()};
  if (ip[KRV_IPAR_SIM_CRASH] && (int64_t)iw1.size() > 5 * (int64_t)m + 2 * n + 1)
    lindep_crash(task->errhdl, &par, &prob, &sol, (int)iw1.size(), iw1.data());
  lufactor *lf = nullptr;
  lu_make(mm, task->errhdl, m, m, &lf);
  lu_puttrh(lf, 2, ip[KRV_IPAR_SIM_REFACTOR_FREQ]);
  pivlpinf inf{};
  pivlp_primalsimplex(task->errhdl, &par, &prob, &sol, &inf, rwei.data(), xwei.data(), nullptr,
                      nullptr, lf, (int)iw1.size(), iw1.data(), (int)iw2.size(), iw2.data(),
                      (int)rw1.size(), rw1.data(), (int)rw2.size(), rw2.data());
  snprintf(res, sizeof res, "%d %d %d %.17g", inf.trmcode, sol.solsta, inf.iter,
           sign * inf.pobj);
  lu_free(&lf);
  return res;
}

/* Read and solve with the second primal simplex: slack basis, pricing
 * method 2, the task's tolerances. */
std::string simplex2_solve(const std::string &path) {
  Loaded L(path);
  if (!L.ok) return "read-error";
  char res[256];
  KRVtask_t task = L.task;
  const optprob &p = L.p;
  const int m = p.numcon, n = p.numvar;
  memman *mm = task->env->mm;
  const double *dp = task->dparval;
  const double sign = L.sign;
  simplexpar par;
  simplex_setdefaults(&par);
  par.logfreq = 0;
  par.select_method[1] = 2;
  par.tolx[1] = dp[KRV_DPAR_BASIS_TOL_X];
  par.tols[1] = dp[KRV_DPAR_BASIS_TOL_S];
  simplexres sr{};
  int a, b, c, d, prosta = 0, solsta = 0;
  simplex_wsze(&par, m, n, &a, &b, &c, &d);
  std::vector<int> skc(m), skx(n), basidx(m), wi(a), wzi(b, 0);
  std::vector<double> xc(m), xx(n), y(m), slc(m), suc(m), slx(n), sux(n), xb(m), wtc(m), wtx(n),
      wr(c), wzr(d, 0.0);
  lufactor *lf = nullptr;
  lu_make(mm, task->errhdl, m, m, &lf);
  simplex_optimize(mm, task->errhdl, &par, &sr, m, n, sign * p.cfix, L.cc.data(), L.cx.data(),
                   &L.av, L.at, p.bkc, p.bkx, p.blc, p.buc, p.blx, p.bux, &prosta, &solsta, skc.data(),
                   skx.data(), xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(),
                   sux.data(), basidx.data(), xb.data(), wtc.data(), wtx.data(), lf, nullptr,
                   nullptr, a, wi.data(), b, wzi.data(), c, wr.data(), d, wzr.data());
  snprintf(res, sizeof res, "%d %d %d %.17g", sr.trmcode, solsta, sr.iter, sign * sr.pobj);
  lu_free(&lf);
  return res;
}

/* The objective constant of a file (the library's -RHS). */
double constant_of(const std::string &path) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  double cfix = 0.0;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0 &&
      KRV_maketask(env, nullptr, 0, 0, &task) == 0 && KRV_readdata(env, task, path.c_str()) == 0)
    cfix = task->cfix;
  if (task) KRV_deletetask(env, &task);
  if (env) KRV_deleteenv(&env);
  return cfix;
}

bool agrees(double a, double ref) {
  return std::isfinite(a) && std::fabs(a - ref) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(ref)});
}

/* CLP: "Optimal objective X - N iterations". */
void parse_clp(const std::string &t, Outcome *o) {
  size_t at = t.rfind("Optimal objective ");
  if (at == std::string::npos) return;
  o->obj = std::strtod(t.c_str() + at + 18, nullptr);
  size_t it = t.find(" - ", at);
  if (it != std::string::npos) o->iter = std::strtol(t.c_str() + it + 3, nullptr, 10);
  o->ok = true;
}

/* glpsol: the last "*  N: obj = X" line and "OPTIMAL LP SOLUTION FOUND". */
void parse_glpsol(const std::string &t, double cfix, Outcome *o) {
  std::istringstream s(t);
  std::string line;
  while (std::getline(s, line)) {
    if (line.size() > 2 && line[0] == '*') {
      const char *c = line.c_str() + 1;
      o->iter = std::strtol(c, nullptr, 10);
      const char *e = strstr(c, "obj =");
      if (e) o->obj = std::strtod(e + 5, nullptr) + 2.0 * cfix;
    }
  }
  o->ok = t.find("OPTIMAL LP SOLUTION FOUND") != std::string::npos;
}

using benchproc::shifted_geomean;

}  // namespace

int main(int argc, char **argv) {
  double limit = 600.0;
  std::vector<std::string> only;
  for (int k = 1; k < argc; ++k) {
    if (!strcmp(argv[k], "-t") && k + 1 < argc)
      limit = atof(argv[++k]);
    else
      only.push_back(argv[k]);
  }
  std::map<std::string, double> refs;
  read_refs(NETLIB + "/REFERENCE.tsv", &refs);
  read_refs(NETLIB + "/kennington/REFERENCE.tsv", &refs);
  std::vector<std::string> files = largest_mps(NETLIB, 1000), ken = largest_mps(NETLIB + "/kennington", 1000);
  files.insert(files.end(), ken.begin(), ken.end());
  std::sort(files.begin(), files.end());

  printf("%-12s | %9s %8s %3s | %9s %8s %3s | %9s %8s %3s | %9s %8s %3s | %8s %8s %8s\n",
         "problem", "korva s", "iter", "ok", "simplex2", "iter", "ok", "clp s", "iter", "ok",
         "glpsol s", "iter", "ok", "k/clp", "k/glp", "s2/clp");
  std::vector<double> tk, ts, tc, tg;
  int nk = 0, ns = 0, nc = 0, ng = 0;
  for (const std::string &path : files) {
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.size() - 7);
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    const double ref = refs.count(name) ? refs[name] : NAN;

    std::string rep;
    Outcome k = in_child(limit, [&] { return korva_solve(path); }, &rep);
    int trm = -1, solsta = -1;
    if (!k.timeout && sscanf(rep.c_str(), "%d %d %ld %lf", &trm, &solsta, &k.iter, &k.obj) == 4)
      k.ok = trm == 0 && solsta == 1;

    std::string rep2;
    Outcome s2 = in_child(limit, [&] { return simplex2_solve(path); }, &rep2);
    if (!s2.timeout &&
        sscanf(rep2.c_str(), "%d %d %ld %lf", &trm, &solsta, &s2.iter, &s2.obj) == 4)
      s2.ok = trm == 0 && solsta == 1;

    std::string text;
    Outcome c = run_peer(limit, {"clp", path, "-primalSimplex"}, &text);
    if (!c.timeout) parse_clp(text, &c);
    Outcome g;
    std::string mps = unpacked(path);
    if (!mps.empty()) {
      g = run_peer(limit, {"glpsol", "--mps", mps, "--primal"}, &text);
      unlink(mps.c_str());
      if (!g.timeout) parse_glpsol(text, constant_of(path), &g);
    }

    std::string notes;
    auto cell = [&](const char *who, const Outcome &o, int *good) {
      bool ok = o.ok && agrees(o.obj, ref);
      *good += ok;
      printf(" | %9.3f %8ld %3s", o.timeout ? limit : o.sec, o.iter,
             o.timeout ? "T/O" : ok ? "yes" : "NO");
      if (!ok && !o.timeout) {
        char b[96];
        snprintf(b, sizeof b, "  %s objective %.10g", who, o.obj);
        notes += b;
      }
      return o.timeout ? limit : o.sec;
    };
    printf("%-12s", name.c_str());
    double a = cell("korva", k, &nk), e = cell("simplex2", s2, &ns), b = cell("clp", c, &nc),
           d = cell("glpsol", g, &ng);
    printf(" | %8.2f %8.2f %8.2f%s\n", (a + 0.01) / (b + 0.01), (a + 0.01) / (d + 0.01),
           (e + 0.01) / (b + 0.01), notes.c_str());
    fflush(stdout);
    tk.push_back(a);
    ts.push_back(e);
    tc.push_back(b);
    tg.push_back(d);
  }
  const double gk = shifted_geomean(tk, 0.01), gs = shifted_geomean(ts, 0.01),
               gc = shifted_geomean(tc, 0.01), gg = shifted_geomean(tg, 0.01);
  printf("\nshifted geometric mean (0.01 s): korva %.4f s, simplex2 %.4f s, clp %.4f s, "
         "glpsol %.4f s\n",
         gk, gs, gc, gg);
  printf("optimum found and agreeing: korva %d, simplex2 %d, clp %d, glpsol %d of %zu\n", nk, ns,
         nc, ng, tk.size());
  printf("ratio simplex2/clp %.3f, simplex2/glpsol %.3f (no target)\n", (gs + 0.01) / (gc + 0.01),
         (gs + 0.01) / (gg + 0.01));
  printf("ratio korva/clp %.3f (target <= 1.5), korva/glpsol %.3f (target <= 0.5)\n",
         (gk + 0.01) / (gc + 0.01), (gk + 0.01) / (gg + 0.01));
  return 0;
}
