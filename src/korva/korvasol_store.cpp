/* Storage of the three solutions of a task.
 *
 * With m = maxnumcon, n = maxnumvar and k = maxnumcone (capacities) the
 * arrays of solution w are laid out by sections:
 *   status keys  skc [0, m), skx [m, m+n), skn [m+n, m+n+k) (interior only);
 *   values       xc [0, m), xx [m, m+n), y [m+n, 2m+n), slc [2m+n, 3m+n),
 *                suc [3m+n, 4m+n), slx [4m+n, 4m+2n), sux [4m+2n, 4m+3n),
 *                snx [4m+3n, 4m+4n); the interior solution holds all eight,
 *                the basic one all but snx, the integer one xc and xx.
 * Only the first numcon, numvar and numcone entries of a section mean
 * anything. */

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "korva/korva_int.h"
#include "lu/lu.h"

namespace {

constexpr int NUMVALSEC[KRV_NUMSOL] = {8, 7, 2};

bool bad_whichsol(int w) { return w < 0 || w >= KRV_NUMSOL; }

int64_t sk_len(int w, int64_t m, int64_t n, int64_t k) {
  return w == KRV_SOL_ITR ? m + n + k : m + n;
}

int64_t val_len(int w, int64_t m, int64_t n) {
  return w == KRV_SOL_ITR ? 4 * m + 4 * n : w == KRV_SOL_BAS ? 4 * m + 3 * n : m + n;
}

/* Start of value section s (KRV_SOL_ITEM_* order) and whether it is per
 * constraint. */
int64_t val_off(int s, int64_t m, int64_t n) {
  static const int cm[8] = {0, 1, 1, 2, 3, 4, 4, 4};
  static const int cn[8] = {0, 0, 1, 1, 1, 1, 2, 3};
  return cm[s] * m + cn[s] * n;
}
bool val_percon(int s) {
  return s == KRV_SOL_ITEM_XC || s == KRV_SOL_ITEM_Y || s == KRV_SOL_ITEM_SLC ||
         s == KRV_SOL_ITEM_SUC;
}

/* Copies the meaningful entries of solution w from the layout of the task's
 * capacities to the layout of (m2, n2, k2). */
void sol_copy(const krvtask *t, int w, int32_t *sk2, double *val2, int64_t m2, int64_t n2) {
  const int64_t m = t->maxnumcon, n = t->maxnumvar;
  const int32_t *sk = t->solsk[w];
  const double *val = t->solval[w];
  ivec_copy(t->numcon, sk, sk2);
  ivec_copy(t->numvar, sk + m, sk2 + m2);
  if (w == KRV_SOL_ITR) ivec_copy(t->numcone, sk + m + n, sk2 + m2 + n2);
  for (int s = 0; s < NUMVALSEC[w]; ++s)
    rvec_copy(val_percon(s) ? t->numcon : t->numvar, val + val_off(s, m, n),
              val2 + val_off(s, m2, n2));
}

}  // namespace

int KRV_havesolution(krvtask *task, int whichsol, int *exists) {
  if (bad_whichsol(whichsol)) return KRV_RES_ERR_WHICHSOL;
  *exists = task->solsk[whichsol] != nullptr ||
            sk_len(whichsol, task->maxnumcon, task->maxnumvar, task->maxnumcone) == 0;
  return KRV_RES_OK;
}

int KRV_makesolution(krvtask *task, int whichsol) {
  int r = KRV_checktask(task);
  if (r) return r;
  int exists;
  r = KRV_havesolution(task, whichsol, &exists);
  if (r || exists) return r;
  memman *mm = task->env->mm;
  const int64_t nsk = sk_len(whichsol, task->maxnumcon, task->maxnumvar, task->maxnumcone);
  const int64_t nval = val_len(whichsol, task->maxnumcon, task->maxnumvar);
  task->solsk[whichsol] = memman_callocn<int32_t>(mm, (size_t)nsk);
  task->solval[whichsol] = memman_callocn<double>(mm, (size_t)nval);
  if (!task->solsk[whichsol] || !task->solval[whichsol]) {
    KRV_freesolution(task, whichsol);
    return KRV_RES_ERR_SPACE;
  }
  return KRV_RES_OK;
}

int KRV_resizesolution(krvtask *task, int32_t maxnumcon, int32_t maxnumvar, int32_t maxnumcone) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (maxnumcon == task->maxnumcon && maxnumvar == task->maxnumvar &&
      maxnumcone == task->maxnumcone)
    return KRV_RES_OK;
  memman *mm = task->env->mm;
  int32_t *sk2[KRV_NUMSOL] = {};
  double *val2[KRV_NUMSOL] = {};
  bool ok = true;
  /* all new arrays first, so that a failure leaves every solution as it was */
  for (int w = KRV_SOL_INT; w >= KRV_SOL_ITR && ok; --w) {
    if (!task->solsk[w]) continue;
    if (maxnumcon < task->numcon || maxnumvar < task->numvar || maxnumcone < task->numcone)
      SYS_FATAL(task->errhdl,
                "numcon: %d numvar: %d numcone: %d maxnumvar: %d maxnumcon: maxnumcone: %d",
                task->numcon, task->numvar, task->numcone, maxnumvar, maxnumcon);
    const int64_t nsk = sk_len(w, maxnumcon, maxnumvar, maxnumcone);
    const int64_t nval = val_len(w, maxnumcon, maxnumvar);
    sk2[w] = nsk > 0 ? memman_callocn<int32_t>(mm, (size_t)nsk) : nullptr;
    val2[w] = nval > 0 ? memman_callocn<double>(mm, (size_t)nval) : nullptr;
    ok = (nsk == 0 || sk2[w]) && (nval == 0 || val2[w]);
  }
  if (!ok) {
    for (int w = 0; w < KRV_NUMSOL; ++w) {
      memman_freep(mm, &sk2[w]);
      memman_freep(mm, &val2[w]);
    }
    return KRV_RES_ERR_SPACE;
  }
  for (int w = KRV_SOL_INT; w >= KRV_SOL_ITR; --w) {
    if (!task->solsk[w]) continue;
    if (sk2[w]) sol_copy(task, w, sk2[w], val2[w], maxnumcon, maxnumvar);
    /* moved, not freed: the defined flag stays */
    memman_freep(mm, &task->solsk[w]);
    memman_freep(mm, &task->solval[w]);
    task->solsk[w] = sk2[w];
    task->solval[w] = val2[w];
  }
  return KRV_RES_OK;
}

