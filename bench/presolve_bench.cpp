/* Presolve on the Netlib LPs (with the Kennington set): rows, columns and
 * nonzeros before and after, and the presolve time, beside clp's presolve
 * run as a separate program on the same file
 *   clp FILE -presolve on -maxIterations 0 -dualsimplex
 * whose "Presolve R (-r) rows, C (-c) columns and E (-e) elements" line and
 * own presolve time are read from its log.  The ratio is (our nonzeros + 1)
 * / (clp's + 1); its geometric mean closes the table.  Our time is the best
 * of several rounds (wall clock); each round restores the problem.
 *   bench_presolve_bench [rounds] [--standin]
 * --standin runs the row and duplicate-row stand-in passes of the tests in
 * place of the library's pass table.  A closing table gives, per pass,
 * its calls, the records it pushed, what it found and its time.  Per
 * problem also the interior-point road (KRV_optimize, presolve on, no basis
 * identification, one thread) on the same file: its wall time less our
 * presolve time is the interior point's (with postsolve); the sums over
 * the set are compared at the end (target: presolve at most 10% of the
 * interior point). */

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "optimize/optdat.h"
#include "prslv/prslv.h"
#include "prslv/prslv_testpass.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

std::vector<std::string> mpsFiles(const std::string &folder) {
  std::vector<std::string> out;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 7 && name.compare(name.size() - 7, 7, ".mps.gz") == 0)
        out.push_back(folder + "/" + name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Counts {
  long rows = -1, cols = -1, nz = -1;
  double ms = -1;
};

/* One presolve of the task's problem, restored afterwards; false when a
 * step failed.  status: the problem status presolve left. */
bool presolveOnce(krvtask *task, const prslv_passtab *tab, Counts *before, Counts *after,
                  int *status) {
  spmat aview{};
  optprob prob{};
  optpar par{};
  KRV_getoptprob(task, &aview, &prob);
  KRV_setipmopt(task, &par);
  const int m = prob.numcon, n = prob.numvar;
  spmat *copy = spmat_copy(prob.a, (int64_t)(m + n) * par.presolveelimfill + m +
                                       spmat_getmaxsze(prob.a));
  if (!copy || spmat_putmaxsze(copy, spmat_getcap(copy) - m) != 1) return false;
  prsdat *pd = testpass::makeOver(prob, copy);
  if (!pd) return false;
  prslvpar pp = testpass::parOf(par);
  pp.usesimple = 1;
  prssol sol{};
  prsstat st{};
  const auto t0 = clock_type::now();
  int res = prslv_reducewith(&pp, pd, &sol, &st, nullptr, nullptr, nullptr, nullptr, tab);
  after->ms = ms_since(t0);
  before->rows = st.conbefore.total - st.conbefore.nfree;
  before->cols = st.varbefore.total - st.varbefore.nfixed;
  before->nz = st.nzbefore;
  after->rows = st.conafter.total - st.conafter.nfree;
  after->cols = st.varafter.total - st.varafter.nfixed;
  after->nz = st.nzafter;
  *status = st.prosta;
  prslv_unreduce(pd);
  prslv_free(&pd);
  spmat_free(&copy);
  return res == 0;
}

/* clp's presolve of file: its counts after and its own presolve time; the
 * counts stay -1 when it printed no presolve line (a problem it decided). */
Counts clpPresolve(const std::string &file) {
  Counts c;
  const std::string cmd =
      "clp " + file + " -presolve on -maxIterations 0 -dualsimplex 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return c;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    long r, dr, col, dc, e, de;
    if (sscanf(line, "Presolve %ld (%ld) rows, %ld (%ld) columns and %ld (%ld) elements", &r, &dr,
               &col, &dc, &e, &de) == 6) {
      c.rows = r;
      c.cols = col;
      c.nz = e;
    }
    if (const char *t = strstr(line, ", Presolve ")) c.ms = 1000.0 * atof(t + 11);
  }
  pclose(p);
  return c;
}

/* The interior-point road on file: its wall time in ms and its result. */
struct RoadTimes {
  double ms = -1;
  int res = -1;
};
RoadTimes roadTimes(KRVenv_t env, const std::string &file) {
  RoadTimes t;
  KRVtask_t task = nullptr;
  if (KRV_maketask(env, nullptr, 0, 0, &task) != 0) return t;
  if (KRV_readdata(env, task, file.c_str()) == 0) {
    KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_INTPNT);
    KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, KRV_ON);
    KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, 0);
    KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1);
    KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 0);
    KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_PRINT_LEVEL, 0);
    const auto t0 = clock_type::now();
    t.res = KRV_optimize(env, task);
    t.ms = ms_since(t0);
  }
  KRV_deletetask(env, &task);
  return t;
}

