/* Bodies of the fuzz targets: one input through one reader, and the checks
 * of what the reader left behind. */
#include "fuzz_inputs.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korva/korva_int.h"
#include "korva/readmps.h"
#include "support/task_storage.h"
#include "writeback.h"

namespace fuzzinput {

namespace {

/* ---- the capped host allocator: each block carries its size ahead ---- */

constexpr size_t HEAD = 16;
// Sum of the sizes asked for by the blocks now held, without their heads. It stays between 0 and
// FUZZ_MEMCAP, and with_task compares it before and after a task to find blocks not given back.
size_t live_bytes = 0;

// Returns memory just past a head that stores the size, so that cap_free can lower live_bytes
// without being told it. HEAD is wider than the size_t it holds, which keeps the returned address
// aligned to 16 whenever malloc's is.
void *cap_alloc(size_t bytes) {
  // Written as a subtraction so that a huge request cannot wrap the sum: with 60 MB held under the
  // 64 MB cap, 5 MB is refused and 4 MB passes. It relies on live_bytes never exceeding the cap,
  // and it also keeps bytes + HEAD below from overflowing.
  if (bytes > FUZZ_MEMCAP - live_bytes) return nullptr;
  char *p = static_cast<char *>(std::malloc(bytes + HEAD));
  if (!p) return nullptr;
  memcpy(p, &bytes, sizeof bytes);
  live_bytes += bytes;
  return p + HEAD;
}

// Accepts only blocks from cap_alloc or null, since it steps back HEAD bytes to read the size
// stored there.
void cap_free(void *block) {
  if (!block) return;
  char *p = static_cast<char *>(block) - HEAD;
  size_t bytes;
  memcpy(&bytes, p, sizeof bytes);
  live_bytes -= bytes;
  std::free(p);
}

/* ---- the environment and the scratch folder of the process ---- */

struct Session {
  KRVenv_t env = nullptr;
  std::string dir;
  std::string errors; /* error and warning lines of the current input, the first 16 KB */
};

// Names of the files the targets write in the scratch folder, ended by a null for the loop in
// cleanup. A target that writes a new name must add it here, or rmdir finds the folder not empty
// and leaves it behind.
const char *const SCRATCH[] = {"in.mps", "in.lp", "in.kbt", "in.par",
                               "wb.mps", "wb.lp", "wb.kbt", nullptr};

int errsink(void *handle, const char *line) {
  std::string *s = static_cast<std::string *>(handle);
  // The size is tested before the append, so the line that crosses the limit is still kept whole
  // and later ones are dropped. This bounds the text when a damaged file gives an error for each
  // of its lines.
  if (s->size() < 16384) s->append(line);
  return 0;
}

int quietsink(void *, const char *) { return 0; }

Session &session();

// Runs at process exit. Files that were not written or are already gone just make remove fail,
// which is ignored.
void cleanup() {
  Session &s = session();
  for (const char *const *f = SCRATCH; *f; ++f) std::remove((s.dir + "/" + *f).c_str());
  rmdir(s.dir.c_str());
}

// Builds the session on the first call and hands out the same one afterwards. It is never deleted,
// so the reference stays valid in cleanup and for the error sink, which holds a pointer to its
// errors string.
Session &session() {
  static Session *s = nullptr;
  if (s) return *s;
  s = new Session;
  if (KRV_makeenv(&s->env, nullptr, nullptr, nullptr, nullptr, nullptr, cap_alloc, cap_free)) {
    fprintf(stderr, "fuzz: no environment\n");
    std::abort();
  }
  KRV_linkfunctostream(s->env, KRV_STREAM_LOG, nullptr, quietsink);
  KRV_linkfunctostream(s->env, KRV_STREAM_MSG, nullptr, quietsink);
  KRV_linkfunctostream(s->env, KRV_STREAM_ERR, &s->errors, errsink);
  KRV_linkfunctostream(s->env, KRV_STREAM_WRN, &s->errors, errsink);
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/korva_fuzz_XXXXXX";
  // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable copy ended by
  // a zero byte.
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    fprintf(stderr, "fuzz: no scratch folder under %s\n", templ.c_str());
    std::abort();
  }
  s->dir = name.data();
  // Registered only once dir is set, because cleanup builds its paths from it.
  atexit(cleanup);
  return *s;
}

std::string scratch(const char *file) { return session().dir + "/" + file; }

bool put_file(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  // fclose comes first in the condition so that the file is closed even after a short write; its
  // result counts because buffered bytes may fail only at the close.
  return fclose(f) == 0 && ok;
}

/* data as a gzip stream at level 1 (the readers' own streams are gzip). */
bool put_gzip(const std::string &path, const uint8_t *data, size_t size) {
  gzFile f = gzopen(path.c_str(), "wb1");
  if (!f) return false;
  // gzwrite answers 0 for an error, so an empty input skips the call and leaves a valid empty gzip
  // stream. The casts cannot cut the size, as the caller refuses inputs above FUZZ_MAXINPUT.
  bool ok = size == 0 || gzwrite(f, data, (unsigned)size) == (int)size;
  return gzclose(f) == Z_OK && ok;
}

/* ---- what a read leaves ---- */

std::string keys_fault(const krvtask *t) {
  for (int i = 0; i < t->numcon; ++i)
    if (t->bkc[i] < KRV_BK_LO || t->bkc[i] > KRV_BK_RA) return "bad key of row " + std::to_string(i);
  for (int j = 0; j < t->numvar; ++j)
    if (t->bkx[j] < KRV_BK_LO || t->bkx[j] > KRV_BK_RA)
      return "bad key of variable " + std::to_string(j);
  return "";
}

// The storage is checked first, and the bound keys are read only if it holds.
std::string valid_fault(const krvtask *t) {
  std::string d = storage_fault(t);
  return d.empty() ? keys_fault(t) : d;
}

/* The task holds no problem: no items, names or quadratic terms. */
std::string empty_fault(const krvtask *t) {
  if (t->numcon || t->numvar || t->numcone)
    return "not empty after a failed read: " + std::to_string(t->numcon) + " rows, " +
           std::to_string(t->numvar) + " variables, " + std::to_string(t->numcone) + " cones";
  // Equal begin and end positions mean that the quadratic objective list has no entries.
  if (t->qoend != t->qobeg) return "objective terms left after a failed read";
  if (t->taskname && t->taskname[0]) return "task name left after a failed read";
  // objname is an offset into namebuf, so the name is empty when the byte there is zero or no
  // buffer exists.
  if (t->namebuf && t->namebuf[t->objname]) return "objective name left after a failed read";
  return storage_fault(t);
}

/* Every parameter within the bounds of its definition. */
std::string params_fault(const krvtask *t) {
  const krvenv *e = t->env;
  for (int k = 0; k < KRV_IPAR_MAX; ++k) {
    // Slots without a name define no parameter and have no bounds to hold to.
    if (!e->iparnam[k][0]) continue;
    const int kind = e->iparkind[k], v = t->iparval[k];
    const bool low = kind == KRV_PARKIND_LOW || kind == KRV_PARKIND_BOTH;
    const bool upr = kind == KRV_PARKIND_UPR || kind == KRV_PARKIND_BOTH;
    if ((low && v < e->iparlow[k]) || (upr && v > e->iparupr[k]))
      return std::string(e->iparnam[k]) + " out of its bounds: " + std::to_string(v);
  }
  for (int k = 0; k < KRV_DPAR_MAX; ++k) {
    if (!e->dparnam[k][0]) continue;
    const int kind = (int)e->dparkind[k];
    const double v = t->dparval[k];
    const bool low = kind == KRV_PARKIND_LOW || kind == KRV_PARKIND_BOTH;
    const bool upr = kind == KRV_PARKIND_UPR || kind == KRV_PARKIND_BOTH;
    // The negated comparisons also catch NaN: v < low is false for a NaN and would let it pass,
    // while !(v >= low) is true. The integer loop above has no such case.
    if ((low && !(v >= e->dparlow[k])) || (upr && !(v <= e->dparupr[k])))
      return std::string(e->dparnam[k]) + " out of its bounds";
  }
  return "";
}

/* ---- one input ---- */

/* Runs body on a fresh task and checks that the task, once deleted, gave
 * back every block. */
template <typename Body> std::string with_task(Body body) {
  Session &s = session();
  s.errors.clear();
  // Taken after session() has built the environment, so that its own blocks are not counted
  // against the task.
  const size_t before = live_bytes;
  KRVtask_t task = nullptr;
  if (KRV_maketask(s.env, nullptr, 0, 0, &task)) return "no task";
  std::string d = body(s.env, task);
  KRV_deletetask(s.env, &task);
  // Looked at only when the body found nothing, so that the first fault is the one reported. The
  // count covers the whole environment, and a second task made by the body must be deleted there
  // too.
  if (d.empty() && live_bytes != before)
    d = std::to_string(live_bytes - before) + " bytes left behind";
  if (!d.empty() && !s.errors.empty()) d += "\n--- error stream ---\n" + s.errors;
  return d;
}

std::string code(const char *what, int r) { return std::string(what) + " " + std::to_string(r); }

/* A binary task file read into task: its checks, and on success the file
 * written again and read into a second task, which must hold every value
 * of the first. */
std::string kbt_read(KRVenv_t env, KRVtask_t task, const std::string &path) {
  const int r = KRV_readdata(env, task, path.c_str());
  if (r == KRV_RES_ERR_FILE_OPEN) return "the file did not open";
  if (r) return empty_fault(task);
  /* the parameters come after the data, which the drop tolerances of a new
   * task sifted */
  const krvenv *e = task->env;
  // The tolerances come from the definitions' defaults and not from the task, whose own values the
  // file may just have replaced.
  std::string d =
      storage_fault(task, e->dpardef[KRV_DPAR_DATA_TOL_AIJ], e->dpardef[KRV_DPAR_DATA_TOL_QIJ]);
  if (d.empty()) d = keys_fault(task);
  if (!d.empty()) return d;
  const std::string back = scratch("wb.kbt");
  int w = KRV_writetask(task, back.c_str());
  // Running out of memory under the cap is an allowed outcome, not a fault of the writer.
  if (w == KRV_RES_ERR_SPACE) return "";
  if (w) return code("the write-back failed with", w);
  KRVtask_t again = nullptr;
  w = KRV_maketask(env, nullptr, 0, 0, &again);
  if (!w) w = KRV_readtask(again, back.c_str());
  if (w == KRV_RES_ERR_SPACE) {
    /* two copies of a large task may not fit under the cap: nothing to compare */
  } else if (w) {
    d = code("the read-back failed with", w);
  } else {
    // From here on each check runs only while d is empty, so the first difference found is the one
    // described.
    d = writeback::compare(task, again, KRV_DATA_FORMAT_KBT);
    /* the file holds maxnumanz as KRV_getmaxnumanz reports it, which
     * KRV_putmaxnumanz takes as room beyond the constraints' own */
    const int64_t anz = (int64_t)task->maxnumanz + task->numcon;
    const int64_t caps[2][5] = {
        {task->maxnumcon, task->maxnumvar, task->maxnumcone, anz, task->maxnumqnz},
        {again->maxnumcon, again->maxnumvar, again->maxnumcone, again->maxnumanz,
         again->maxnumqnz}};
    for (int k = 0; d.empty() && k < 5; ++k)
      if (caps[0][k] != caps[1][k])
        d = "capacity " + std::to_string(k) + ": " + std::to_string(caps[0][k]) + " vs " +
            std::to_string(caps[1][k]);
    // Compared by bytes and not with ==, so that equal NaNs match and 0.0 differs from -0.0.
    for (int i = 0; d.empty() && i < task->numcon; ++i)
      if (memcmp(&task->cc[i], &again->cc[i], sizeof(double)) != 0) d = "cc";
    if (d.empty() && memcmp(task->iparval, again->iparval, sizeof task->iparval) != 0)
      d = "integer parameters";
    if (d.empty() && memcmp(task->dparval, again->dparval, sizeof task->dparval) != 0)
      d = "double parameters";
    // A string parameter that is null and one that is empty count as the same value.
    for (int k = 0; d.empty() && k < KRV_SPAR_MAX; ++k)
      if (strcmp(task->sparval[k] ? task->sparval[k] : "",
                 again->sparval[k] ? again->sparval[k] : "") != 0)
        d = "string parameter " + std::to_string(k);
    for (int w2 = 0; d.empty() && w2 < KRV_NUMSOL; ++w2)
      if (task->soldef[w2] != again->soldef[w2] || task->prosta[w2] != again->prosta[w2] ||
          task->solsta[w2] != again->solsta[w2])
        d = "solution " + std::to_string(w2);
    if (!d.empty()) d = "binary task file written back: " + d;
  }
  // Must come before the return, as with_task would otherwise count the second task's blocks as
  // left behind.
  KRV_deletetask(env, &again);
  std::remove(back.c_str());
  return d;
}

// Indexed by the layout mode in mps, so the order must follow the values from RM_STRICT to
// RM_FREE.
const char *const LAYOUT[] = {"strict", "relaxed", "free"};

}  // namespace

