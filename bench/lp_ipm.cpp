/* The homogeneous LP method on every Netlib and Kennington LP beside CLP's
 * barrier and HiGHS's interior-point method (no crossover in either: no
 * basis is made here), each run as a separate process with a time limit
 * (600 s, counted as 600 s):
 *   bench_lp_ipm [-t seconds] [-threads k] [-speedup k] [-highs script] [name ...]
 * This library: read, prepare, hs_optlp with the default parameters at
 * one thread (or k), reverse; wall time of those steps.  CLP: `clp FILE
 * -crossover off -barrier`; HiGHS: the node script's solve with
 * solver=ipm, run_crossover=off; a peer's time is its process wall time
 * minus that of an empty run (median of 5).  Printed per LP: times,
 * objective errors against REFERENCE.tsv (|a-b| / max(1, |a|, |b|)),
 * failures; at the end the shifted geometric means (0.1 s) and their
 * ratios.  -speedup k runs the five LPs with the most factorization flops
 * again at k threads and prints the ratio of their times. */
#include <cmath>
#include <cstdio>

#include "bench_procs.h"
#include "homo/homo.h"
#include "ipm_prepared.h"

namespace {

using benchproc::relerr;
using benchproc::shifted_geomean;

const std::string NETLIB = KORVA_SHARED_DATA "/netlib";

double wall() {
  return std::chrono::duration<double>(benchproc::clock_type::now().time_since_epoch()).count();
}

/* Read, prepare, solve and reverse at the given thread count;
 * "trmcode prosta solsta iter obj sec flops". */
std::string korva_solve(const std::string &path, int threads) {
  const double t0 = wall();
  benchipm::Prepared r(path, threads);
  if (!r.ok || r.q->probtype != OPT_PT_LP) return "read-error";
  optprep *q = r.q;
  hompar hp{};
  hs_fillpar(&r.par, 1, q->dual, 1.0, &hp);
  homres res{};
  hs_optlp(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
           q->bndsub, q->slackof, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup,
           q->ix, q->iy, q->iyu, q->is, q->isu, &res, nullptr, nullptr);
  r.reverse(res.prosta, res.solsta);
  const double sec = wall() - t0;
  const krvtask *t = r.task;
  double obj = t->cfix;
  for (int j = 0; j < t->numvar; ++j) obj += t->c[j] * r.itr.xx[j];
  char out[256];
  snprintf(out, sizeof out, "%d %d %d %d %.17g %.6f %.6g", res.trmcode, res.prosta, res.solsta,
           res.iter, obj, sec, res.kkt.facflops * res.kkt.nnumfac);
  return out;
}

struct Outcome {
  bool ran = false, timeout = false, optimal = false;
  double sec = 0.0, obj = NAN, flops = 0.0;
};

/* A peer run with its process wall time. */
bool timed_peer(double limit, const std::vector<std::string> &argv, std::string *text,
                double *sec) {
  const double t0 = wall();
  const bool done = benchproc::run_peer(limit, argv, text);
  *sec = wall() - t0;
  return done;
}

/* The median wall time of five empty runs. */
double empty_run(double limit, const std::vector<std::string> &argv) {
  std::vector<double> t(5);
  std::string text;
  for (double &v : t) timed_peer(limit, argv, &text, &v);
  std::sort(t.begin(), t.end());
  return t[2];
}

Outcome korva(double limit, const std::string &path, int threads) {
  Outcome o;
  std::string rep;
  o.ran = benchproc::in_child(limit, [&] { return korva_solve(path, threads); }, &rep);
  o.timeout = !o.ran;
  int trm = -1, ps = 0, ss = 0, it = 0;
  if (o.ran && sscanf(rep.c_str(), "%d %d %d %d %lf %lf %lf", &trm, &ps, &ss, &it, &o.obj, &o.sec,
                      &o.flops) == 7)
    o.optimal = trm == 0 && ps == 1 && ss == 1;
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  double limit = 600.0;
  int threads = 1, speedup = 0;
  std::string hscript;
  std::vector<std::string> rest = {argv[0]};
  for (int k = 1; k < argc; ++k) {
    if (!strcmp(argv[k], "-threads") && k + 1 < argc)
      threads = atoi(argv[++k]);
    else if (!strcmp(argv[k], "-speedup") && k + 1 < argc)
      speedup = atoi(argv[++k]);
    else if (!strcmp(argv[k], "-highs") && k + 1 < argc)
      hscript = argv[++k];
    else
      rest.push_back(argv[k]);
  }
  std::vector<char *> av;
  for (auto &s : rest) av.push_back(const_cast<char *>(s.c_str()));
  std::vector<std::string> only;
  std::map<std::string, double> refs;
  const std::vector<std::string> files =
      benchproc::lp_files((int)av.size(), av.data(), NETLIB, &limit, &only, &refs);

  const double eclp = empty_run(limit, {"clp", "-quit"});
  const double ehighs = hscript.empty() ? 0.0 : empty_run(limit, {"node", hscript});
  printf("empty runs (median of 5): clp %.3f s, highs %.3f s; korva at %d thread(s)\n", eclp,
         ehighs, threads);
  printf("%-10s | %9s %8s %3s | %9s %8s %3s | %9s %8s %3s | %7s %7s\n", "problem", "korva s",
         "err", "ok", "clp s", "err", "ok", "highs s", "err", "ok", "k/clp", "k/highs");
  std::vector<double> tk, tc, th;
  std::vector<std::pair<double, std::string>> heavy;
  int fail[3] = {0, 0, 0};
  std::vector<std::string> fails[3];
  std::string text;
  for (const std::string &path : files) {
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.size() - 7);
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    if (!refs.count(name)) continue; /* not an LP with a reference optimum */
    const double ref = refs[name];
    Outcome o[3];
    o[0] = korva(limit, path, threads);
    heavy.push_back({o[0].flops, path});

    double sec = 0.0;
    o[1].ran = timed_peer(limit, {"clp", path, "-crossover", "off", "-barrier"}, &text, &sec);
    o[1].timeout = !o[1].ran;
    o[1].sec = std::max(0.0, sec - eclp);
    const size_t at = text.rfind("Optimal objective ");
    if (o[1].ran && at != std::string::npos) {
      o[1].optimal = true;
      o[1].obj = std::strtod(text.c_str() + at + 18, nullptr);
    }

    if (!hscript.empty()) {
      o[2].ran = timed_peer(limit, {"node", hscript, path}, &text, &sec);
      o[2].timeout = !o[2].ran;
      o[2].sec = std::max(0.0, sec - ehighs);
      int st = 0;
      double obj = NAN;
      const size_t r = text.rfind("RESULT ");
      if (o[2].ran && r != std::string::npos &&
          sscanf(text.c_str() + r, "RESULT %d %lf", &st, &obj) == 2) {
        o[2].optimal = st == 7;
        o[2].obj = obj;
      }
    }

    printf("%-10s", name.c_str());
    double t[3];
    for (int p = 0; p < 3; ++p) {
      t[p] = o[p].timeout ? limit : o[p].sec;
      if (p == 2 && hscript.empty()) {
        printf(" | %9s %8s %3s", "-", "-", "-");
        continue;
      }
      const double e = relerr(o[p].obj, ref);
      const bool good = o[p].optimal && !(e > 1e-6);
      if (!good) {
        ++fail[p];
        fails[p].push_back(name);
        if (!o[p].timeout) t[p] = std::min(limit, t[p]);
      }
      printf(" | %9.3f %8.1e %3s", t[p], o[p].optimal ? e : NAN,
             o[p].timeout ? "T/O" : good ? "yes" : o[p].optimal ? "BAD" : "no");
    }
    printf(" | %7.2f %7.2f\n", (t[0] + 0.1) / (t[1] + 0.1),
           hscript.empty() ? NAN : (t[0] + 0.1) / (t[2] + 0.1));
    fflush(stdout);
    tk.push_back(t[0]);
    tc.push_back(t[1]);
    th.push_back(t[2]);
  }
  const double gk = shifted_geomean(tk, 0.1), gc = shifted_geomean(tc, 0.1),
               gh = shifted_geomean(th, 0.1);
  printf("\nshifted geometric mean (0.1 s) over %zu LPs: korva %.4f s, clp barrier %.4f s",
         tk.size(), gk, gc);
  if (!hscript.empty()) printf(", highs ipm %.4f s", gh);
  const char *who[3] = {"korva", "clp", "highs"};
  printf("\n");
  for (int p = 0; p < (hscript.empty() ? 2 : 3); ++p) {
    printf("failures (not optimal, error > 1e-6 or out of time) %s: %d", who[p], fail[p]);
    for (auto &s : fails[p]) printf(" %s", s.c_str());
    printf("\n");
  }
  printf("ratio korva/clp %.3f (target <= 1.0)", (gk + 0.1) / (gc + 0.1));
  if (!hscript.empty()) printf(", korva/highs %.3f (target <= 0.5)", (gk + 0.1) / (gh + 0.1));
  printf("\n");

  if (speedup > 0) {
    std::sort(heavy.rbegin(), heavy.rend());
    printf("\nspeedup at %d threads against %d on the five LPs with the most factorization flops\n",
           speedup, threads);
    for (size_t k = 0; k < heavy.size() && k < 5; ++k) {
      const Outcome a = korva(limit, heavy[k].second, threads), b = korva(limit, heavy[k].second, speedup);
      const std::string &p = heavy[k].second;
      printf("%-10s flops %.3e  %d thread(s) %8.3f s  %d threads %8.3f s  speedup %.2f (target >= 3)%s\n",
             p.substr(p.rfind('/') + 1).c_str(), heavy[k].first, threads, a.sec, speedup, b.sec,
             a.sec / std::max(b.sec, 1e-9), a.optimal && b.optimal ? "" : "  (not both optimal)");
    }
  }
  return 0;
}
