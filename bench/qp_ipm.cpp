/* The homogeneous QP method on every Maros-Meszaros QP beside CLP's
 * barrier and CVXOPT's cone QP solver, each run as a separate process
 * with a time limit (300 s, counted as 300 s):
 *   bench_qp_ipm [-t seconds] [-cvxopt script] [name ...]
 * This library: read, prepare, hom_optqp on one thread with the default
 * parameters, reverse (process time of those steps).  CLP: `clp FILE
 * -barrier`, process time minus that of an empty run.  CVXOPT: the
 * script's solvers.qp call on the triplet file written here for
 *   min x'Px/2 + q'x  subject to  G x <= h,  A x = b
 * (the script times the call itself; OPENBLAS_NUM_THREADS=1).  Printed
 * per QP: times, objective errors against REFERENCE.tsv (|a-b| /
 * max(1, |a|, |b|)), failures, and wrong answers (optimal claimed with an
 * error above 1e-6); at the end the shifted geometric means (0.1 s) and
 * their ratios. */
#include <sys/resource.h>

#include <cmath>
#include <cstdio>

#include "bench_procs.h"
#include "qp_triplets.h"
#include "homo/homqp.h"
#include "ipm_prepared.h"

namespace {

using benchproc::relerr;
using benchproc::shifted_geomean;

const std::string MAROS = KORVA_SHARED_DATA "/maros";

using benchproc::cputime;

/* c'x + x'Qx/2 + cfix of the task's interior solution. */
double objective(KRVenv_t env, krvtask *t, const double *xx) {
  const qptrip::QTriplets q = qptrip::qobj(env, t);
  double f = t->cfix;
  for (int j = 0; j < t->numvar; ++j) f += t->c[j] * xx[j];
  for (int k = 0; k < q.count; ++k)
    f += (q.I[k] == q.J[k] ? 0.5 : 1.0) * q.V[k] * xx[q.I[k]] * xx[q.J[k]];
  return f;
}

/* Read, prepare, solve and reverse; "trmcode prosta solsta iter obj sec". */
std::string korva_solve(const std::string &path) {
  const double t0 = cputime(RUSAGE_SELF);
  benchipm::Prepared r(path, 1);
  if (!r.ok || r.q->probtype != OPT_PT_QP) return "prepare-error";
  optprep *q = r.q;
  const optprob &prob = r.prob;
  hompar hp{};
  hs_fillpar(&r.par, 2, 0, 1.0, &hp);
  homres res{};
  hom_optqp(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
            q->bndsub, q->slackof, q->qend - q->qbeg, prob.qsubi + q->qbeg, prob.qsubj + q->qbeg,
            prob.qval + q->qbeg, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup, q->ix,
            q->iy, q->iyu, q->is, q->isu, &res, nullptr, nullptr);
  r.reverse(res.prosta, res.solsta);
  const double sec = cputime(RUSAGE_SELF) - t0;
  char out[256];
  snprintf(out, sizeof out, "%d %d %d %d %.17g %.6f", res.trmcode, res.prosta, res.solsta,
           res.iter, objective(r.env, r.task, r.itr.xx), sec);
  return out;
}

struct Outcome {
  bool ran = false, timeout = false, optimal = false;
  double sec = 0.0, obj = NAN;
};

/* A peer run with its process time (children's rusage around it). */
bool timed_peer(double limit, const std::vector<std::string> &argv, std::string *text,
                double *sec) {
  const double c0 = cputime(RUSAGE_CHILDREN);
  const bool done = benchproc::run_peer(limit, argv, text);
  *sec = cputime(RUSAGE_CHILDREN) - c0;
  return done;
}

}  // namespace

