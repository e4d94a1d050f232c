/* MPS files by name: the two reading passes over one file, each on a
 * stream of its own, and the open and close around the writer. */
#include <climits>

#include "korva/korvaio.h"
#include "korva/korvasys.h"
#include "korva/readmps.h"

int KRV_mpsgetline(void *handle, int size, char *buf) {
  krvmpssrc *src = static_cast<krvmpssrc *>(handle);
  return KRV_fgets(src->file, size, buf) == KRV_RES_OK ? 1 : 0;
}

namespace {

/* Opens filename for one reading pass.  0; 1051; 1052 echoed with the name. */
int openpass(krvtask *task, const char *filename, int compressed, sysfile **file) {
  int r = KRV_fopen(task, filename, compressed ? 0 : 1, 1, compressed ? 9 : -1, file);
  if (r == 0) return r;
  KRV_fclose(file);
  if (r == KRV_RES_ERR_SPACE) return r;
  KRV_echocode(task->env, task, KRV_RES_ERR_FILE_OPEN, filename ? filename : "");
  return KRV_RES_ERR_FILE_OPEN;
}

rm_state *makereader(krvtask *task, krvmpssrc *src) {
  return rm_make(task->env->mm, task->errhdl, task->iparval[KRV_IPAR_READ_MPS_FORMAT],
                 task->iparval[KRV_IPAR_READ_MPS_WIDTH], src, KRV_mpsgetline);
}

/* count + reserve as a capacity; false when it does not fit an int. */
bool capacity(int64_t count, int reserve, int *cap) {
  const int64_t c = count + (reserve > 0 ? reserve : 0);
  if (c > INT_MAX) return false;
  *cap = (int)c;
  return true;
}

}  // namespace

int KRV_readmpsdata(krvtask *task, const char *filename, int compressed) {
  int r = KRV_checktask(task);
  if (r) return r;
  krvenv *env = task->env;
  sysfile *file = nullptr;
  r = openpass(task, filename, compressed, &file);
  if (r) return r;
  krvmpssrc src{env, file};
  krvmpssizes sizes{};
  rm_state *rm = makereader(task, &src);
  r = rm ? KRV_mpssizes(env, task, rm, &sizes) : KRV_RES_ERR_SPACE;
  /* a failed pass leaves an empty task, never a part of a problem; a file
   * that cannot be opened, or no memory for a reader, leaves it as it was */
  bool failedpass = rm && r;
  rm_free(&rm);
  KRV_fclose(&file);
  /* the second pass reads the same lines from the start */
  if (r == 0) r = openpass(task, filename, compressed, &file);
  if (r == 0) {
    src.file = file;
    rm = makereader(task, &src);
    if (!rm) r = KRV_RES_ERR_SPACE;
  }
  if (r == 0) {
    int maxcon, maxvar, maxcone, maxanz, maxqnz;
    const int32_t *ip = task->iparval;
    if (!capacity(sizes.numrows, ip[KRV_IPAR_READ_ADD_CON], &maxcon) ||
        !capacity(sizes.numcols, ip[KRV_IPAR_READ_ADD_VAR], &maxvar) ||
        !capacity(sizes.numcones, ip[KRV_IPAR_READ_ADD_CONE], &maxcone) ||
        !capacity(sizes.numanz, ip[KRV_IPAR_READ_ADD_ANZ], &maxanz) ||
        !capacity(sizes.numqnz, ip[KRV_IPAR_READ_ADD_QNZ], &maxqnz))
      r = KRV_RES_ERR_SPACE;
    if (r == 0) r = KRV_resizetask(env, task, maxcon, maxvar, maxcone, maxanz, maxqnz);
    /* the problem read replaces the old one, its name included */
    if (r == 0) r = KRV_puttaskname(env, task, nullptr);
    if (r == 0) r = KRV_readmpsfile(env, task, rm, sizes.maxqsec);
    failedpass = r != 0;
  }
  rm_free(&rm);
  KRV_fclose(&file);
  if (failedpass) {
    KRV_resizetask(env, task, 0, 0, 0, 0, 0);
    KRV_puttaskname(env, task, nullptr);
  }
  return r;
}

int KRV_writempsdata(krvtask *task, const char *filename, int compressed) {
  int r = KRV_checktask(task);
  if (r) return r;
  sysfile *file = nullptr;
  r = KRV_fopen(task, filename, compressed ? 0 : 1, 0, compressed ? 9 : -1, &file);
  if (r == 0) r = KRV_writempsfile(task, task->env, file);
  const int rc = KRV_fclose(&file);
  return r ? r : rc;
}
