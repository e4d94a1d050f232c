/* Compaction of the element stores of a task: the columns of A, the
 * quadratic triplets and the name buffer. */
#include <cstring>

#include "korva/korva_int.h"

namespace {

/* Copies run [b, e) of the parallel arrays to position pos of the targets. */
void copy_run(int32_t b, int32_t e, int32_t pos, const int32_t *s1, const int32_t *s2,
              const double *v, int32_t *d1, int32_t *d2, double *dv) {
  // An empty run returns before a pointer is touched, so sources and targets may be null when
  // there is nothing to copy.
  const int32_t len = e - b;
  if (len <= 0) return;
  memcpy(d1 + pos, s1 + b, len * sizeof(int32_t));
  // The store of A has one index array and passes null here; the quadratic triplets have two.
  if (s2) memcpy(d2 + pos, s2 + b, len * sizeof(int32_t));
  memcpy(dv + pos, v + b, len * sizeof(double));
}

}  // namespace

// Changes nothing in the task and returns KRV_RES_OK on every path, even when the row counters
// cannot be allocated, so KRV_expandanz ignores the result.
int KRV_checka(krvtask *task) {
  if (!task || task->numcon <= 0) return KRV_RES_OK;
  memman *mm = task->env->mm;
  int32_t *rowcount = memman_callocn<int32_t>(mm, (size_t)task->numcon);
  if (!rowcount) return KRV_RES_OK;
  int64_t tiny = 0, huge = 0;
  for (int32_t j = 0; j < task->numvar; ++j)
    for (int32_t k = task->aptrb[j]; k < task->aptre[j]; ++k) {
      int32_t i = task->asub[k];
      // A row index outside the task is passed over, which keeps the increment inside rowcount.
      if (i >= 0 && i < task->numcon) ++rowcount[i];
      double a = task->aval[k] < 0 ? -task->aval[k] : task->aval[k];
      tiny += a <= 1.0e-12;
      huge += a >= 1.0e10;
    }
  (void)tiny;
  (void)huge;
  memman_free(mm, rowcount);
  return KRV_RES_OK;
}

// Packs the columns of A to the front of the store in column order, closing the holes between
// them, and enlarges the store when it is below the target. A failed allocation leaves the column
// pointers and the old arrays as they were.
int KRV_expandanz(krvtask *task, int32_t extra) {
  int r = KRV_checktask(task);
  if (r) return r;
  KRV_checka(task);
  int64_t inuse = 0;
  for (int32_t j = 0; j < task->numvar; ++j) inuse += task->aptre[j] - task->aptrb[j];
  int64_t add = task->iparval[KRV_IPAR_ALLOC_ADD_ANZ];
  if (extra > add) add = extra;
  // With a parameter of 100, extra 30, 50 elements in use and maxnumcon 20 the target is 170. A
  // store of 120 is replaced by one of 170; a store of 200 stays and is only packed.
  const int64_t target = add + inuse + task->maxnumcon;
  memman *mm = task->env->mm;
  const bool fresh = task->maxnumanz < target;
  // Without growth the new arrays are mere scratch space, so they need to hold only the elements
  // in use.
  const int64_t len = fresh ? target : inuse;
  int32_t *sub = nullptr;
  double *val = nullptr;
  // Positions and capacities are kept as int32_t, so a longer store is refused as out of space.
  bool ok = len <= INT32_MAX && memman_alloc0(mm, &sub, len);
  ok = ok && memman_alloc0(mm, &val, len);
  if (!ok) {
    memman_freep(mm, &sub);
    memman_freep(mm, &val);
    KRV_echocodetask(task, KRV_RES_ERR_SPACE);
    return KRV_RES_ERR_SPACE;
  }
  int32_t pos = 0;
  for (int32_t j = 0; j < task->numvar; ++j) {
    // Both ends are read before they are overwritten below. Columns [4,6) and [9,12) become [0,2)
    // and [2,5).
    int32_t b = task->aptrb[j], e = task->aptre[j];
    copy_run(b, e, pos, task->asub, nullptr, task->aval, sub, nullptr, val);
    task->aptrb[j] = pos;
    pos += e - b;
    task->aptre[j] = pos;
  }
  if (fresh) {
    memman_freep(mm, &task->asub);
    memman_freep(mm, &task->aval);
    task->asub = sub;
    task->aval = val;
    task->maxnumanz = (int32_t)target;
  } else {
    if (inuse > 0) {
      memcpy(task->asub, sub, (size_t)inuse * sizeof(int32_t));
      memcpy(task->aval, val, (size_t)inuse * sizeof(double));
    }
    memman_freep(mm, &sub);
    memman_freep(mm, &val);
  }
  task->asurpnz = task->maxnumanz - (int32_t)inuse;
  return KRV_RES_OK;
}

