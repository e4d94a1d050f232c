/* What each reduction pass of the QC presolve does on the Maros-Meszaros
 * QPs of small-half.txt (or the names given):
 *   bench_qc_passes [name ...]
 * Per QP: columns and rows each pass removed and the bounds the final
 * pass changed, the reduced sizes with every pass and with none, and the
 * process time of presolve, interior point and postsolve both ways, with
 * the primal objectives.  No target; it shows where the passes help. */
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "korva.h"
#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "qcoptdir/qc_maskrun.h"

namespace {

const std::string MAROS = KORVA_SHARED_DATA "/maros";

double cputime() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Run {
  qct::MaskSolve s;
  double sec = 0.0;
};

/* The QC road on the problem read from the file with the given passes. */
Run solve(const std::string &name, uint32_t mask) {
  Run res;
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  const std::string path = MAROS + "/" + name + ".QPS.gz";
  if (!KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) &&
      !KRV_maketask(env, nullptr, 0, 0, &task) &&
      !KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS) &&
      !KRV_readdata(env, task, path.c_str())) {
    spmat av{};
    optprob prob{};
    KRV_getoptprob(task, &av, &prob);
    const double t0 = cputime();
    res.s = qct::solveprob(prob, mask, prob.memman);
    res.sec = cputime() - t0;
  }
  if (task) KRV_deletetask(env, &task);
  if (env) KRV_deleteenv(&env);
  return res;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> names;
  for (int k = 1; k < argc; ++k) names.push_back(argv[k]);
  if (names.empty()) {
    std::ifstream in(MAROS + "/small-half.txt");
    for (std::string s; std::getline(in, s);)
      if (!s.empty()) names.push_back(s);
  }
  static const char *label[QCPRS_NPASS] = {"pfor", "dfor", "dupr", "sparse", "dupc", "elim",
                                           "final"};
  std::printf("%-10s", "problem");
  for (const char *l : label) std::printf(" %11s", l);
  std::printf(" %13s %13s %8s %8s %16s %16s\n", "reduced", "passes off", "sec", "sec off",
              "pobj", "pobj off");
  std::printf("%-10s", "");
  for (int k = 0; k < QCPRS_NPASS; ++k) std::printf(" %11s", k == QCPRS_PASS_FINAL ? "bounds" : "cols/rows");
  std::printf(" %13s %13s\n", "rows x cols", "rows x cols");
  double tall = 0.0, toff = 0.0;
  for (const std::string &nm : names) {
    const Run on = solve(nm, QCPRS_PASS_ALL), off = solve(nm, 0);
    std::printf("%-10s", nm.c_str());
    for (int k = 0; k < QCPRS_NPASS; ++k) {
      char cell[32];
      if (k == QCPRS_PASS_FINAL)
        std::snprintf(cell, sizeof cell, "%d", on.s.passbnds[k]);
      else
        std::snprintf(cell, sizeof cell, "%d/%d", on.s.passcols[k], on.s.passrows[k]);
      std::printf(" %11s", cell);
    }
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%dx%d", on.s.nrow, on.s.ncol);
    std::snprintf(b, sizeof b, "%dx%d", off.s.nrow, off.s.ncol);
    std::printf(" %13s %13s %8.3f %8.3f %16.9g %16.9g", a, b, on.sec, off.sec, on.s.pobj, off.s.pobj);
    if (on.s.rc != 0 || off.s.rc != 0) std::printf("  rc %d/%d", on.s.rc, off.s.rc);
    std::printf("\n");
    tall += on.sec;
    toff += off.sec;
  }
  std::printf("total sec %.3f with the passes, %.3f without (ratio %.3f)\n", tall, toff,
              toff > 0 ? tall / toff : 0.0);
  return 0;
}
