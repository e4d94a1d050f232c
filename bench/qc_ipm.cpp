/* The quadratically constrained interior point on the Maros-Meszaros QPs
 * beside CVXOPT's cone QP solver, and on the generated QCQPs of the tests
 * beside CVXOPT's cone solver on their cone form, each run as a separate
 * process with a time limit (300 s, counted as 300 s):
 *   bench_qc_ipm [-t seconds] [-cvxopt script] [-qccvxopt script] [name ...]
 * (-qccvxopt: tests/qcoptdir/qc_cvxopt.py; the generated problems are
 * written as MPS, untimed, and their reference is CVXOPT's optimum).
 * This library: KRV_optimize with the QC optimizer on one thread and the
 * default parameters (process time of the call; reading is not timed).
 * CVXOPT: the script's solvers.qp call on the triplet file of
 *   min x'Px/2 + q'x  subject to  G x <= h,  A x = b
 * (the script times the call itself; OPENBLAS_NUM_THREADS=1).  Printed per
 * QP: times, objective errors against REFERENCE.tsv (|a-b| / max(1, |a|,
 * |b|)), failures, and wrong answers (optimal claimed with an error above
 * 1e-6); at the end the shifted geometric means (0.1 s) and their ratio. */
#include <sys/resource.h>

#include <cmath>
#include <cstdio>

#include "bench_procs.h"
#include "korva.h"
#include "qcoptdir/qc_gen.h"
#include "qp_triplets.h"

namespace {

const std::string MAROS = KORVA_SHARED_DATA "/maros";

using benchproc::cputime;
using benchproc::relerr;
using benchproc::shifted_geomean;

/* Read (untimed) and optimize; "rescode prosta solsta obj sec". */
std::string korva_solve(const std::string &path) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ||
      KRV_maketask(env, nullptr, 0, 0, &task) ||
      KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS) ||
      KRV_readdata(env, task, path.c_str()) ||
      KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1) ||
      KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE))
    return "read-error";
  const double t0 = cputime(RUSAGE_SELF);
  const int r = KRV_optimize(env, task);
  const double sec = cputime(RUSAGE_SELF) - t0;
  int prosta = 0, solsta = 0;
  double obj = NAN;
  KRV_getsolutioninf(env, task, KRV_SOL_ITR, &prosta, &solsta, &obj, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr);
  char out[256];
  snprintf(out, sizeof out, "%d %d %d %.17g %.6f", r, prosta, solsta, obj, sec);
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  return out;
}

struct Outcome {
  bool ran = false, timeout = false, optimal = false;
  double sec = 0.0, obj = NAN;
};

/* This library on the file at path in a child with the time limit. */
Outcome korva_outcome(const std::string &path, double limit) {
  Outcome o;
  std::string rep;
  o.ran = benchproc::in_child(limit, [&] { return korva_solve(path); }, &rep);
  o.timeout = !o.ran;
  int rc = -1, ps = 0, ss = 0;
  if (o.ran && sscanf(rep.c_str(), "%d %d %d %lf %lf", &rc, &ps, &ss, &o.obj, &o.sec) == 5)
    o.optimal = rc == 0 && ps == 1 && ss == 1;
  return o;
}

/* A peer script run with the time limit; its last "RESULT status
 * objective seconds" line. */