// With grow set, size is the room wanted beyond the triplets in use and the store never shrinks;
// otherwise size is the exact new capacity. Either way the objective triplets end up first,
// followed by those of each constraint in order.
int KRV_resizeqnz(krvtask *task, int grow, int32_t size) {
  int r = KRV_checktask(task);
  if (r) return r;
  int64_t inuse = task->qoend - task->qobeg;
  if (task->qcbeg)
    for (int32_t i = 0; i < task->numcon; ++i) inuse += task->qcend[i] - task->qcbeg[i];
  int64_t cap;
  bool fresh;
  if (grow) {
    // With 30 triplets in use and size 20, cap is 50: a store of 40 is replaced, while one of 64
    // stays and ends with a surplus of 34.
    cap = inuse + (size > 0 ? size : 0);
    fresh = task->maxnumqnz < cap;
    if (!fresh) cap = task->maxnumqnz;
  } else {
    cap = size;
    if (cap < inuse) return KRV_RES_ERR_MAXNUMQNZ;
    fresh = cap != task->maxnumqnz;
  }
  if (cap > INT32_MAX) return KRV_RES_ERR_SPACE;
  memman *mm = task->env->mm;
  // Since cap is at least inuse here, zero means that no triplet is left and the arrays can go.
  if (cap == 0) {
    memman_freep(mm, &task->qsubi);
    memman_freep(mm, &task->qsubj);
    memman_freep(mm, &task->qval);
    task->maxnumqnz = task->surpqnz = 0;
    task->qobeg = task->qoend = 0;
    return KRV_RES_OK;
  }
  const int64_t len = fresh ? cap : inuse;
  int32_t *si = nullptr, *sj = nullptr;
  double *sv = nullptr;
  bool ok = memman_alloc0(mm, &si, len);
  ok = ok && memman_alloc0(mm, &sj, len);
  ok = ok && memman_alloc0(mm, &sv, len);
  if (!ok) {
    memman_freep(mm, &si);
    memman_freep(mm, &sj);
    memman_freep(mm, &sv);
    return KRV_RES_ERR_SPACE;
  }
  int32_t pos = 0;
  copy_run(task->qobeg, task->qoend, pos, task->qsubi, task->qsubj, task->qval, si, sj, sv);
  pos = task->qoend - task->qobeg;
  // The objective run is moved only after its copy, which still needed the old bounds.
  task->qobeg = 0;
  task->qoend = pos;
  // A null qcbeg means the constraints have no quadratic runs to move.
  if (task->qcbeg)
    for (int32_t i = 0; i < task->numcon; ++i) {
      int32_t b = task->qcbeg[i], e = task->qcend[i];
      copy_run(b, e, pos, task->qsubi, task->qsubj, task->qval, si, sj, sv);
      task->qcbeg[i] = pos;
      pos += e - b;
      task->qcend[i] = pos;
    }
  if (fresh) {
    memman_freep(mm, &task->qsubi);
    memman_freep(mm, &task->qsubj);
    memman_freep(mm, &task->qval);
    task->qsubi = si;
    task->qsubj = sj;
    task->qval = sv;
    task->maxnumqnz = (int32_t)cap;
  } else {
    if (inuse > 0) {
      memcpy(task->qsubi, si, (size_t)inuse * sizeof(int32_t));
      memcpy(task->qsubj, sj, (size_t)inuse * sizeof(int32_t));
      memcpy(task->qval, sv, (size_t)inuse * sizeof(double));
    }
    memman_freep(mm, &si);
    memman_freep(mm, &sj);
    memman_freep(mm, &sv);
  }
  task->surpqnz = task->maxnumqnz - (int32_t)inuse;
  return KRV_RES_OK;
}

