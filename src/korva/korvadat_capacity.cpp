/* Capacity setters and KRV_append: the arrays grow or shrink and keep the
 * stored data; entries beyond the counts are always initialized. */
#include <cstring>

#include "korva/korva_int.h"

namespace {

/* Copies the first n entries of *old into fresh (either may be NULL when n
 * is 0), frees *old and adopts fresh. */
template <typename T> void adopt(memman *mm, T **old, T *fresh, int64_t n) {
  // The entries of fresh beyond n keep the zeros they were allocated with.
  if (n > 0 && *old && fresh) memcpy(fresh, *old, (size_t)n * sizeof(T));
  memman_freep(mm, old);
  *old = fresh;
}

}  // namespace

// Allocates every new array before it replaces an old one, so a shortage of memory leaves the
// constraint data and the old capacity in place. The name map and the factorization are dropped
// before that, whether or not the call succeeds.
int KRV_putmaxnumcon(KRVenv_t env, KRVtask_t task, int maxnumcon) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  if (maxnumcon == task->maxnumcon) return KRV_RES_OK;
  if (maxnumcon < task->numcon) {
    KRV_echocodetask(task, KRV_RES_ERR_MAXNUMCON, maxnumcon, task->numcon);
    return KRV_RES_ERR_MAXNUMCON;
  }
  memman *mm = task->env->mm;
  KRV_dropnamemap(task, KRV_PI_CON);
  KRV_freelu(task);
  // The column pointers of A have room for constraints and variables together, so they must be
  // resized when either capacity changes. Only the entries of the existing variables are copied.
  const int64_t m = maxnumcon, cols = m + task->maxnumvar;
  double *cc, *blc, *buc;
  int32_t *qcbeg = nullptr, *qcend = nullptr, *names, *bkc, *aptrb, *aptre;
  // From here on the calls stand left of the && so that none is skipped after a failure: several
  // of these locals start without a value, and the failure path frees them all.
  bool ok = memman_alloc0(mm, &cc, m);
  if (task->qcbeg) {
    ok = memman_alloc0(mm, &qcbeg, m) && ok;
    ok = memman_alloc0(mm, &qcend, m) && ok;
  }
  ok = memman_alloc0(mm, &names, m) && ok;
  ok = memman_alloc0(mm, &bkc, m) && ok;
  ok = memman_alloc0(mm, &blc, m) && ok;
  ok = memman_alloc0(mm, &buc, m) && ok;
  ok = memman_alloc0(mm, &aptrb, cols) && ok;
  ok = memman_alloc0(mm, &aptre, cols) && ok;
  // The solutions are resized last, and only when all arrays are there, because nothing after this
  // step can fail.
  if (ok && KRV_resizesolution(task, maxnumcon, task->maxnumvar, task->maxnumcone) == 0) {
    const int64_t nc = task->numcon, nv = task->numvar;
    adopt(mm, &task->cc, cc, nc);
    if (task->qcbeg) {
      adopt(mm, &task->qcbeg, qcbeg, nc);
      adopt(mm, &task->qcend, qcend, nc);
    }
    adopt(mm, &task->nameidx[KRV_PI_CON], names, nc);
    adopt(mm, &task->bkc, bkc, nc);
    adopt(mm, &task->blc, blc, nc);
    adopt(mm, &task->buc, buc, nc);
    adopt(mm, &task->aptrb, aptrb, nv);
    adopt(mm, &task->aptre, aptre, nv);
    task->maxnumcon = maxnumcon;
    return KRV_RES_OK;
  }
  memman_freep(mm, &cc);
  memman_freep(mm, &qcbeg);
  memman_freep(mm, &qcend);
  memman_freep(mm, &names);
  memman_freep(mm, &bkc);
  memman_freep(mm, &blc);
  memman_freep(mm, &buc);
  memman_freep(mm, &aptrb);
  memman_freep(mm, &aptre);
  KRV_echocodetask(task, KRV_RES_ERR_SPACE);
  return KRV_RES_ERR_SPACE;
}