int main(int argc, char **argv) {
  double limit = 300.0;
  std::string cvx;
  std::vector<std::string> only;
  for (int k = 1; k < argc; ++k) {
    if (!strcmp(argv[k], "-t") && k + 1 < argc)
      limit = atof(argv[++k]);
    else if (!strcmp(argv[k], "-cvxopt") && k + 1 < argc)
      cvx = argv[++k];
    else
      only.push_back(argv[k]);
  }
  std::map<std::string, double> refs;
  benchproc::read_refs(MAROS + "/REFERENCE.tsv", &refs);
  const std::vector<std::string> names = qptrip::set_names(MAROS);
  /* CLP's start-up cost: an empty run on the smallest file */
  std::string text;
  double empty = 0.0;
  timed_peer(limit, {"clp", "-quit"}, &text, &empty);

  printf("%-10s | %9s %8s %3s | %9s %8s %3s | %9s %8s %3s | %7s %7s\n", "problem", "korva s",
         "err", "ok", "clp s", "err", "ok", "cvxopt s", "err", "ok", "k/clp", "k/cvx");
  std::vector<double> tk, tc, tv;
  int fail[3] = {0, 0, 0}, wrong[3] = {0, 0, 0};
  std::vector<std::string> wrongs[3];
  for (const std::string &name : names) {
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    const std::string path = MAROS + "/" + name + ".QPS.gz";
    if (!std::ifstream(path)) continue;
    const double ref = refs.count(name) ? refs[name] : NAN;
    Outcome o[3];

    std::string rep;
    o[0].ran = benchproc::in_child(limit, [&] { return korva_solve(path); }, &rep);
    o[0].timeout = !o[0].ran;
    int trm = -1, ps = 0, ss = 0, it = 0;
    if (o[0].ran &&
        sscanf(rep.c_str(), "%d %d %d %d %lf %lf", &trm, &ps, &ss, &it, &o[0].obj, &o[0].sec) == 6)
      o[0].optimal = trm == 0 && ps == 1 && ss == 1;

    double sec = 0.0;
    o[1].ran = timed_peer(limit, {"clp", path, "-barrier"}, &text, &sec);
    o[1].timeout = !o[1].ran;
    o[1].sec = std::max(0.0, sec - empty);
    const size_t at = text.rfind("Optimal objective ");
    if (o[1].ran && at != std::string::npos) {
      o[1].optimal = true;
      o[1].obj = std::strtod(text.c_str() + at + 18, nullptr);
    }

    if (!cvx.empty()) {
      char tmpl[] = "/tmp/qp_ipmXXXXXX";
      const int fd = mkstemp(tmpl);
      if (fd >= 0 && (close(fd), qptrip::write_triplets(path, tmpl))) {
        o[2].ran = benchproc::run_peer(limit, {"python3", cvx, tmpl}, &text);
        o[2].timeout = !o[2].ran;
        char st[64] = "";
        double obj = NAN, s = 0.0;
        const size_t r = text.rfind("RESULT ");
        if (o[2].ran && r != std::string::npos &&
            sscanf(text.c_str() + r, "RESULT %63s %lf %lf", st, &obj, &s) == 3) {
          o[2].optimal = !strcmp(st, "optimal");
          o[2].obj = obj;
          o[2].sec = s;
        }
      }
      unlink(tmpl);
    }

    printf("%-10s", name.c_str());
    double t[3];
    for (int p = 0; p < 3; ++p) {
      t[p] = o[p].timeout ? limit : o[p].sec;
      const double e = relerr(o[p].obj, ref);
      const bool good = o[p].optimal && !(e > 1e-6);
      if (p == 2 && cvx.empty()) {
        printf(" | %9s %8s %3s", "-", "-", "-");
        continue;
      }
      if (!good) ++fail[p];
      if (o[p].optimal && e > 1e-6) {
        ++wrong[p];
        wrongs[p].push_back(name);
      }
      printf(" | %9.3f %8.1e %3s", t[p], o[p].optimal ? e : NAN,
             o[p].timeout ? "T/O" : good ? "yes" : o[p].optimal ? "BAD" : "no");
    }
    printf(" | %7.2f %7.2f\n", (t[0] + 0.1) / (t[1] + 0.1),
           cvx.empty() ? NAN : (t[0] + 0.1) / (t[2] + 0.1));
    fflush(stdout);
    tk.push_back(t[0]);
    tc.push_back(t[1]);
    tv.push_back(t[2]);
  }
  const double gk = shifted_geomean(tk, 0.1), gc = shifted_geomean(tc, 0.1),
               gv = shifted_geomean(tv, 0.1);
  printf("\nshifted geometric mean (0.1 s): korva %.4f s, clp barrier %.4f s", gk, gc);
  if (!cvx.empty()) printf(", cvxopt %.4f s", gv);
  printf("\nfailures (not optimal or error > 1e-6): korva %d, clp %d", fail[0], fail[1]);
  if (!cvx.empty()) printf(", cvxopt %d", fail[2]);
  printf(" of %zu\n", tk.size());
  const char *who[3] = {"korva", "clp", "cvxopt"};
  for (int p = 0; p < (cvx.empty() ? 2 : 3); ++p) {
    printf("wrong answers (optimal claimed, error > 1e-6) %s: %d", who[p], wrong[p]);
    for (auto &s : wrongs[p]) printf(" %s", s.c_str());
    printf("\n");
  }
  printf("ratio korva/clp %.3f (target <= 1.0)", (gk + 0.1) / (gc + 0.1));
  if (!cvx.empty()) printf(", korva/cvxopt %.3f", (gk + 0.1) / (gv + 0.1));
  printf("\n");
  return 0;
}