// Sets the exact capacity, so it can also shrink the store, down to the number of triplets in use;
// below that KRV_RES_ERR_MAXNUMQNZ comes back and the store is unchanged.
int KRV_putmaxnumqnz(KRVenv_t env, KRVtask_t task, int maxnumqnz) {
  int r = KRV_checktask(task);
  if (r) return r;
  return KRV_resizeqnz(task, 0, maxnumqnz);
}

// Rebuilds the name buffer without gaps and rewrites every offset into it. Offset 0 is shared by
// all empty names, so real names start at 1.
int KRV_chgnamespc(krvtask *task, int grow, int32_t size) {
  int r = KRV_checktask(task);
  if (r) return r;
  for (int kind = 0; kind < KRV_PI_MAX; ++kind) KRV_dropnamemap(task, kind);
  const int32_t count[KRV_PI_MAX] = {task->numvar, task->numcon, task->numcone};
  const int32_t cap[KRV_PI_MAX] = {task->maxnumvar, task->maxnumcon, task->maxnumcone};
  const char *old = task->namebuf;
  /* bytes the compact buffer takes: the empty name, then every name */
  int64_t used = 1;
  if (old && old[task->objname]) used += (int64_t)strlen(old + task->objname) + 1;
  if (old)
    for (int kind = 0; kind < KRV_PI_MAX; ++kind)
      for (int32_t i = 0; i < count[kind]; ++i) {
        const char *s = old + task->nameidx[kind][i];
        if (*s) used += (int64_t)strlen(s) + 1;
      }
  int64_t bytes;
  if (grow) {
    // With used 50, size 100 and capacities adding up to 15, the floor of 255 beats 150 and bytes
    // becomes 256. A buffer that is already larger keeps its size.
    bytes = used + (size > 0 ? size : 0);
    const int64_t floor = 17 * ((int64_t)cap[0] + cap[1] + cap[2]);
    if (floor > bytes) bytes = floor;
    bytes += 1;
    if (task->namebufsize >= bytes) bytes = task->namebufsize;
  } else {
    // Here size is the whole buffer length, so it must cover every name in use.
    SYS_ASSERT(task->errhdl, size >= used);
    bytes = size;
  }
  char *buf = nullptr;
  if (bytes > INT32_MAX || !memman_alloc0(task->env->mm, &buf, bytes)) {
    KRV_echocodetask(task, KRV_RES_ERR_SPACE);
    return KRV_RES_ERR_SPACE;
  }
  int32_t pos = 1;
  // Reads a name through its old offset and stores the new one. The names x1 and abc land at 1 and
  // 4 and leave pos at 8, the same total that used reached.
  auto place = [&](int32_t *offset) {
    const char *s = old ? old + *offset : "";
    if (!*s) {
      *offset = 0;
      return;
    }
    size_t len = strlen(s);
    memcpy(buf + pos, s, len + 1);
    *offset = pos;
    pos += (int32_t)len + 1;
  };
  place(&task->objname);
  // The loop runs to the capacity, not the count, so slots without an item get the empty name
  // instead of an offset into the old buffer.
  for (int kind = 0; kind < KRV_PI_MAX; ++kind)
    for (int32_t i = 0; i < cap[kind]; ++i)
      if (i < count[kind])
        place(&task->nameidx[kind][i]);
      else
        task->nameidx[kind][i] = 0;
  // The old buffer must live until here, because place reads the names from it.
  memman_freep(task->env->mm, &task->namebuf);
  task->namebuf = buf;
  task->namebufsize = (int32_t)bytes;
  task->namesurp = (int32_t)bytes - pos;
  return KRV_RES_OK;
}
