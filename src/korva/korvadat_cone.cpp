/* Quadratic and rotated quadratic cones.  Cone k holds the variables
 * conemem[conebeg[k] .. coneend[k]); varcone[j] is 1 + the cone of variable
 * j or 0.  A cone that must grow moves to the free end of the member store;
 * holes are reclaimed only when the store is compacted. */
#include <cstring>

#include "korva/korva_int.h"

namespace {

const char *conename(const krvtask *task, int k) {
  return k >= 0 && k < task->numcone ? KRV_nameof(task, KRV_PI_CONE, k) : "";
}

/* Lays the members of every cone except skip (-1: none) out contiguously
 * from slot 0 in cone order; cone skip is left empty.  0, or 1051 with
 * nothing changed. */
int compactmembers(krvtask *task, int32_t skip) {
  int64_t inuse = 0;
  for (int32_t c = 0; c < task->numcone; ++c)
    if (c != skip) inuse += task->coneend[c] - task->conebeg[c];
  memman *mm = task->env->mm;
  int32_t *tmp = nullptr;
  if (!memman_alloc0(mm, &tmp, inuse)) return KRV_RES_ERR_SPACE;
  int32_t pos = 0;
  for (int32_t c = 0; c < task->numcone; ++c) {
    const int32_t b = task->conebeg[c], len = task->coneend[c] - b;
    if (c == skip) {
      task->conebeg[c] = task->coneend[c] = 0;
      continue;
    }
    if (len > 0) memcpy(tmp + pos, task->conemem + b, (size_t)len * sizeof(int32_t));
    task->conebeg[c] = pos;
    pos += len;
    task->coneend[c] = pos;
  }
  if (inuse > 0) memcpy(task->conemem, tmp, (size_t)inuse * sizeof(int32_t));
  memman_freep(mm, &tmp);
  task->conesurp = task->maxnumvar - pos;
  return KRV_RES_OK;
}

/* Clears the flags a successful check left on the members. */
void clearflags(krvtask *task, int nummem, const int *submem) {
  for (int t = 0; t < nummem; ++t) task->varcone[submem[t]] = 0;
}

/* Places the members at the first free slot as the run of cone k. */
void placemembers(krvtask *task, int32_t k, int nummem, const int *submem) {
  const int32_t f = task->maxnumvar - task->conesurp;
  if (nummem > 0) memcpy(task->conemem + f, submem, (size_t)nummem * sizeof(int32_t));
  task->conebeg[k] = f;
  task->coneend[k] = f + nummem;
  task->conesurp -= nummem;
}

}  // namespace

int KRV_checkcone(krvenv *env, krvtask *task, int k, int conetype, double conepar, int nummem,
                  const int *submem) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  int minmem;
  if (conetype == KRV_CT_QUAD) {
    minmem = 1;
  } else if (conetype == KRV_CT_RQUAD) {
    minmem = 2;
  } else {
    KRV_echocodetask(task, KRV_RES_ERR_CONE_TYPE, conetype);
    return KRV_RES_ERR_CONE_TYPE;
  }
  if (nummem < minmem) {
    KRV_echocodetask(task, KRV_RES_ERR_CONE_SIZE, minmem,
                     conetype == KRV_CT_QUAD ? "KRV_CT_QUAD" : "KRV_CT_RQUAD");
    return KRV_RES_ERR_CONE_SIZE;
  }
  const int32_t flag = task->numcone + 1;
  int t = 0;
  for (; t < nummem; ++t) {
    const int v = submem[t];
    r = KRV_chkindex(task, "submem", KRV_PI_VAR, v);
    if (r) break;
    const int32_t c = task->varcone[v];
    if (c == flag) {
      r = KRV_RES_ERR_CONE_REP_VAR;
      KRV_echocodetask(task, r, KRV_nameof(task, KRV_PI_VAR, v), v, conename(task, k), k);
      break;
    }
    if (c != 0) {
      r = KRV_RES_ERR_CONE_OVERLAP;
      KRV_echocodetask(task, r, KRV_nameof(task, KRV_PI_VAR, v), v, conename(task, k), k,
                       conename(task, c - 1), c - 1);
      break;
    }
    task->varcone[v] = flag;
  }
  if (r) clearflags(task, t, submem);
  return r;
}