// Follows the same plan as KRV_putmaxnumcon: allocate everything, resize the solutions, then
// adopt. The type array and the per-variable cone arrays take part only if the task has them.
int KRV_putmaxnumvar(KRVenv_t env, KRVtask_t task, int maxnumvar) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  if (maxnumvar == task->maxnumvar) return KRV_RES_OK;
  if (maxnumvar < task->numvar) {
    KRV_echocodetask(task, KRV_RES_ERR_MAXNUMVAR, maxnumvar, task->numvar);
    return KRV_RES_ERR_MAXNUMVAR;
  }
  memman *mm = task->env->mm;
  KRV_dropnamemap(task, KRV_PI_VAR);
  const int64_t n = maxnumvar, cols = (int64_t)task->maxnumcon + n;
  const bool cones = task->maxnumcone > 0;
  double *c, *blx, *bux;
  int32_t *aptrb, *aptre, *names, *bkx, *vartype = nullptr, *conemem = nullptr,
                                          *varcone = nullptr;
  bool ok = memman_alloc0(mm, &c, n);
  ok = memman_alloc0(mm, &aptrb, cols) && ok;
  ok = memman_alloc0(mm, &aptre, cols) && ok;
  ok = memman_alloc0(mm, &names, n) && ok;
  ok = memman_alloc0(mm, &bkx, n) && ok;
  ok = memman_alloc0(mm, &blx, n) && ok;
  ok = memman_alloc0(mm, &bux, n) && ok;
  if (task->vartype) ok = memman_alloc0(mm, &vartype, n) && ok;
  if (cones) {
    ok = memman_alloc0(mm, &conemem, n) && ok;
    ok = memman_alloc0(mm, &varcone, n) && ok;
  }
  if (!ok || KRV_resizesolution(task, task->maxnumcon, maxnumvar, task->maxnumcone) != 0) {
    memman_freep(mm, &c);
    memman_freep(mm, &aptrb);
    memman_freep(mm, &aptre);
    memman_freep(mm, &names);
    memman_freep(mm, &bkx);
    memman_freep(mm, &blx);
    memman_freep(mm, &bux);
    memman_freep(mm, &vartype);
    memman_freep(mm, &conemem);
    memman_freep(mm, &varcone);
    KRV_echocodetask(task, KRV_RES_ERR_SPACE);
    return KRV_RES_ERR_SPACE;
  }
  const int64_t nv = task->numvar;
  adopt(mm, &task->c, c, nv);
  adopt(mm, &task->aptrb, aptrb, nv);
  adopt(mm, &task->aptre, aptre, nv);
  adopt(mm, &task->nameidx[KRV_PI_VAR], names, nv);
  adopt(mm, &task->bkx, bkx, nv);
  adopt(mm, &task->blx, blx, nv);
  adopt(mm, &task->bux, bux, nv);
  if (task->vartype) adopt(mm, &task->vartype, vartype, nv);
  if (cones) {
    adopt(mm, &task->varcone, varcone, nv);
    /* the members move cone by cone to the front of the new store */
    int32_t pos = 0;
    // Closes the gaps between cones, which is why the bounds are rewritten too. Cones at [0, 3)
    // and [5, 9) end up at [0, 3) and [3, 7), and conesurp becomes the new capacity less 7.
    for (int32_t k = 0; k < task->numcone; ++k) {
      int32_t len = task->coneend[k] - task->conebeg[k];
      if (len > 0) memcpy(conemem + pos, task->conemem + task->conebeg[k], len * sizeof(int32_t));
      task->conebeg[k] = pos;
      task->coneend[k] = pos + len;
      pos += len;
    }
    memman_freep(mm, &task->conemem);
    task->conemem = conemem;
    task->conesurp = maxnumvar - pos;
  }
  task->maxnumvar = maxnumvar;
  return KRV_RES_OK;
}