/* Time and records per pass, summed over every run: each entry of the
 * table runs the inner table's pass between two clock reads. */
struct PassUse {
  const char *name;
  long calls = 0, records = 0, found = 0;
  double ms = 0;
};
PassUse g_use[6] = {{"rows + relaxation"}, {"columns"},     {"duplicate rows"},
                    {"duplicate columns"}, {"dependent rows"}, {"eliminator"}};
const prslv_passtab *g_inner = nullptr;

template <class F>
int timed(int k, prsdat *pd, F &&call) {
  const int before = pd->numrec;
  const auto t0 = clock_type::now();
  const int res = call();
  g_use[k].ms += ms_since(t0);
  g_use[k].calls += 1;
  g_use[k].records += pd->numrec - before;
  return res;
}
int tcheckcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
              int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
              int32_t *nciuax, double *lax, double *uax, int mode, int *nfixvar, int *nconchg,
              int *impfree, int *nsingle, int iwsize, int32_t *iwork, int dwsize,
              double *dwork) {
  const int r = timed(0, pd, [&] {
    return g_inner->checkcon(par, pd, sol, st, at, conlin, varlin, connz, varnz, ncilax, nciuax,
                             lax, uax, mode, nfixvar, nconchg, impfree, nsingle, iwsize, iwork,
                             dwsize, dwork);
  });
  g_use[0].found += *nfixvar;
  return r;
}
int tcheckvar(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
              int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
              int32_t *nciuax, double *lax, double *uax, int *nsingle, int *nfixvar,
              int iwsize, int32_t *iwork, int dwsize, double *dwork) {
  const int r = timed(1, pd, [&] {
    return g_inner->checkvar(par, pd, sol, st, at, conlin, varlin, connz, varnz, ncilax, nciuax,
                             lax, uax, nsingle, nfixvar, iwsize, iwork, dwsize, dwork);
  });
  g_use[1].found += *nfixvar;
  return r;
}
int tdupcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
            int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
            int32_t *nciuax, double *lax, double *uax, int *nsingle, int *nremoved, int iwsize,
            int32_t *iwork, int dwsize, double *dwork) {
  const int r = timed(2, pd, [&] {
    return g_inner->checkdupcon(par, pd, sol, st, at, conlin, varlin, connz, varnz, ncilax,
                                nciuax, lax, uax, nsingle, nremoved, iwsize, iwork, dwsize,
                                dwork);
  });
  g_use[2].found += *nremoved;
  return r;
}
int tdupvar(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
            int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
            int32_t *nciuax, double *lax, double *uax, int *nremoved, int iwsize,
            int32_t *iwork, int dwsize, double *dwork) {
  const int r = timed(3, pd, [&] {
    return g_inner->checkdupvar(par, pd, sol, st, at, conlin, varlin, connz, varnz, ncilax,
                                nciuax, lax, uax, nremoved, iwsize, iwork, dwsize, dwork);
  });
  g_use[3].found += *nremoved;
  return r;
}