std::string mps(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAXINPUT) return "";
  const std::string path = scratch("in.mps");
  if (!put_file(path, data, size)) return "cannot write " + path;
  for (int mode = RM_STRICT; mode <= RM_FREE; ++mode) {
    // Each layout gets its own task, so nothing a former read left can affect the next. The loop
    // ends at the first layout with a fault.
    std::string d = with_task([&](KRVenv_t env, KRVtask_t task) -> std::string {
      int r = KRV_putintparam(env, task, KRV_IPAR_READ_MPS_FORMAT, mode);
      if (r) return code("layout parameter refused:", r);
      r = KRV_readdata(env, task, path.c_str());
      if (r == KRV_RES_ERR_FILE_OPEN) return "the file did not open";
      if (r) return empty_fault(task);
      std::string f = valid_fault(task);
      if (!f.empty()) return f;
      bool applied;
      /* the writer's numbers have free width: strict reads back relaxed */
      return writeback::check(task, KRV_DATA_FORMAT_MPS, mode == RM_FREE ? 2 : 1,
                              scratch("wb.mps"), &applied);
    });
    if (!d.empty()) return std::string(LAYOUT[mode]) + " layout: " + d;
  }
  return "";
}

std::string lp(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAXINPUT) return "";
  const std::string path = scratch("in.lp");
  if (!put_file(path, data, size)) return "cannot write " + path;
  return with_task([&](KRVenv_t env, KRVtask_t task) -> std::string {
    /* small first capacities: every file of some size goes through their
     * growth, and the read stays quick */
    int r = 0;
    for (int p : {KRV_IPAR_READ_CON, KRV_IPAR_READ_VAR, KRV_IPAR_READ_ANZ, KRV_IPAR_READ_QNZ})
      if (!r) r = KRV_putintparam(env, task, p, 2);
    if (r) return code("capacity parameter refused:", r);
    r = KRV_readdata(env, task, path.c_str());
    if (r == KRV_RES_ERR_FILE_OPEN) return "the file did not open";
    if (r) {
      // A failed read must end with an error code; a nonzero code below the first error code is a
      // warning and is reported as a fault.
      if (r < KRV_FIRST_ERR_CODE) return code("failed with the warning", r);
      /* the reader keeps what it stored before the failure */
      return valid_fault(task);
    }
    std::string f = valid_fault(task);
    if (!f.empty()) return f;
    bool applied;
    return writeback::check(task, KRV_DATA_FORMAT_LP, 1, scratch("wb.lp"), &applied);
  });
}

