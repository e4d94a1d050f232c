/* Task creation, sizing and deletion. */
#include <cstring>

#include "korva/korva_int.h"

// Builds a task in steps and undoes them through KRV_deletetask when one fails, so the caller gets
// either a complete task or a null pointer. The structure starts zeroed, which lets the deletion
// run on a task whose later members were never made.
int KRV_maketask(KRVenv_t env, void *usrdata, int maxnumcon, int maxnumvar, KRVtask_t *ptask) {
  int r = KRV_checkenv(env);
  if (r) {
    if (ptask) *ptask = nullptr;
    return r;
  }
  if (!ptask) return KRV_RES_ERR_IN_ARGUMENT;
  *ptask = nullptr;
  krvtask *task = memman_callocn<krvtask>(env->mm, 1);
  if (!task) return KRV_RES_ERR_SPACE;
  task->env = env;
  task->env2 = env;
  task->usrdata = usrdata;
  task->bufpool = nullptr;
  *ptask = task;
  r = KRV_makebuffers(task);
  if (r == 0) {
    task->errhdl = errhdl_make(env->mm, task, KRV_taskfatal);
    if (!task->errhdl) r = KRV_RES_ERR_SPACE;
  }
  // The sizing releases old problem data and pooled buffers first, so it also works on a fresh
  // task that has none.
  if (r == 0) r = KRV_resizetask(env, task, maxnumcon, maxnumvar, 0, 0, 0);
  if (r == 0) r = KRV_setdefaults(env, task);
  if (r != 0) {
    KRV_deletetask(env, ptask);
    *ptask = nullptr;
  }
  return r;
}

// Discards the whole problem, the host's nonlinear functions included, and allocates an empty one
// of the given capacities. Negative constraint or variable capacities are refused while the old
// problem is still intact. To change a capacity and keep the data, use the KRV_putmaxnum
// functions.
int KRV_resizetask(KRVenv_t env, KRVtask_t task, int maxnumcon, int maxnumvar, int maxnumcone,
                   int maxnumanz, int maxnumqnz) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  if (maxnumcon < 0 || maxnumvar < 0) {
    r = maxnumcon < 0 ? KRV_RES_ERR_MAXNUMCON : KRV_RES_ERR_MAXNUMVAR;
    KRV_echocodetask(task, r, maxnumcon < 0 ? maxnumcon : maxnumvar, 0);
    return r;
  }
  KRV_freeprobdata(env, task);
  task->cfix = 0.0;
  task->nlhandle = nullptr;
  task->nlstructfunc = task->nlvaluefunc = nullptr;
  memman *mm = task->env->mm;
  task->maxnumcon = maxnumcon;
  task->maxnumvar = maxnumvar;
  task->numcon = task->numvar = 0;
  const int64_t m = maxnumcon, n = maxnumvar;
  // The store for A gets one element more per constraint than asked for: maxnumanz 100 with 10
  // constraints gives 110. The sum is made in 64 bits so that it cannot overflow.
  int64_t anz = (int64_t)maxnumanz + m;
  if (anz < 0) anz = 0;
  // Sixteen bytes per possible name plus one: 10 constraints, 20 variables and 2 cones give 513
  // bytes. The extra byte is not part of namesurp, which starts at 512.
  const int64_t namebytes = 16 * (m + n + (maxnumcone > 0 ? maxnumcone : 0)) + 1;
  if (anz > INT32_MAX || namebytes > INT32_MAX) return KRV_RES_ERR_SPACE;
  task->maxnumanz = task->asurpnz = (int32_t)anz;
  task->namebufsize = (int32_t)namebytes;
  task->namesurp = task->namebufsize - 1;
  // Each allocation stands left of the && so that it is made even after an earlier one failed; the
  // cleanup then frees whatever was obtained.
  bool ok = memman_alloc0(mm, &task->cc, m);
  ok = memman_alloc0(mm, &task->c, n) && ok;
  ok = memman_alloc0(mm, &task->aptrb, m + n) && ok;
  ok = memman_alloc0(mm, &task->aptre, m + n) && ok;
  ok = memman_alloc0(mm, &task->asub, anz) && ok;
  ok = memman_alloc0(mm, &task->aval, anz) && ok;
  ok = memman_alloc0(mm, &task->bkc, m) && ok;
  ok = memman_alloc0(mm, &task->blc, m) && ok;
  ok = memman_alloc0(mm, &task->buc, m) && ok;
  ok = memman_alloc0(mm, &task->bkx, n) && ok;
  ok = memman_alloc0(mm, &task->blx, n) && ok;
  ok = memman_alloc0(mm, &task->bux, n) && ok;
  ok = memman_alloc0(mm, &task->nameidx[KRV_PI_CON], m) && ok;
  ok = memman_alloc0(mm, &task->nameidx[KRV_PI_VAR], n) && ok;
  ok = memman_alloc0(mm, &task->namebuf, namebytes) && ok;
  if (!ok) {
    KRV_freeprobdata(env, task);
    return KRV_RES_ERR_SPACE;
  }
  for (int w = 0; w < KRV_NUMSOL; ++w) task->prosta[w] = task->solsta[w] = task->soldef[w] = 0;
  r = KRV_putmaxnumqnz(env, task, maxnumqnz);
  if (!r) r = KRV_putmaxnumcone(env, task, maxnumcone);
  if (r) KRV_freeprobdata(env, task);
  return r;
}