Outcome peer_outcome(const std::vector<std::string> &args, double limit) {
  Outcome o;
  std::string text;
  o.ran = benchproc::run_peer(limit, args, &text);
  o.timeout = !o.ran;
  char st[64] = "";
  double obj = NAN, s = 0.0;
  const size_t r = text.rfind("RESULT ");
  if (o.ran && r != std::string::npos &&
      sscanf(text.c_str() + r, "RESULT %63s %lf %lf", st, &obj, &s) == 3) {
    o.optimal = !strcmp(st, "optimal");
    o.obj = obj;
    o.sec = s;
  }
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  double limit = 300.0;
  std::string cvx, qccvx;
  std::vector<std::string> only;
  for (int k = 1; k < argc; ++k) {
    if (!strcmp(argv[k], "-t") && k + 1 < argc)
      limit = atof(argv[++k]);
    else if (!strcmp(argv[k], "-cvxopt") && k + 1 < argc)
      cvx = argv[++k];
    else if (!strcmp(argv[k], "-qccvxopt") && k + 1 < argc)
      qccvx = argv[++k];
    else
      only.push_back(argv[k]);
  }
  std::map<std::string, double> refs;
  benchproc::read_refs(MAROS + "/REFERENCE.tsv", &refs);
  const std::vector<std::string> names = qptrip::set_names(MAROS);
  printf("%-10s | %9s %8s %3s | %9s %8s %3s | %7s\n", "problem", "korva s", "err", "ok",
         "cvxopt s", "err", "ok", "k/cvx");
  std::vector<double> tk, tv;
  int fail[2] = {0, 0}, wrong[2] = {0, 0}, lost = 0;
  std::vector<std::string> wrongs[2], losts;
  /* prints and counts one problem's two outcomes against ref */
  auto record = [&](const std::string &name, const Outcome *o, double ref, bool peer) {
    printf("%-10s", name.c_str());
    double t[2];
    bool good[2];
    for (int p = 0; p < 2; ++p) {
      t[p] = o[p].timeout ? limit : o[p].sec;
      const double e = relerr(o[p].obj, ref);
      good[p] = o[p].optimal && !(e > 1e-6);
      if (p == 1 && !peer) {
        printf(" | %9s %8s %3s", "-", "-", "-");
        continue;
      }
      if (!good[p]) ++fail[p];
      if (o[p].optimal && e > 1e-6) {
        ++wrong[p];
        wrongs[p].push_back(name);
      }
      printf(" | %9.3f %8.1e %3s", t[p], o[p].optimal ? e : NAN,
             o[p].timeout ? "T/O" : good[p] ? "yes" : o[p].optimal ? "BAD" : "no");
    }
    if (peer && good[1] && !good[0]) {
      ++lost;
      losts.push_back(name);
    }
    printf(" | %7.2f\n", !peer ? NAN : (t[0] + 0.1) / (t[1] + 0.1));
    fflush(stdout);
    tk.push_back(t[0]);
    tv.push_back(t[1]);
  };
  for (const std::string &name : names) {
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    const std::string path = MAROS + "/" + name + ".QPS.gz";
    if (!std::ifstream(path) || !refs.count(name)) continue;
    const double ref = refs[name];
    Outcome o[2];

    o[0] = korva_outcome(path, limit);

    if (!cvx.empty()) {
      char tmpl[] = "/tmp/qc_ipmXXXXXX";
      const int fd = mkstemp(tmpl);
      if (fd >= 0 && (close(fd), qptrip::write_triplets(path, tmpl))) {
        o[1] = peer_outcome({"python3", cvx, tmpl}, limit);
      }
      unlink(tmpl);
    }

    record(name, o, ref, !cvx.empty());
  }
  std::vector<qcgen::Case> gen = qcgen::cases();
  for (const qcgen::Case &c : qcgen::pendingcases()) gen.push_back(c);
  for (const qcgen::Case &c : gen) {
    const std::string name = "G" + std::to_string(c.seed) + "_" + std::to_string(c.n);
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    const qcgen::Problem P = qcgen::generate(c.seed, c.n, c.mode);
    char tmpl[] = "/tmp/qc_genXXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) continue;
    close(fd);
    const std::string mps = std::string(tmpl) + ".mps", txt = std::string(tmpl) + ".txt",
                      res = std::string(tmpl) + ".out";
    if (qcgen::writemps(P.d, mps) || !qcgen::writecvx(P, txt)) {
      unlink(tmpl);
      continue;
    }
    Outcome o[2];
    if (!qccvx.empty()) {
      o[1] = peer_outcome({"python3", qccvx, txt, res}, limit);
    }
    o[0] = korva_outcome(mps, limit);
    /* no published optimum: CVXOPT's, when it has one */
    record(name, o, o[1].optimal ? o[1].obj : NAN, !qccvx.empty());
    for (const std::string &f : {std::string(tmpl), mps, txt, res}) unlink(f.c_str());
  }
  const double gk = shifted_geomean(tk, 0.1), gv = shifted_geomean(tv, 0.1);
  printf("\nshifted geometric mean (0.1 s): korva %.4f s", gk);
  if (!cvx.empty()) printf(", cvxopt %.4f s", gv);
  printf("\nfailures (not optimal or error > 1e-6): korva %d", fail[0]);
  if (!cvx.empty()) printf(", cvxopt %d", fail[1]);
  printf(" of %zu\n", tk.size());
  const char *who[2] = {"korva", "cvxopt"};
  for (int p = 0; p < (cvx.empty() ? 1 : 2); ++p) {
    printf("wrong answers (optimal claimed, error > 1e-6) %s: %d", who[p], wrong[p]);
    for (auto &s : wrongs[p]) printf(" %s", s.c_str());
    printf("\n");
  }
  if (!cvx.empty()) {
    printf("failures where cvxopt succeeds: %d", lost);
    for (auto &s : losts) printf(" %s", s.c_str());
    printf("\nratio korva/cvxopt %.3f (target <= 0.5, no failure where cvxopt succeeds)\n",
           (gk + 0.1) / (gv + 0.1));
  }
  return 0;
}
