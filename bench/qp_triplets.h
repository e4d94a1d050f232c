/* The QP of an MPS file as the triplet file that bench/qp_cvxopt.py reads
 * (CVXOPT's solvers.qp). */
#ifndef KORVA_BENCH_QP_TRIPLETS_H
#define KORVA_BENCH_QP_TRIPLETS_H

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "korva.h"
#include "korva/korva_int.h"

namespace qptrip {

/* The lower-triangle triplets (I, J, V) of the task's objective Q. */
struct QTriplets {
  std::vector<int> I, J;
  std::vector<double> V;
  int count = 0;
};
inline QTriplets qobj(KRVenv_t env, KRVtask_t task) {
  QTriplets q;
  int nz = 0;
  KRV_getnumqobjnz(env, task, &nz);
  q.I.resize(nz + 1), q.J.resize(nz + 1), q.V.resize(nz + 1);
  int surp = nz;
  KRV_getqobj(env, task, nz, &surp, &q.count, q.I.data(), q.J.data(), q.V.data());
  return q;
}

/* The problem names of a data set's OPTIMA.tsv (first column, header
 * skipped), in the file's order. */
inline std::vector<std::string> set_names(const std::string &dir) {
  std::vector<std::string> names;
  std::ifstream f(dir + "/OPTIMA.tsv");
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

/* The triplet file of min x'Px/2 + q'x, G x <= h, A x = b (P both
 * triangles): "n meq mineq cfix", then "P i j v", "q j v", "A i j v",
 * "b i v", "G i j v", "h i v" lines.  false when the file cannot be read. */
inline bool write_triplets(const std::string &path, const std::string &out) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  bool ok = KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0 &&
            KRV_maketask(env, nullptr, 0, 0, &task) == 0 &&
            KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS) == 0 &&
            KRV_readdata(env, task, path.c_str()) == 0;
  FILE *f = ok ? fopen(out.c_str(), "w") : nullptr;
  if (f) {
    krvtask *t = task;
    const int m = t->numcon, n = t->numvar;
    std::vector<std::vector<std::pair<int, double>>> rows(m);
    for (int j = 0; j < n; ++j)
      for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) rows[t->asub[k]].push_back({j, t->aval[k]});
    std::string eq, in;
    int meq = 0, min = 0;
    char b[128];
    auto put = [&](std::string *s, const char *tag, int i, const std::vector<std::pair<int, double>> &r,
                   double sign, double rhs) {
      for (auto &e : r) {
        snprintf(b, sizeof b, "%s %d %d %.17g\n", tag, i, e.first, sign * e.second);
        *s += b;
      }
      snprintf(b, sizeof b, "%s %d %.17g\n", tag[0] == 'A' ? "b" : "h", i, rhs);
      *s += b;
    };
    for (int i = 0; i < m; ++i) {
      const int bk = t->bkc[i];
      if (bk == KRV_BK_FX) put(&eq, "A", meq++, rows[i], 1.0, t->blc[i]);
      if (bk == KRV_BK_LO || bk == KRV_BK_RA) put(&in, "G", min++, rows[i], -1.0, -t->blc[i]);
      if (bk == KRV_BK_UP || bk == KRV_BK_RA) put(&in, "G", min++, rows[i], 1.0, t->buc[i]);
    }
    for (int j = 0; j < n; ++j) {
      const int bk = t->bkx[j];
      const std::vector<std::pair<int, double>> e = {{j, 1.0}};
      if (bk == KRV_BK_FX) put(&eq, "A", meq++, e, 1.0, t->blx[j]);
      if (bk == KRV_BK_LO || bk == KRV_BK_RA) put(&in, "G", min++, e, -1.0, -t->blx[j]);
      if (bk == KRV_BK_UP || bk == KRV_BK_RA) put(&in, "G", min++, e, 1.0, t->bux[j]);
    }
    fprintf(f, "%d %d %d %.17g\n", n, meq, min, t->cfix);
    const QTriplets q = qobj(env, task);
    for (int k = 0; k < q.count; ++k) {
      fprintf(f, "P %d %d %.17g\n", q.I[k], q.J[k], q.V[k]);
      if (q.I[k] != q.J[k]) fprintf(f, "P %d %d %.17g\n", q.J[k], q.I[k], q.V[k]);
    }
    for (int j = 0; j < n; ++j)
      if (t->c[j] != 0.0) fprintf(f, "q %d %.17g\n", j, t->c[j]);
    fputs(eq.c_str(), f);
    fputs(in.c_str(), f);
    fclose(f);
  }
  ok = f != nullptr;
  if (task) KRV_deletetask(env, &task);
  if (env) KRV_deleteenv(&env);
  return ok;
}

}  // namespace qptrip

#endif