// Sets the room for cones, limited to the number of variables there is room for: a request for 50
// with room for 20 variables gives 20. The first positive capacity also creates the two arrays
// that have one entry per variable, and a capacity of 0 releases all cone arrays.
int KRV_putmaxnumcone(KRVenv_t env, KRVtask_t task, int maxnumcone) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  memman *mm = task->env->mm;
  if (maxnumcone > task->maxnumvar) maxnumcone = task->maxnumvar;
  if (maxnumcone == task->maxnumcone) {
    // Both capacities being 0 does not mean that the per-variable arrays are gone, so they are
    // freed here as well. KRV_freeprobdata can arrive this way.
    if (maxnumcone == 0) {
      memman_freep(mm, &task->conemem);
      memman_freep(mm, &task->varcone);
    }
    return KRV_RES_OK;
  }
  /* refused before anything is released */
  if (maxnumcone < 0 || maxnumcone < task->numcone) {
    KRV_echocodetask(task, KRV_RES_ERR_MAXNUMCONE, maxnumcone);
    return KRV_RES_ERR_MAXNUMCONE;
  }
  KRV_dropnamemap(task, KRV_PI_CONE);
  const int64_t k = maxnumcone;
  int32_t *conebeg, *coneend, *conetype, *names, *conemem = nullptr, *varcone = nullptr;
  double *conepar;
  if (k > 0) {
    // The member store depends on the number of variables and not of cones, so later changes of
    // the cone capacity keep it and its surplus.
    const bool first = task->maxnumcone == 0;
    bool ok = true;
    if (first) {
      ok = memman_alloc0(mm, &conemem, task->maxnumvar);
      ok = memman_alloc0(mm, &varcone, task->maxnumvar) && ok;
    }
    ok = memman_alloc0(mm, &conebeg, k) && ok;
    ok = memman_alloc0(mm, &coneend, k) && ok;
    ok = memman_alloc0(mm, &conetype, k) && ok;
    ok = memman_alloc0(mm, &conepar, k) && ok;
    ok = memman_alloc0(mm, &names, k) && ok;
    /* a failure leaves the cones and the solutions as they were */
    if (!ok || KRV_resizesolution(task, task->maxnumcon, task->maxnumvar, maxnumcone) != 0) {
      memman_freep(mm, &conemem);
      memman_freep(mm, &varcone);
      memman_freep(mm, &conebeg);
      memman_freep(mm, &coneend);
      memman_freep(mm, &conetype);
      memman_freep(mm, &conepar);
      memman_freep(mm, &names);
      return KRV_RES_ERR_SPACE;
    }
    if (first) {
      task->conemem = conemem;
      task->varcone = varcone;
      task->conesurp = task->maxnumvar;
    }
    const int64_t nk = task->numcone;
    adopt(mm, &task->conebeg, conebeg, nk);
    adopt(mm, &task->coneend, coneend, nk);
    adopt(mm, &task->conetype, conetype, nk);
    adopt(mm, &task->conepar, conepar, nk);
    adopt(mm, &task->nameidx[KRV_PI_CONE], names, nk);
  } else {
    // Reached only when the task has no cones, since a capacity below numcone was refused above.
    // The solutions shrink first, so a failure there keeps the cone arrays.
    if (KRV_resizesolution(task, task->maxnumcon, task->maxnumvar, 0) != 0)
      return KRV_RES_ERR_SPACE;
    memman_freep(mm, &task->conebeg);
    memman_freep(mm, &task->coneend);
    memman_freep(mm, &task->conetype);
    memman_freep(mm, &task->conepar);
    memman_freep(mm, &task->nameidx[KRV_PI_CONE]);
    memman_freep(mm, &task->conemem);
    memman_freep(mm, &task->varcone);
    task->conesurp = 0;
  }
  task->maxnumcone = maxnumcone;
  return KRV_RES_OK;
}

/* Elements stored in the columns of A. */
static int64_t anz_inuse(const krvtask *task) {
  int64_t n = 0;
  for (int32_t j = 0; j < task->numvar; ++j) n += task->aptre[j] - task->aptrb[j];
  return n;
}