// Releases the problem but keeps the task, its parameters and its buffer pool. Buffers still lent
// out survive until they are returned.
void KRV_freeprobdata(krvenv *env, krvtask *task) {
  if (!task) return;
  memman *mm = task->env->mm;
  for (int kind = 0; kind < KRV_PI_MAX; ++kind) {
    KRV_dropnamemap(task, kind);
    memman_freep(mm, &task->nameidx[kind]);
  }
  KRV_releasebuffers(task);
  KRV_freesolutions(task);
  // The cone count must be 0 before the KRV_putmaxnumcone call at the end, which refuses a
  // capacity below the number of cones.
  task->maxnumcon = task->maxnumvar = task->numcon = task->numvar = task->numcone = 0;
  task->maxnumanz = task->asurpnz = task->numintvar = 0;
  memman_freep(mm, &task->c);
  memman_freep(mm, &task->cc);
  memman_freep(mm, &task->bkc);
  memman_freep(mm, &task->blc);
  memman_freep(mm, &task->buc);
  memman_freep(mm, &task->bkx);
  memman_freep(mm, &task->blx);
  memman_freep(mm, &task->bux);
  memman_freep(mm, &task->vartype);
  memman_freep(mm, &task->namebuf);
  task->namebufsize = task->namesurp = task->objname = 0;
  task->qobeg = task->qoend = task->maxnumqnz = task->surpqnz = 0;
  memman_freep(mm, &task->qcbeg);
  memman_freep(mm, &task->qcend);
  memman_freep(mm, &task->qsubi);
  memman_freep(mm, &task->qsubj);
  memman_freep(mm, &task->qval);
  memman_freep(mm, &task->aptrb);
  memman_freep(mm, &task->aptre);
  memman_freep(mm, &task->asub);
  memman_freep(mm, &task->aval);
  KRV_freelu(task);
  KRV_putmaxnumcone(env ? env : task->env, task, 0);
}

// Frees what the task owns and the structure last, since each release reads the task. All buffers
// must have been returned by now: KRV_deletebuffers treats a lent one as a fatal error.
int KRV_deletetask(KRVenv_t env, KRVtask_t *ptask) {
  int r = KRV_checkenv(env);
  if (r) return r;
  if (!ptask) return KRV_RES_ERR_NULL_TASK;
  krvtask *task = *ptask;
  r = KRV_checktask(task);
  if (r) return r;
  memman *mm = task->env->mm;
  memman_freep(mm, &task->taskname);
  errhdl_free(&task->errhdl);
  KRV_deletebuffers(task);
  KRV_freeprobdata(env, task);
  for (int i = 0; i < KRV_SPAR_MAX; ++i) memman_freep(mm, &task->sparval[i]);
  memman_free(mm, task);
  *ptask = nullptr;
  return KRV_RES_OK;
}