int tblock(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *conlin,
           int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax, int32_t *nciuax,
           double *lax, double *uax, spmat *at, int *nfixvar, int *colchg, int *done,
           int iwsize, int32_t *iwork, int dwsize, double *dwork) {
  const int dep0 = st->lindepnum;
  const int r = timed(4, pd, [&] {
    return g_inner->chklinblkcon(par, pd, sol, st, conlin, varlin, connz, varnz, ncilax, nciuax,
                                 lax, uax, at, nfixvar, colchg, done, iwsize, iwork, dwsize,
                                 dwork);
  });
  g_use[4].found += st->lindepnum - dep0 + *nfixvar;
  return r;
}
int telim(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *conlin,
          int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax, int32_t *nciuax,
          double *lax, double *uax, int *nelim, int *nfixvar, prque *rowq, prque *colq,
          int iwsize, int32_t *iwork, int dwsize, double *dwork, void *cbhandle,
          prslv_cbfunc cbfunc) {
  const int r = timed(5, pd, [&] {
    return g_inner->eliminator(par, pd, sol, st, conlin, varlin, connz, varnz, ncilax, nciuax,
                               lax, uax, nelim, nfixvar, rowq, colq, iwsize, iwork, dwsize, dwork,
                               cbhandle, cbfunc);
  });
  g_use[5].found += *nelim + *nfixvar;
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 3;
  bool standin = false;
  for (int k = 1; k < argc; ++k) {
    if (strcmp(argv[k], "--standin") == 0)
      standin = true;
    else
      rounds = std::max(1, atoi(argv[k]));
  }
  const std::string root = std::string(KORVA_SHARED_DATA) + "/netlib";
  std::vector<std::string> files = mpsFiles(root);
  for (auto &f : mpsFiles(root + "/kennington")) files.push_back(f);
  if (files.empty()) {
    printf("no Netlib files in %s\n", root.c_str());
    return 1;
  }
  const bool peer = std::system("command -v clp >/dev/null 2>&1") == 0;
  const prslv_passtab inner = standin ? testpass::table() : prslv_defpasses;
  g_inner = &inner;
  prslv_passtab tab = inner;
  tab.checkcon = tcheckcon;
  tab.checkvar = tcheckvar;
  tab.checkdupcon = tdupcon;
  tab.checkdupvar = tdupvar;
  tab.chklinblkcon = tblock;
  tab.eliminator = telim;
  KRVenv_t env = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return 1;
  printf("passes: %s\n", standin ? "stand-in row and duplicate-row passes" : "library");
  printf("%-10s %7s %7s %8s | %7s %7s %8s %9s | %7s %7s %8s %9s | %7s | %8s %9s %6s\n",
         "file", "rows", "cols", "nz", "rows", "cols", "nz", "ms", "clp r", "clp c", "clp nz",
         "clp ms", "ratio", "road ms", "ipm ms", "share");
  double logsum = 0, ours = 0, theirs = 0, roadprs = 0, roadipm = 0;
  int counted = 0;
  for (const std::string &file : files) {
    std::string name = file.substr(file.rfind('/') + 1);
    name = name.substr(0, name.size() - 7);
    Counts before, after;
    int status = 0;
    double best = 1e30;
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
      KRVtask_t task = nullptr;
      if (KRV_maketask(env, nullptr, 0, 0, &task) != 0) return 1;
      if (KRV_readdata(env, task, file.c_str()) != 0) {
        printf("%s: read failed\n", name.c_str());
        ok = false;
      } else {
        ok = presolveOnce(task, &tab, &before, &after, &status);
        best = std::min(best, after.ms);
      }
      KRV_deletetask(env, &task);
    }
    if (!ok) {
      printf("%-10s presolve failed\n", name.c_str());
      continue;
    }
    const Counts c = peer ? clpPresolve(file) : Counts{};
    printf("%-10s %7ld %7ld %8ld | %7ld %7ld %8ld %9.2f |", name.c_str(), before.rows, before.cols,
           before.nz, after.rows, after.cols, after.nz, best);
    if (c.nz >= 0) {
      const double ratio = (after.nz + 1.0) / (c.nz + 1.0);
      logsum += std::log(ratio);
      counted += 1;
      ours += best;
      theirs += c.ms;
      printf(" %7ld %7ld %8ld %9.0f | %7.3f", c.rows, c.cols, c.nz, c.ms, ratio);
    } else {
      printf(" %7s %7s %8s %9.0f | %7s", "-", "-", "-", c.ms, "-");
    }
    const RoadTimes rt = roadTimes(env, file);
    if (rt.res == 0) {
      const double ipm = std::max(rt.ms - best, 1e-3);
      roadprs += best;
      roadipm += ipm;
      printf(" | %8.1f %9.1f %6.3f", rt.ms, ipm, best / ipm);
    } else {
      printf(" | road result %d", rt.res);
    }
    printf(status ? "  status %d\n" : "\n", status);
  }
  if (counted > 0)
    printf("geometric mean of the nonzero ratio over %d problems: %.3f; presolve time %.0f ms, "
           "clp's %.0f ms (its 10 ms resolution)\n",
           counted, std::exp(logsum / counted), ours, theirs);
  printf("interior-point road (where it ended with result 0): presolve %.0f ms, the rest of the "
         "road %.0f ms: presolve is %.1f%% of the interior point (target <= 10%%)\n",
         roadprs, roadipm, 100.0 * roadprs / std::max(roadipm, 1e-3));
  printf("\nper pass, summed over %d round(s) of every problem:\n", rounds);
  printf("%-18s %8s %10s %9s %10s\n", "pass", "calls", "records", "found", "ms");
  for (const PassUse &u : g_use)
    printf("%-18s %8ld %10ld %9ld %10.1f\n", u.name, u.calls, u.records, u.found, u.ms);
  printf("(found: columns fixed by the row pass and the column pass, pairs reduced by the "
         "duplicate passes, dependent rows and block columns, eliminations and columns fixed "
         "by the eliminator)\n");
  KRV_deleteenv(&env);
  return 0;
}
