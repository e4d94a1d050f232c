/* Storage invariants of a task's problem data, checked from the raw
 * arrays: columns of A inside their slots and below the first free slot
 * (an empty vector holds no slot), no slot shared, distinct rows, no stored
 * value at or below the drop tolerance (a NaN is none); the same for the
 * runs of the quadratic store and the cone member store, and varcone
 * agreeing with the member runs.  Plain C++ (no test framework), for the
 * fuzz targets too. */
#ifndef KORVA_TESTS_SUPPORT_TASK_STORAGE_H
#define KORVA_TESTS_SUPPORT_TASK_STORAGE_H

#include <cmath>
#include <string>
#include <vector>

#include "korva/korva_int.h"

/* "" when every invariant holds, else a description of the first fault;
 * stored values are held to the drop tolerances tolaij (A) and tolq (the
 * quadratic terms). */
inline std::string storage_fault(const krvtask *t, double tolaij, double tolq) {
  auto at = [](const char *what, long k) { return std::string(what) + " " + std::to_string(k); };
  if (t->numcon > t->maxnumcon || t->numvar > t->maxnumvar) return "count above capacity";
  if (t->asurpnz < 0 || t->asurpnz > t->maxnumanz) return "asurpnz out of range";
  const int ffree = t->maxnumanz - t->asurpnz;
  std::vector<int> owner(t->maxnumanz, -1);
  std::vector<int> seen(t->numcon, -1);
  for (int j = 0; j < t->numvar; ++j) {
    const int b = t->aptrb[j], e = t->aptre[j];
    if (b > e || (b < e && (b < 0 || e > ffree))) return at("column outside the used slots:", j);
    for (int k = b; k < e; ++k) {
      if (owner[k] >= 0) return at("slot shared by two columns:", k);
      owner[k] = j;
      const int i = t->asub[k];
      if (i < 0 || i >= t->numcon) return at("row index out of range in column", j);
      if (seen[i] == j) return at("row repeated in column", j);
      seen[i] = j;
      if (std::fabs(t->aval[k]) <= tolaij) return at("small value stored in column", j);
    }
  }
  for (int j = t->numvar; j < t->maxnumvar; ++j)
    if (t->aptre[j] != t->aptrb[j]) return at("column beyond numvar not empty:", j);

  /* quadratic store: the objective run, then one run per constraint */
  if (t->surpqnz < 0 || t->surpqnz > t->maxnumqnz) return "surpqnz out of range";
  const int qfree = t->maxnumqnz - t->surpqnz;
  std::vector<int> qowner(t->maxnumqnz, -2);
  auto run = [&](int who, int b, int e) -> std::string {
    /* an empty run holds no slot, wherever it points */
    if (b > e || (b < e && (b < 0 || e > qfree)))
      return at("quadratic run outside the used slots:", who);
    for (int k = b; k < e; ++k) {
      if (qowner[k] != -2) return at("quadratic slot shared:", k);
      qowner[k] = who;
      if (t->qsubi[k] < 0 || t->qsubi[k] >= t->numvar || t->qsubj[k] < 0 ||
          t->qsubj[k] >= t->numvar)
        return at("quadratic index out of range in run", who);
      if (std::fabs(t->qval[k]) <= tolq) return at("small quadratic value in run", who);
    }
    return "";
  };
  std::string f = run(-1, t->qobeg, t->qoend);
  if (!f.empty()) return f;
  if (t->qcbeg)
    for (int i = 0; i < t->numcon; ++i) {
      f = run(i, t->qcbeg[i], t->qcend[i]);
      if (!f.empty()) return f;
    }

  /* cones */
  if (t->numcone > t->maxnumcone) return "numcone above capacity";
  if (t->numcone > 0 && !t->varcone) return "cones without varcone";
  if (t->varcone) {
    const int cfree = t->maxnumvar - t->conesurp;
    if (t->conesurp < 0 || cfree < 0) return "conesurp out of range";
    std::vector<int> cowner(t->maxnumvar, -1), member(t->maxnumvar, 0);
    for (int k = 0; k < t->numcone; ++k) {
      const int b = t->conebeg[k], e = t->coneend[k];
      if (b > e || (b < e && (b < 0 || e > cfree))) return at("cone outside the used slots:", k);
      if (t->conetype[k] != KRV_CT_QUAD && t->conetype[k] != KRV_CT_RQUAD)
        return at("bad cone type:", k);
      if (e - b < (t->conetype[k] == KRV_CT_QUAD ? 1 : 2)) return at("cone too small:", k);
      for (int q = b; q < e; ++q) {
        if (cowner[q] >= 0) return at("member slot shared:", q);
        cowner[q] = k;
        const int v = t->conemem[q];
        if (v < 0 || v >= t->numvar) return at("member out of range in cone", k);
        if (member[v]) return at("variable in two cones or twice:", v);
        member[v] = k + 1;
      }
    }
    for (int v = 0; v < t->maxnumvar; ++v)
      if (t->varcone[v] != member[v]) return at("varcone disagrees at variable", v);
  }

  /* variable types */
  int nint = 0;
  if (t->vartype)
    for (int j = 0; j < t->maxnumvar; ++j) {
      if (t->vartype[j] != 0 && t->vartype[j] != 1) return at("bad variable type:", j);
      nint += t->vartype[j];
    }
  if (nint != t->numintvar) return "numintvar disagrees";
  return "";
}

/* The invariants with the task's own drop tolerances. */
inline std::string storage_fault(const krvtask *t) {
  return storage_fault(t, t->dparval[KRV_DPAR_DATA_TOL_AIJ], t->dparval[KRV_DPAR_DATA_TOL_QIJ]);
}

#endif
