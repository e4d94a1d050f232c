/* Binary task file: the whole task as one gzip stream of little-endian
 * records (header, name, sizes, objective, bounds, variable types, columns
 * of A, quadratic terms, cones, names, parameters, solutions).
 *
 * The reader checks every count it reads against what the record may hold
 * before it reads or allocates by it, so that a damaged file ends in a read
 * error and never in a write past an array. */
#include <cstring>

#include "cpub/timeext.h"
#include "korva/korva_int.h"
#include "korva/korvasys.h"

namespace {

// Saves a whole task to one file and rebuilds it from such a file. KRV_writetask and KRV_readtask
// walk the same sequence of records, so a change to the order or width of one needs the same
// change in the other. Numbers pass through putarr and getarr, which settle the byte order and do
// nothing once the shared error code is set; calls can therefore be chained and the code looked at
// later. Solutions come last, through writesolution and readsolution, because their array lengths
// are taken from the task's constraint, variable and cone counts.
constexpr bool HOST_LE = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr int64_t PROGRESS_STEP = 1000000;
// Values per block in the swapping path of putarr; the block lives on the stack, so 1024 doubles
// take 8 KB.
constexpr int SWAP_CHUNK = 1024;

// Works on a byte copy, which avoids reading a double through an integer pointer. The 4-byte value
// 0x01020304 becomes 0x04030201: bytes 0 and 3 change places, then 1 and 2.
template <typename T> T byteswap(T v) {
  unsigned char b[sizeof(T)];
  memcpy(b, &v, sizeof v);
  for (size_t i = 0; i < sizeof(T) / 2; ++i) {
    unsigned char c = b[i];
    b[i] = b[sizeof(T) - 1 - i];
    b[sizeof(T) - 1 - i] = c;
  }
  memcpy(&v, b, sizeof v);
  return v;
}

/* n values of a[] in file byte order, one write call on a little-endian
 * host. */
template <typename T> void putarr(sysfile *f, const T *a, int64_t n, int *err) {
  // An earlier error makes this a no-op, so the first error code survives a chain of calls. An
  // empty array writes nothing, and its pointer may then be null.
  if (n <= 0 || *err) return;
  if (HOST_LE) {
    KRV_fwrite(f, a, sizeof(T), (size_t)n, err);
    return;
  }
  // Swapping happens in a copy because the source is usually the live task, which must stay in
  // host order. For 2500 values the blocks hold 1024, 1024 and 452.
  T tmp[SWAP_CHUNK];
  for (int64_t k = 0; k < n; k += SWAP_CHUNK) {
    const int64_t len = n - k < SWAP_CHUNK ? n - k : SWAP_CHUNK;
    for (int64_t t = 0; t < len; ++t) tmp[t] = byteswap(a[k + t]);
    KRV_fwrite(f, tmp, sizeof(T), (size_t)len, err);
  }
}

template <typename T> void getarr(sysfile *f, T *a, int64_t n, int *err) {
  if (n <= 0 || *err) return;
  // Reads straight into the caller's array, so n must have been checked against its capacity
  // beforehand. The swap is done in place, and only after a successful read.
  KRV_fread(f, a, sizeof(T), (size_t)n, err);
  if (!HOST_LE && !*err)
    for (int64_t k = 0; k < n; ++k) a[k] = byteswap(a[k]);
}

void putint(sysfile *f, int32_t v, int *err) { putarr(f, &v, 1, err); }
void putreal(sysfile *f, double v, int *err) { putarr(f, &v, 1, err); }

/* One integer; *v is 0 after a failed read. */
void getint(sysfile *f, int32_t *v, int *err) {
  *v = 0;
  // With *err already set getarr leaves v untouched, hence the zero stored before the call; the
  // one after it covers a read that failed partway.
  getarr(f, v, 1, err);
  if (*err) *v = 0;
}

/* Sets *err to 1053 unless lo <= v <= hi. */
void expect(int64_t v, int64_t lo, int64_t hi, int *err) {
  // The 64-bit arguments take any int32 value or limit without loss. An error already present is
  // kept, since the value read after it means nothing.
  if (!*err && (v < lo || v > hi)) *err = KRV_RES_ERR_FILE_READ;
}

// Writer and reader both build the text here, so any change to it makes existing files unreadable.
// It is 12 characters long with its newline, well within the 32 bytes.
void header(char out[32]) { snprintf(out, 32, "KBT %d %d %d %d\n", 1, 1, 4, 8); }

/* The parameter slots that carry a name: integer, double, string. */
int namedparams(const krvenv *env, int kind) {
  int n = 0;
  if (kind == 0)
    for (int k = 0; k < KRV_IPAR_MAX; ++k) n += env->iparnam[k][0] != '\0';
  else if (kind == 1)
    for (int k = 0; k < KRV_DPAR_MAX; ++k) n += env->dparnam[k][0] != '\0';
  else
    for (int k = 0; k < KRV_SPAR_MAX; ++k) n += env->sparnam[k][0] != '\0';
  // The count is written ahead of the parameter records, so its test for an empty name must match
  // the one in the loops of KRV_writetask.
  return n;
}

// The sequence here is the file format of a solution. For an interior-point solution with m = 2, n
// = 3 and K = 1 it gives 2 status integers, 6 keys and 20 doubles.
void writesolution(krvtask *t, int w, sysfile *f, int *err) {
  int prosta, solsta, *skc, *skx, *skn;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux, *snx;
  int r = KRV_getsolptrs(t, w, &prosta, &solsta, &skc, &skx, &skn, &xc, &xx, &y, &slc, &suc,
                         &slx, &sux, &snx);
  if (r) {
    // Keeps an error from an earlier write in preference to this one.
    if (!*err) *err = r;
    return;
  }
  const int64_t m = t->numcon, n = t->numvar, K = t->numcone;
  if (w == KRV_SOL_BAS) putint(f, t->lustate, err);
  putint(f, prosta, err);
  putint(f, solsta, err);
  putarr(f, skc, m, err);
  putarr(f, skx, n, err);
  if (w == KRV_SOL_ITR && K > 0) putarr(f, skn, K, err);
  putarr(f, xc, m, err);
  putarr(f, xx, n, err);
  // An integer solution has no dual part in the file, so its record ends with the primal values.
  if (w == KRV_SOL_INT) return;
  putarr(f, y, m, err);
  putarr(f, slc, m, err);
  putarr(f, suc, m, err);
  putarr(f, slx, n, err);
  putarr(f, sux, n, err);
  if (w == KRV_SOL_ITR) putarr(f, snx, n, err);
}

/* Reads keys[n] and checks each against [0, KRV_SK_INF]. */
void getkeys(sysfile *f, int *keys, int64_t n, int *err) {
  getarr(f, keys, n, err);
  for (int64_t k = 0; k < n && !*err; ++k) expect(keys[k], KRV_SK_UNK, KRV_SK_INF, err);
}

// Mirror of writesolution. The constraints, variables and cones must already be in the task, as
// their counts set the lengths and decide whether cone keys are expected.
void readsolution(krvtask *t, int w, sysfile *f, int *err) {
  if (*err) return;
  // The solution's arrays must exist before KRV_getsolptrs can hand out pointers to read into.
  int r = KRV_makesolution(t, w);
  int prosta, solsta, *skc, *skx, *skn;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux, *snx;
  if (!r)
    r = KRV_getsolptrs(t, w, &prosta, &solsta, &skc, &skx, &skn, &xc, &xx, &y, &slc, &suc, &slx,
                       &sux, &snx);
  if (r) {
    *err = r;
    return;
  }
  const int64_t m = t->numcon, n = t->numvar, K = t->numcone;
  int32_t v;
  if (w == KRV_SOL_BAS) {
    getint(f, &v, err);
    t->lustate = v;
  }
  getint(f, &v, err);
  // The valid codes run from 0 to one below the MAX constant; the solution status is held to the
  // same kind of range.
  expect(v, 0, KRV_PRO_STA_MAX - 1, err);
  t->prosta[w] = v;
  getint(f, &v, err);
  expect(v, 0, KRV_SOL_STA_MAX - 1, err);
  t->solsta[w] = v;
  getkeys(f, skc, m, err);
  getkeys(f, skx, n, err);
  if (w == KRV_SOL_ITR && K > 0) getkeys(f, skn, K, err);
  getarr(f, xc, m, err);
  getarr(f, xx, n, err);
  if (w != KRV_SOL_INT) {
    getarr(f, y, m, err);
    getarr(f, slc, m, err);
    getarr(f, suc, m, err);
    getarr(f, slx, n, err);
    getarr(f, sux, n, err);
    if (w == KRV_SOL_ITR) getarr(f, snx, n, err);
  }
  // Marked as defined only after the last array arrived, so a half-read solution never counts as
  // one.
  if (!*err) t->soldef[w] = 1;
}

}  // namespace

