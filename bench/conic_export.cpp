/* Writes a task read from FILE as plain text for the CVXOPT side of the
 * conic benchmark:
 *   bench_conic_export FILE OUT
 * Lines: "m n", then "c" and n values, "cfix" value, "a" nnz and one
 * "i j value" per entry, "bc" with m lines "key lower upper", "bx" with n
 * lines, "cones" k and per cone "type size member ...", keys and types as
 * the KRV_BK_* and KRV_CT_* numbers, infinite bounds as ±1e30. */
#include <cstdio>

#include "korva.h"
#include "korva/korva_int.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bench_conic_export FILE OUT\n");
    return 2;
  }
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
      KRV_maketask(env, nullptr, 0, 0, &task) != 0 || KRV_readdata(env, task, argv[1]) != 0) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  FILE *f = fopen(argv[2], "w");
  if (!f) return 1;
  const krvtask *t = task;
  const int m = t->numcon, n = t->numvar;
  fprintf(f, "%d %d\nc\n", m, n);
  for (int j = 0; j < n; ++j) fprintf(f, "%.17g\n", t->c[j]);
  fprintf(f, "cfix %.17g\n", t->cfix);
  long nz = 0;
  for (int j = 0; j < n; ++j) nz += t->aptre[j] - t->aptrb[j];
  fprintf(f, "a %ld\n", nz);
  for (int j = 0; j < n; ++j)
    for (int q = t->aptrb[j]; q < t->aptre[j]; ++q)
      fprintf(f, "%d %d %.17g\n", t->asub[q], j, t->aval[q]);
  fprintf(f, "bc\n");
  for (int i = 0; i < m; ++i) fprintf(f, "%d %.17g %.17g\n", t->bkc[i], t->blc[i], t->buc[i]);
  fprintf(f, "bx\n");
  for (int j = 0; j < n; ++j) fprintf(f, "%d %.17g %.17g\n", t->bkx[j], t->blx[j], t->bux[j]);
  fprintf(f, "cones %d\n", t->numcone);
  for (int k = 0; k < t->numcone; ++k) {
    fprintf(f, "%d %d", t->conetype[k], t->coneend[k] - t->conebeg[k]);
    for (int p = t->conebeg[k]; p < t->coneend[k]; ++p) fprintf(f, " %d", t->conemem[p]);
    fprintf(f, "\n");
  }
  fclose(f);
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  return 0;
}