int KRV_appendcone(KRVenv_t env, KRVtask_t task, int conetype, double conepar, int nummem,
                   const int *submem) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  if (task->numcone == task->maxnumcone) {
    int64_t cap = (int64_t)task->maxnumcone + task->iparval[KRV_IPAR_ALLOC_ADD_CONE] + 1;
    if (cap > INT32_MAX) cap = INT32_MAX;
    r = KRV_putmaxnumcone(env, task, (int)cap);
    if (r) return r;
  }
  r = KRV_checkcone(env, task, task->numcone, conetype, conepar, nummem, submem);
  if (r) return r;
  /* a full cone table means every variable is in a cone already, which the
   * check refuses */
  SYS_ASSERT(task->errhdl, task->numcone < task->maxnumcone);
  if (task->conesurp < nummem) {
    r = compactmembers(task, -1);
    if (r) {
      clearflags(task, nummem, submem);
      return r;
    }
  }
  KRV_downgradesolutions(task, 1, 1);
  const int32_t k = task->numcone;
  placemembers(task, k, nummem, submem);
  task->conetype[k] = conetype;
  task->conepar[k] = conepar;
  /* the flags of the check, numcone + 1, now name the new cone */
  task->numcone = k + 1;
  return KRV_RES_OK;
}

/* 0 when env and task are sound and cone k exists; else their code, or
 * KRV_RES_ERR_CONE_INDEX (echoed). */
static int existing_cone(KRVenv_t env, KRVtask_t task, int k) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  if (k < 0 || k >= task->numcone) {
    KRV_echocodetask(task, KRV_RES_ERR_CONE_INDEX, k);
    return KRV_RES_ERR_CONE_INDEX;
  }
  return KRV_RES_OK;
}

int KRV_putcone(KRVenv_t env, KRVtask_t task, int k, int conetype, double conepar, int nummem,
                const int *submem) {
  int r = existing_cone(env, task, k);
  if (r) return r;
  for (int32_t q = task->conebeg[k]; q < task->coneend[k]; ++q)
    task->varcone[task->conemem[q]] = 0;
  r = KRV_checkcone(env, task, k, conetype, conepar, nummem, submem);
  if (!r) {
    KRV_downgradesolutions(task, 1, 1);
    if (nummem < task->coneend[k] - task->conebeg[k]) {
      memcpy(task->conemem + task->conebeg[k], submem, (size_t)nummem * sizeof(int32_t));
      task->coneend[k] = task->conebeg[k] + nummem;
    } else {
      /* the old members are replaced, so the compaction leaves them out:
       * the free end then has room for every new member */
      if (task->conesurp < nummem) r = compactmembers(task, k);
      if (r)
        clearflags(task, nummem, submem);
      else
        placemembers(task, k, nummem, submem);
    }
    if (!r) {
      task->conetype[k] = conetype;
      task->conepar[k] = conepar;
    }
  }
  for (int32_t q = task->conebeg[k]; q < task->coneend[k]; ++q)
    task->varcone[task->conemem[q]] = k + 1;
  return r;
}

int KRV_getnumcone(KRVenv_t env, KRVtask_t task, int *numcone) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (r) return r;
  *numcone = task->numcone;
  return KRV_RES_OK;
}

int KRV_getnumconemem(KRVenv_t env, KRVtask_t task, int k, int *nummem) {
  int r = existing_cone(env, task, k);
  if (r) return r;
  *nummem = task->coneend[k] - task->conebeg[k];
  return KRV_RES_OK;
}

int KRV_getcone(KRVenv_t env, KRVtask_t task, int k, int *conetype, double *conepar,
                int *nummem, int *submem) {
  int r = KRV_checkenv(env);
  if (!r) r = KRV_checktask(task);
  if (!r) r = KRV_chkindex(task, "k", KRV_PI_CONE, k);
  if (r) return r;
  const int32_t b = task->conebeg[k], n = task->coneend[k] - b;
  if (conetype) *conetype = task->conetype[k];
  if (conepar) *conepar = task->conepar[k];
  if (nummem) *nummem = n;
  if (submem && n > 0) memcpy(submem, task->conemem + b, (size_t)n * sizeof(int32_t));
  return KRV_RES_OK;
}

int KRV_getconeinfo(KRVenv_t env, KRVtask_t task, int k, int *conetype, double *conepar,
                    int *nummem) {
  return KRV_getcone(env, task, k, conetype, conepar, nummem, nullptr);
}