// Writes to the given name with its extension set to kbt. Write errors collect in err while the
// code runs on to the common close and release at the end.
int KRV_writetask(KRVtask_t task, const char *filename) {
  int r = KRV_checktask(task);
  if (r) return r;
  /* no name at all cannot be given the extension */
  if (!filename) return KRV_RES_ERR_FILE_OPEN;
  cputimer start;
  timeext_start(&start);
  krvenv *env = task->env;
  memman *mm = env->mm;
  const size_t len = strlen(filename);
  // Five extra bytes hold ".kbt" and the terminator: "model" gets 10 bytes and "model.kbt" needs
  // all of them. The copy below leaves out the terminator and relies on the allocation being
  // zeroed.
  char *name = memman_callocn<char>(mm, len + 5);
  if (!name) return KRV_RES_ERR_SPACE;
  memcpy(name, filename, len);
  KRV_replacefileext(env, name, "kbt");
  int level = task->iparval[KRV_IPAR_WRITE_DATA_COMPRESSED];
  // Settings below 1 become 0 and those above 9 become 9, the highest gzip level.
  level = level < 1 ? 0 : level > 9 ? 9 : level;
  sysfile *f = nullptr;
  r = KRV_fopen(task, name, 0, 0, level, &f);
  if (r) {
    KRV_fclose(&f);
    memman_free(mm, name);
    return r;
  }
  KRV_echotask(task, KRV_STREAM_MSG, "Writing %s file - %s\n", "KBT", name);
  krvtask *t = task;
  const int32_t m = t->numcon, n = t->numvar, K = t->numcone;
  int err = 0;
  char head[32];
  header(head);
  KRV_fwritestr(f, head, &err);
  KRV_fwritestr(f, t->taskname, &err);
  // The reader picks these up by position: variables come before constraints here, both among the
  // capacities and among the counts.
  const int32_t sizes[10] = {t->maxnumvar, t->maxnumcon, t->maxnumcone, t->maxnumqnz,
                             t->maxnumanz, t->namebufsize, n, m, K, t->numintvar};
  putarr(f, sizes, 10, &err);
  putarr(f, t->cc, m, &err);
  putarr(f, t->c, n, &err);
  putreal(f, t->cfix, &err);
  putarr(f, t->bkc, m, &err);
  putarr(f, t->blc, m, &err);
  putarr(f, t->buc, m, &err);
  putarr(f, t->bkx, n, &err);
  putarr(f, t->blx, n, &err);
  putarr(f, t->bux, n, &err);

  // The types are stored sparsely, so a first pass counts the pairs that the second will write. Of
  // four variables with only 1 and 3 not continuous, the file gets the count 2 and two pairs.
  int32_t typed = 0;
  for (int32_t j = 0; j < n; ++j) {
    int type = KRV_VAR_TYPE_CONT;
    KRV_getvartype(env, t, j, &type);
    typed += type != KRV_VAR_TYPE_CONT;
  }
  putint(f, typed, &err);
  for (int32_t j = 0; j < n && typed > 0; ++j) {
    int type = KRV_VAR_TYPE_CONT;
    KRV_getvartype(env, t, j, &type);
    if (type == KRV_VAR_TYPE_CONT) continue;
    const int32_t pair[2] = {j, type};
    putarr(f, pair, 2, &err);
  }

  for (int32_t j = 0; j < n; ++j) {
    // Begin and end are kept per column, so unused room between columns in asub and aval does not
    // reach the file.
    const int32_t b = t->aptrb[j], nz = t->aptre[j] - b;
    putint(f, nz, &err);
    putarr(f, t->asub + b, nz, &err);
    putarr(f, t->aval + b, nz, &err);
  }

  // The objective's triplets are one range of the shared arrays qsubi, qsubj and qval; the
  // constraints below use other ranges of the same arrays.
  const int32_t q = t->qoend - t->qobeg;
  putint(f, q, &err);
  if (q > 0) {
    putarr(f, t->qsubi + t->qobeg, q, &err);
    putarr(f, t->qsubj + t->qobeg, q, &err);
    putarr(f, t->qval + t->qobeg, q, &err);
  }
  // Stays 0 when there are no constraint ranges, and the test on qrows in the loop below then
  // keeps the null qcbeg from being read.
  int32_t qrows = 0;
  if (t->qcbeg)
    for (int32_t i = 0; i < m; ++i) qrows += t->qcend[i] > t->qcbeg[i];
  putint(f, qrows, &err);
  for (int32_t i = 0; i < m && qrows > 0; ++i) {
    const int32_t b = t->qcbeg[i], nk = t->qcend[i] - b;
    // Must skip the same rows that the count above left out, or the reader would lose its place.
    if (nk <= 0) continue;
    putint(f, i, &err);
    putint(f, nk, &err);
    putarr(f, t->qsubi + b, nk, &err);
    putarr(f, t->qsubj + b, nk, &err);
    putarr(f, t->qval + b, nk, &err);
  }

  for (int32_t k = 0; k < K; ++k) {
    const int32_t b = t->conebeg[k], s = t->coneend[k] - b;
    putint(f, s, &err);
    putint(f, t->conetype[k], &err);
    putreal(f, t->conepar[k], &err);
    putarr(f, t->conemem + b, s, &err);
  }

  // objname is an offset into namebuf, so without a buffer an empty string is written to keep the
  // record present.
  KRV_fwritestr(f, t->namebuf ? t->namebuf + t->objname : "", &err);
  for (int32_t i = 0; i < m; ++i) KRV_fwritestr(f, KRV_nameof(t, KRV_PI_CON, i), &err);
  for (int32_t j = 0; j < n; ++j) KRV_fwritestr(f, KRV_nameof(t, KRV_PI_VAR, j), &err);
  for (int32_t k = 0; k < K; ++k) KRV_fwritestr(f, KRV_nameof(t, KRV_PI_CONE, k), &err);

  /* the unused slots of the integer table have no name and are left out */
  putint(f, namedparams(env, 0), &err);
  for (int k = 0; k < KRV_IPAR_MAX; ++k) {
    if (!env->iparnam[k][0]) continue;
    KRV_fwritestr(f, env->iparnam[k], &err);
    putint(f, t->iparval[k], &err);
  }
  putint(f, namedparams(env, 1), &err);
  for (int k = 0; k < KRV_DPAR_MAX; ++k) {
    if (!env->dparnam[k][0]) continue;
    KRV_fwritestr(f, env->dparnam[k], &err);
    putreal(f, t->dparval[k], &err);
  }
  putint(f, namedparams(env, 2), &err);
  for (int k = 0; k < KRV_SPAR_MAX; ++k) {
    if (!env->sparnam[k][0]) continue;
    KRV_fwritestr(f, env->sparnam[k], &err);
    KRV_fwritestr(f, t->sparval[k], &err);
  }

  const bool incsol = t->iparval[KRV_IPAR_WRITE_TASK_INC_SOL] != 0;
  int32_t flags[KRV_SOL_MAX];
  for (int w = 0; w < KRV_SOL_MAX; ++w) {
    int def = 0;
    KRV_solutiondef(env, t, w, &def);
    // With solutions switched off the flags are still written, all 0, because the reader expects
    // them in every file.
    flags[w] = incsol && def ? 1 : 0;
  }
  putarr(f, flags, KRV_SOL_MAX, &err);
  for (int w = 0; w < KRV_SOL_MAX && !err; ++w)
    if (flags[w]) writesolution(t, w, f, &err);

  KRV_echotask(task, KRV_STREAM_MSG, "done writing. Time: %.2f\n\n", timeext_secsince(&start));
  /* the close may still fail to write what the stream buffered */
  const int rc = KRV_fclose(&f);
  memman_free(mm, name);
  // A write error is reported ahead of a close error, as it came first.
  return err ? err : rc;
}