// Moves A into a new store of the asked size plus one element per existing constraint, and packs
// the columns on the way. With maxnumanz 100, 10 constraints and 70 elements in use, the store
// holds 110 and the surplus is 40. It packs even when the capacity stays the same, so gaps between
// columns become surplus again.
int KRV_putmaxnumanz(KRVenv_t env, KRVtask_t task, int maxnumanz) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  const int64_t inuse = anz_inuse(task);
  const int64_t cap = (int64_t)maxnumanz + task->numcon;
  if (cap < inuse) {
    KRV_echocodetask(task, KRV_RES_ERR_TOO_SMALL_MAXNUMANZ, (int)inuse);
    return KRV_RES_ERR_TOO_SMALL_MAXNUMANZ;
  }
  memman *mm = task->env->mm;
  int32_t *asub = nullptr;
  double *aval = nullptr;
  // Element positions are 32-bit, so a larger store could not be addressed. Here a failure skips
  // the remaining allocations, which is why both pointers start as null.
  bool ok = cap <= INT32_MAX;
  ok = ok && memman_alloc0(mm, &asub, cap);
  ok = ok && memman_alloc0(mm, &aval, cap);
  if (!ok) {
    memman_freep(mm, &asub);
    memman_freep(mm, &aval);
    KRV_echocodetask(task, KRV_RES_ERR_SPACE);
    return KRV_RES_ERR_SPACE;
  }
  int32_t pos = 0;
  for (int32_t j = 0; j < task->numvar; ++j) {
    int32_t b = task->aptrb[j], len = task->aptre[j] - b;
    if (len > 0) {
      // Copies columns in index order, whatever their order in the old store. The bounds change
      // only now that both new arrays exist, so a failure above leaves the old matrix usable.
      memcpy(asub + pos, task->asub + b, len * sizeof(int32_t));
      memcpy(aval + pos, task->aval + b, len * sizeof(double));
    }
    task->aptrb[j] = pos;
    task->aptre[j] = pos + len;
    pos += len;
  }
  memman_freep(mm, &task->asub);
  memman_freep(mm, &task->aval);
  task->asub = asub;
  task->aval = aval;
  task->maxnumanz = (int32_t)cap;
  task->asurpnz = (int32_t)(cap - inuse);
  return KRV_RES_OK;
}

// Adds num constraints (accmode 1) or variables (accmode 0); another mode returns without doing
// anything. New constraints start free and new variables fixed at 0, until the host sets their
// bounds.
int KRV_append(KRVenv_t env, KRVtask_t task, int accmode, int num) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  if (accmode != 0 && accmode != 1) return KRV_RES_OK;
  if (num < 0) {
    KRV_echocodetask(task, KRV_RES_ERR_IN_ARGUMENT, "num");
    return KRV_RES_ERR_IN_ARGUMENT;
  }
  if (accmode == 1) {
    const int64_t need = (int64_t)task->numcon + num;
    if (task->maxnumcon < need) {
      // Grows past the need so that a series of small appends does not reallocate each time. With
      // 90 constraints, 20 new ones and an extra of 100, the capacity becomes 210.
      const int64_t cap = need + task->iparval[KRV_IPAR_ALLOC_ADD_CON];
      r = cap > INT32_MAX ? KRV_RES_ERR_SPACE : KRV_putmaxnumcon(env, task, (int)cap);
      if (r) return r;
    }
    // The bounds are set before numcon is raised, so the count never covers constraints without
    // them.
    for (int32_t i = task->numcon; i < need; ++i) {
      task->bkc[i] = KRV_BK_FR;
      task->blc[i] = -KRV_INFINITY;
      task->buc[i] = KRV_INFINITY;
    }
    task->numcon = (int32_t)need;
  } else {
    const int64_t need = (int64_t)task->numvar + num;
    if (task->maxnumvar < need) {
      const int64_t cap = need + task->iparval[KRV_IPAR_ALLOC_ADD_VAR];
      r = cap > INT32_MAX ? KRV_RES_ERR_SPACE : KRV_putmaxnumvar(env, task, (int)cap);
      if (r) return r;
    }
    const int32_t first = task->numvar;
    for (int32_t j = first; j < need; ++j) {
      task->bkx[j] = KRV_BK_FX;
      task->blx[j] = 0.0;
      task->bux[j] = 0.0;
    }
    // The count is raised before the types are set, because KRV_putvartype passes j through
    // KRV_chkindex. While the task has no type array these calls change nothing.
    task->numvar = (int32_t)need;
    for (int32_t j = first; j < need && r == 0; ++j)
      r = KRV_putvartype(env, task, j, KRV_VAR_TYPE_CONT);
  }
  // Stored solutions no longer match the problem's dimensions. A failed growth has returned
  // earlier and leaves them defined.
  KRV_undefsolutions(task, 1, 1, 1);
  return r;
}