std::string kbt(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAXINPUT) return "";
  const std::string path = scratch("in.kbt");
  // Compressing here gives the reader an intact gzip layer, so changes to the input reach the
  // record reader and are not stopped by the gzip checksum.
  if (!put_gzip(path, data, size)) return "cannot write " + path;
  return with_task([&](KRVenv_t env, KRVtask_t task) { return kbt_read(env, task, path); });
}

std::string gzip(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAXINPUT) return "";
  const std::string path = scratch("in.kbt");
  // Differs from kbt only in storing the bytes as they are, so damage to the gzip layer itself is
  // met.
  if (!put_file(path, data, size)) return "cannot write " + path;
  return with_task([&](KRVenv_t env, KRVtask_t task) { return kbt_read(env, task, path); });
}

std::string param(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAXINPUT) return "";
  const std::string path = scratch("in.par");
  if (!put_file(path, data, size)) return "cannot write " + path;
  return with_task([&](KRVenv_t env, KRVtask_t task) -> std::string {
    int r = KRV_putstrparam(env, task, KRV_SPAR_PARAM_READ_FILE_NAME, path.c_str());
    if (r) return code("file name refused:", r);
    r = KRV_readparamfile(env, task);
    // Other results are not judged, since the checks below must hold whether the file was accepted
    // or refused.
    if (r == KRV_RES_WRN_OPEN_PARAM_FILE) return "the file did not open";
    std::string d = params_fault(task);
    // The task was made without items, so any row, variable or cone must have come from the read.
    if (d.empty() && (task->numcon || task->numvar || task->numcone)) d = "problem data changed";
    return d;
  });
}

// The replay test asserts that the answer is not null, and handles its "solution" target itself
// because that name is unknown here.
Target target(const std::string &name) {
  if (name == "mps") return mps;
  if (name == "lp") return lp;
  if (name == "kbt") return kbt;
  if (name == "gzip") return gzip;
  if (name == "param") return param;
  return nullptr;
}

}  // namespace fuzzinput