int KRV_freesolution(krvtask *task, int whichsol) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (bad_whichsol(whichsol)) return KRV_RES_ERR_WHICHSOL;
  memman_freep(task->env->mm, &task->solsk[whichsol]);
  memman_freep(task->env->mm, &task->solval[whichsol]);
  /* a solution that is gone is not defined (the report would read it) */
  task->soldef[whichsol] = 0;
  return KRV_RES_OK;
}

int KRV_freesolutions(krvtask *task) {
  int r = KRV_checktask(task);
  if (r) return r;
  for (int w = 0; w < KRV_NUMSOL; ++w) KRV_freesolution(task, w);
  return KRV_RES_OK;
}

int KRV_freelu(krvtask *task) {
  int r = KRV_checktask(task);
  if (r) return r;
  lu_free(&task->lu);
  return KRV_RES_OK;
}

int KRV_getsolptrs(krvtask *task, int whichsol, int *prosta, int *solsta, int **skc,
                   int **skx, int **skn, double **xc, double **xx, double **y, double **slc,
                   double **suc, double **slx, double **sux, double **snx) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (bad_whichsol(whichsol)) {
    KRV_echocodetask(task, KRV_RES_ERR_WHICHSOL, whichsol);
    return KRV_RES_ERR_WHICHSOL;
  }
  if (prosta) *prosta = task->prosta[whichsol];
  if (solsta) *solsta = task->solsta[whichsol];
  const int64_t m = task->maxnumcon, n = task->maxnumvar;
  if (m + n == 0) return KRV_RES_OK;
  int32_t *sk = task->solsk[whichsol];
  double *val = task->solval[whichsol];
  if (whichsol == KRV_SOL_BAS && !sk) SYS_FATAL(task->errhdl, "Basic soltion is not defined");
  /* pointers into an absent solution are NULL */
  auto skp = [&](int **out, int64_t off) {
    if (out) *out = sk ? sk + off : nullptr;
  };
  auto valp = [&](double **out, int s) {
    if (out) *out = val ? val + val_off(s, m, n) : nullptr;
  };
  skp(skc, 0);
  skp(skx, m);
  valp(xc, KRV_SOL_ITEM_XC);
  valp(xx, KRV_SOL_ITEM_XX);
  if (whichsol == KRV_SOL_INT) return KRV_RES_OK;
  valp(y, KRV_SOL_ITEM_Y);
  valp(slc, KRV_SOL_ITEM_SLC);
  valp(suc, KRV_SOL_ITEM_SUC);
  valp(slx, KRV_SOL_ITEM_SLX);
  valp(sux, KRV_SOL_ITEM_SUX);
  if (whichsol == KRV_SOL_ITR) {
    skp(skn, m + n);
    valp(snx, KRV_SOL_ITEM_SNX);
  } else {
    if (skn) *skn = nullptr;
    if (snx) *snx = nullptr;
  }
  return KRV_RES_OK;
}

int KRV_undefsolutions(krvtask *task, int itr, int bas, int basis) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (itr) task->soldef[KRV_SOL_ITR] = 0;
  if (bas) task->soldef[KRV_SOL_BAS] = 0;
  if (basis) task->lustate = 0;
  return KRV_RES_OK;
}

void KRV_downgradesolutions(krvtask *task, int primal, int dual) {
  if (!task) return;
  for (int w = KRV_SOL_ITR; w <= KRV_SOL_BAS; ++w) {
    if (!task->soldef[w]) continue;
    int s = task->solsta[w];
    if (primal) {
      if (s == KRV_SOL_STA_OPTIMAL || s == KRV_SOL_STA_PRIM_AND_DUAL_FEAS)
        s = KRV_SOL_STA_DUAL_FEAS;
      else if (s == KRV_SOL_STA_PRIM_FEAS || s == KRV_SOL_STA_PRIM_INFEAS_CER)
        s = KRV_SOL_STA_UNKNOWN;
    }
    if (dual) {
      if (s == KRV_SOL_STA_OPTIMAL || s == KRV_SOL_STA_PRIM_AND_DUAL_FEAS)
        s = KRV_SOL_STA_PRIM_FEAS;
      else if (s == KRV_SOL_STA_DUAL_FEAS || s == KRV_SOL_STA_DUAL_INFEAS_CER)
        s = KRV_SOL_STA_UNKNOWN;
    }
    if (s != task->solsta[w]) {
      task->solsta[w] = s;
      /* UNKNOWN, PRIM_FEAS and DUAL_FEAS have the same numbers in both */
      task->prosta[w] = s;
    }
  }
}