// Replaces the content of the task by that of the file. After the open, errors do not return at
// once: err turns the remaining steps off and control reaches the common cleanup.
int KRV_readtask(KRVtask_t task, const char *filename) {
  int r = KRV_checktask(task);
  if (r) return r;
  cputimer start;
  timeext_start(&start);
  krvenv *env = task->env;
  memman *mm = env->mm;
  sysfile *f = nullptr;
  r = KRV_fopen(task, filename, 0, 1, 0, &f);
  if (r) {
    KRV_fclose(&f);
    return r;
  }
  KRV_echotask(task, KRV_STREAM_MSG, "Reading %s file - %s\n", "KBT", filename);
  krvtask *t = task;
  /* the file gives the whole task: what it held goes first */
  int err = KRV_resizetask(env, t, 0, 0, 0, 0, 0);
  if (!err) err = KRV_puttaskname(env, t, nullptr);

  /* the header is compared by its length before anything is allocated by it */
  char head[32], got[32] = "";
  header(head);
  int32_t hlen;
  getint(f, &hlen, &err);
  // Equal limits demand the exact length, 12, so the terminator stored below always falls inside
  // got.
  expect(hlen, (int64_t)strlen(head), (int64_t)strlen(head), &err);
  if (!err) {
    KRV_fread(f, got, 1, (size_t)hlen, &err);
    got[hlen] = '\0';
    if (!err && strcmp(got, head) != 0) err = KRV_RES_ERR_FILE_READ;
  }

  char *str = nullptr; /* names and parameter names */
  char *val = nullptr; /* string parameter values */
  int strcap = 0, valcap = 0;
  KRV_freadstr(f, &strcap, &str, &err);
  int32_t sz[10] = {};
  getarr(f, sz, 10, &err);
  // Rejects negative sizes before any of them is used as a length or a capacity.
  for (int k = 0; k < 10; ++k) expect(sz[k], 0, INT32_MAX, &err);
  const int32_t maxnumvar = sz[0], maxnumcon = sz[1], maxnumcone = sz[2], maxnumqnz = sz[3];
  const int32_t maxnumanz = sz[4], namebytes = sz[5], n = sz[6], m = sz[7], K = sz[8];
  /* every cone has a member of its own */
  expect(K, 0, n, &err);
  // Capacities and counts are put in place before the bulk data, because the arrays below are read
  // directly into the task's own storage.
  if (!err) err = KRV_putmaxnumcon(env, t, maxnumcon);
  if (!err) err = KRV_putmaxnumvar(env, t, maxnumvar);
  if (!err) err = KRV_puttaskname(env, t, str);
  if (!err) err = KRV_append(env, t, 1, m);
  if (!err) err = KRV_append(env, t, 0, n);
  if (!err) err = KRV_putmaxnumanz(env, t, maxnumanz);
  if (!err) err = KRV_putmaxnumqnz(env, t, maxnumqnz);
  if (!err) err = KRV_putmaxnumcone(env, t, maxnumcone);

  if (!err) {
    getarr(f, t->cc, m, &err);
    getarr(f, t->c, n, &err);
    getarr(f, &t->cfix, 1, &err);
    getarr(f, t->bkc, m, &err);
    getarr(f, t->blc, m, &err);
    getarr(f, t->buc, m, &err);
    getarr(f, t->bkx, n, &err);
    getarr(f, t->blx, n, &err);
    getarr(f, t->bux, n, &err);
    /* other keys would index past the tables that turn keys into texts */
    for (int32_t i = 0; i < m && !err; ++i) expect(t->bkc[i], 0, KRV_BK_RA, &err);
    for (int32_t j = 0; j < n && !err; ++j) expect(t->bkx[j], 0, KRV_BK_RA, &err);
  }

  int32_t typed = 0;
  getint(f, &typed, &err);
  expect(typed, 0, n, &err);
  for (int32_t k = 0; k < typed && !err; ++k) {
    int32_t pair[2];
    getarr(f, pair, 2, &err);
    // The pair is handed on unchecked here; a refusal by the setter ends the read.
    if (!err) err = KRV_putvartype(env, t, pair[0], pair[1]);
  }

  int32_t *rows = nullptr;
  double *vals = nullptr;
  // Sized for the longest possible column, one entry per constraint. With m = 0 nothing is
  // allocated and each column must then be empty.
  if (!err && m > 0 && (!memman_alloc0(mm, &rows, m) || !memman_alloc0(mm, &vals, m)))
    err = KRV_RES_ERR_SPACE;
  int64_t total = 0, step = PROGRESS_STEP;
  auto progress = [&]() {
    cputimer used;
    char text[TIMEEXT_STRLEN];
    timeext_elapsed(&used, nullptr, &start);
    timeext_tostr(&used, text);
    KRV_echotask(t, KRV_STREAM_MSG, "Read %d number of %s in %s seconds.\n", (int)total,
                 "A nonzeros", text);
  };
  for (int32_t j = 0; j < n && !err; ++j) {
    int32_t nz;
    getint(f, &nz, &err);
    // Has to come before the two reads, since rows and vals hold m entries.
    expect(nz, 0, m, &err);
    getarr(f, rows, nz, &err);
    getarr(f, vals, nz, &err);
    const int zero = 0, count = nz;
    // Passes a single column: j is its index, and its entries run from zero up to count in the two
    // buffers.
    if (!err) err = KRV_putajlist(env, t, 0, 1, &j, &zero, &count, rows, vals);
    total += nz;
    // At most one line per column: a jump from 900000 to 2500000 prints once and moves step to
    // 2000000, so the next column prints again.
    if (total >= step) {
      progress();
      step += PROGRESS_STEP;
    }
  }
  if (!err) progress();
  memman_freep(mm, &rows);
  memman_freep(mm, &vals);

  int32_t *qi = nullptr, *qj = nullptr;
  double *qv = nullptr;
  int32_t qcap = 0;
  /* the quadratic buffers hold at least need triplets */
  auto qroom = [&](int32_t need) {
    // Grows only, and drops the old content. Needs of 5, 3 and 8 triplets allocate, reuse and
    // allocate again.
    if (err || need <= qcap) return;
    memman_freep(mm, &qi);
    memman_freep(mm, &qj);
    memman_freep(mm, &qv);
    // Cleared before allocating, so that a failure cannot leave a capacity with no buffers behind
    // it.
    qcap = 0;
    if (!memman_alloc0(mm, &qi, need) || !memman_alloc0(mm, &qj, need) ||
        !memman_alloc0(mm, &qv, need)) {
      err = KRV_RES_ERR_SPACE;
      return;
    }
    qcap = need;
  };
  int32_t q = 0;
  getint(f, &q, &err);
  // The limit is the task's capacity for quadratic terms, set earlier from the file's own sizes.
  expect(q, 0, t->maxnumqnz, &err);
  if (q > 0) {
    qroom(q);
    getarr(f, qi, q, &err);
    getarr(f, qj, q, &err);
    getarr(f, qv, q, &err);
    if (!err) err = KRV_putqobj(env, t, q, qi, qj, qv);
  }
  int32_t qrows = 0;
  getint(f, &qrows, &err);
  expect(qrows, 0, m, &err);
  for (int32_t k = 0; k < qrows && !err; ++k) {
    int32_t i, nk;
    getint(f, &i, &err);
    getint(f, &nk, &err);
    expect(nk, 0, t->maxnumqnz, &err);
    // An empty row has no triplets after its count, so the next record follows directly.
    if (nk == 0 || err) continue;
    qroom(nk);
    getarr(f, qi, nk, &err);
    getarr(f, qj, nk, &err);
    getarr(f, qv, nk, &err);
    if (!err) err = KRV_putqconk(env, t, i, nk, qi, qj, qv);
  }
  memman_freep(mm, &qi);
  memman_freep(mm, &qj);
  memman_freep(mm, &qv);

  if (K != 0 && !err) {
    int32_t *mem = nullptr;
    // One buffer serves all cones, as none may list more than n members. K is not 0 here and is at
    // most n, so n is at least 1.
    if (!memman_alloc0(mm, &mem, n)) err = KRV_RES_ERR_SPACE;
    for (int32_t k = 0; k < K && !err; ++k) {
      int32_t s, type;
      double par;
      getint(f, &s, &err);
      expect(s, 0, n, &err);
      getint(f, &type, &err);
      getarr(f, &par, 1, &err);
      getarr(f, mem, s, &err);
      if (!err) err = KRV_appendcone(env, t, type, par, s, mem);
    }
    memman_freep(mm, &mem);
  }

  // Makes the name space as large as the writer had it before the names are put in one by one.
  if (!err) err = KRV_chgnamespc(t, 1, namebytes);
  KRV_freadstr(f, &strcap, &str, &err);
  if (!err) err = KRV_putobjname(env, t, str);
  const int kinds[3] = {KRV_PI_CON, KRV_PI_VAR, KRV_PI_CONE};
  const int32_t counts[3] = {m, n, K};
  for (int c = 0; c < 3; ++c)
    for (int32_t i = 0; i < counts[c] && !err; ++i) {
      KRV_freadstr(f, &strcap, &str, &err);
      if (!err) err = KRV_putname(env, t, kinds[c], i, str);
    }

  /* a setter reports an unknown name or a bad value itself; reading goes on */
  for (int kind = 0; kind < 3 && !err; ++kind) {
    int32_t count;
    getint(f, &count, &err);
    // Only negative counts are refused. Nothing is allocated by this number, so one that is too
    // large simply runs into a failed read.
    expect(count, 0, INT32_MAX, &err);
    for (int32_t k = 0; k < count && !err; ++k) {
      KRV_freadstr(f, &strcap, &str, &err);
      if (kind == 0) {
        int32_t v;
        getint(f, &v, &err);
        if (!err && str[0]) KRV_putnaintparam(env, t, str, v);
      } else if (kind == 1) {
        double v = 0.0;
        getarr(f, &v, 1, &err);
        if (!err && str[0]) KRV_putnadouparam(env, t, str, v);
      } else {
        KRV_freadstr(f, &valcap, &val, &err);
        if (!err && str[0]) KRV_putnastrparam(env, t, str, val);
      }
    }
  }

  int32_t flags[KRV_SOL_MAX] = {};
  getarr(f, flags, KRV_SOL_MAX, &err);
  // Any flag other than 0 or 1 is taken as damage, not as true.
  for (int w = 0; w < KRV_SOL_MAX; ++w) expect(flags[w], 0, 1, &err);
  for (int w = 0; w < KRV_SOL_MAX && !err; ++w)
    if (flags[w]) readsolution(t, w, f, &err);

  memman_freep(mm, &str);
  memman_freep(mm, &val);
  if (err) {
    // A failed read leaves an emptied, unnamed task and not a partly filled one.
    KRV_resizetask(env, t, 0, 0, 0, 0, 0);
    KRV_puttaskname(env, t, nullptr);
  }
  const double secs = timeext_secsince(&start);
  KRV_echotask(task, KRV_STREAM_MSG, "done reading. Time: %.2f\n\n", secs);
  // The items that KRV_readsummary prints are refreshed only by a successful read.
  if (!err) {
    int probtype = KRV_PROBTYPE_LO;
    KRV_getprobtype(env, t, &probtype);
    t->iinf[KRV_IINF_RD_PROTYPE] = probtype;
    t->iinf[KRV_IINF_RD_NUMCON] = t->numcon;
    t->iinf[KRV_IINF_RD_NUMVAR] = t->numvar;
    t->iinf[KRV_IINF_RD_NUMINTVAR] = t->numintvar;
    t->iinf[KRV_IINF_RD_NUMANZ] = t->maxnumanz - t->asurpnz;
    // Counts triplets of the objective and of all constraints: 3 in the objective and rows of 2
    // and 4 give 9.
    int64_t qnz = t->qoend - t->qobeg;
    if (t->qcbeg)
      for (int32_t i = 0; i < t->numcon; ++i) qnz += t->qcend[i] - t->qcbeg[i];
    t->iinf[KRV_IINF_RD_NUMQNZ] = (int32_t)qnz;
    t->dinf[KRV_DINF_RD_CPUTIME] = secs;
  }
  KRV_fclose(&f);
  memman_log(mm, "KRV_readttask: end\n");
  return err;
}
