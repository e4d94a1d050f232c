/* Binary task file: round trips of a task with every kind of data, the
 * records of the uncompressed stream, damaged files and the task they
 * leave. */
#include <zlib.h>

#include <cstring>

#include "data_check.h"
#include "mps_support.h"
#include "task_fixture.h"

namespace {

using namespace mpstest;
using Bytes = std::vector<unsigned char>;

// A short local name for the library's infinity constant. It fills the open side of each one-sided
// or free bound in the test data.
constexpr double INF = KRV_INFINITY;

// Returns the decoded content of a gzip file. A file that cannot be opened gives an empty vector,
// and a read error ends the loop with what was decoded so far, so callers notice trouble through a
// size check or through parse. zlib hands a file without a gzip header through unchanged.
Bytes gunzip(const std::string &path) {
  Bytes out;
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return out;
  unsigned char buf[4096];
  int got;
  while ((got = gzread(g, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + got);
  gzclose(g);
  return out;
}

// Writes b as it is, or as a gzip file at level 9. The ASSERT macros return from this function
// alone, so the calling test records the failure but carries on.
void write_bytes(const std::string &path, const Bytes &b, bool compress) {
  if (!compress) {
    write_text(path, std::string(b.begin(), b.end()));
    return;
  }
  gzFile g = gzopen(path.c_str(), "wb9");
  ASSERT_NE(g, nullptr);
  // An empty vector may have a null data pointer, so gzwrite is left out and the result is a gzip
  // file with no content.
  if (!b.empty()) {
    ASSERT_EQ(gzwrite(g, b.data(), (unsigned)b.size()), (int)b.size());
  }
  // Closing flushes what zlib still buffers, so a failed write may show up only in this result.
  ASSERT_EQ(gzclose(g), Z_OK);
}

/* The records of an uncompressed stream, each as its bytes; record 3's
 * capacities (its first six integers) apart. */
struct Records {
  std::vector<Bytes> rec; /* records 1 .. 14 at rec[0 .. 13] */
  Bytes capacities;
  // Set at the very end of parse. While it is false, rec may hold fewer than 14 entries, so tests
  // check it before they index.
  bool ok = false;
};

// Reads little-endian values from a byte vector, which must outlive the cursor because only a
// reference is kept. A read that would pass the end sets bad, leaves pos where it was and gives
// zero or an empty string. Nothing here clears bad, so a caller can make several reads and test it
// once. pos never gets past the end of the vector.
class Cursor {
 public:
  explicit Cursor(const Bytes &b) : b_(b) {}
  size_t pos = 0;
  bool bad = false;
  int32_t i32() {
    uint32_t u = 0;
    if (pos + 4 > b_.size()) {
      bad = true;
      return 0;
    }
    // Putting the value together by shifts makes the result independent of the host's byte order:
    // the bytes 12, 0, 0, 0 give 12.
    for (int k = 0; k < 4; ++k) u |= (uint32_t)b_[pos + k] << (8 * k);
    pos += 4;
    return (int32_t)u;
  }
  double f64() {
    uint64_t u = 0;
    if (pos + 8 > b_.size()) {
      bad = true;
      return 0;
    }
    for (int k = 0; k < 8; ++k) u |= (uint64_t)b_[pos + k] << (8 * k);
    pos += 8;
    double d;
    // Copies the bit pattern, so the double comes back exactly, without a numeric conversion or an
    // aliasing problem.
    memcpy(&d, &u, 8);
    return d;
  }
  // A string is a 32-bit length followed by that many bytes, with no terminator.
  std::string str() {
    const int32_t n = i32();
    // The sign test has to come before the sum: a negative n converted to the unsigned type of pos
    // would wrap around.
    if (bad || n < 0 || pos + n > b_.size()) {
      bad = true;
      return "";
    }
    std::string s(b_.begin() + pos, b_.begin() + pos + n);
    pos += n;
    return s;
  }
  // Takes a 64-bit count, so callers widen before they multiply and a large count read from the
  // stream cannot overflow on the way here.
  void skip(int64_t bytes) {
    if (bytes < 0 || pos + bytes > b_.size()) {
      bad = true;
      return;
    }
    pos += bytes;
  }

 private:
  const Bytes &b_;
};

// Walks the stream in file order and cuts it into 14 records. The sizes in record 3 and the counts
// inside later records tell how far each one reaches, so no step can be moved. The loops stop as
// soon as the cursor turns bad.
Records parse(const Bytes &b) {
  Records r;
  Cursor c(b);
  size_t start = 0;
  // Stores the bytes between the previous cut and the cursor as the next record. Two cuts with no
  // read between them give an empty record.
  auto cut = [&]() {
    r.rec.push_back(Bytes(b.begin() + start, b.begin() + c.pos));
    start = c.pos;
  };
  c.str();
  cut();
  c.str();
  cut();
  int32_t sz[10];
  for (int k = 0; k < 10; ++k) sz[k] = c.i32();
  // Leaves before the capacities are copied: with fewer than 40 bytes for the ten integers, start
  // + 24 could lie past the end of b.
  if (c.bad) return r;
  r.capacities = Bytes(b.begin() + start, b.begin() + start + 24);
  // Moves the start past the capacities, so record 3 keeps just its last four integers, 16 bytes.
  start += 24;
  cut();
  const int64_t n = sz[6], m = sz[7], K = sz[8];
  // One double for each constraint and variable and one more: 72 bytes for m = 3 and n = 5.
  c.skip(8 * (m + n + 1));
  cut();
  // Each constraint and each variable takes 20 bytes, the size of a 4-byte key and two doubles.
  c.skip(20 * m + 20 * n);
  cut();
  const int32_t T = c.i32();
  c.skip(8 * (int64_t)T);
  cut();
  // Each column is its entry count followed by 12 bytes an entry, the size of an index and a
  // double. A negative count makes skip set bad, which ends the loop.
  for (int64_t j = 0; j < n && !c.bad; ++j) c.skip(12 * (int64_t)c.i32());
  cut();
  const int32_t q = c.i32();
  // A count of zero or less is followed by no terms; otherwise each takes 16 bytes, the size of
  // two indices and a double.
  if (q > 0) c.skip(16 * (int64_t)q);
  cut();
  const int32_t rq = c.i32();
  for (int32_t k = 0; k < rq && !c.bad; ++k) {
    c.i32();
    // The argument is evaluated first, so the count is already consumed when skip moves over the
    // terms.
    c.skip(16 * (int64_t)c.i32());
  }
  cut();
  // For each cone: member count, an integer, a double, then the members. The count comes first but
  // is used last, so it is held in s.
  for (int64_t k = 0; k < K && !c.bad; ++k) {
    const int32_t s = c.i32();
    c.i32();
    c.f64();
    c.skip(4 * (int64_t)s);
  }
  cut();
  // One string more than there are constraints, variables and cones together; full_task gives 1 +
  // 3 + 5 + 1 = 10. Empty names still take their 4-byte length.
  for (int64_t k = 0; k < 1 + m + n + K && !c.bad; ++k) c.str();
  cut();
  // Three lists of named parameters, each led by its count; the kind decides whether an integer, a
  // double or a string follows the name.
  for (int kind = 0; kind < 3 && !c.bad; ++kind) {
    const int32_t count = c.i32();
    for (int32_t k = 0; k < count && !c.bad; ++k) {
      c.str();
      if (kind == 0) c.i32();
      if (kind == 1) c.f64();
      if (kind == 2) c.str();
    }
  }
  cut();
  int32_t flags[3];
  for (int w = 0; w < 3; ++w) flags[w] = c.i32();
  cut();
  // The length of each solution present depends on w. With m = 3, n = 5 and K = 1, the first takes
  // 8 + 32 + 4 + 64 bytes and then 152 + 40, 300 in all. The second has no cone keys and no last n
  // doubles but starts with an extra integer, 260 bytes. The third stops after the primal values,
  // 104 bytes.
  for (int w = 0; w < 3 && !c.bad; ++w) {
    if (!flags[w]) continue;
    if (w == 1) c.i32();
    c.skip(8 + 4 * (m + n) + (w == 0 ? 4 * K : 0) + 8 * (m + n));
    if (w != 2) c.skip(8 * (3 * m + 2 * n) + (w == 0 ? 8 * n : 0));
  }
  cut();
  // The cursor has to end exactly at the last byte, so surplus bytes count as a failure just as
  // missing ones do.
  r.ok = !c.bad && c.pos == b.size();
  return r;
}

// Adds temporary files and a list of extra tasks to the task fixture. A test gets further tasks
// from newtask and ends with deleteothers; nothing in this class calls that by itself.
class Kbt : public TaskTest, protected TempFiles {
 protected:
  // The list owns the returned task, so a test must not delete it itself.
  KRVtask_t newtask() {
    KRVtask_t t = nullptr;
    EXPECT_EQ(KRV_maketask(env, nullptr, 0, 0, &t), 0);
    others.push_back(t);
    return t;
  }
  void deleteothers() {
    for (KRVtask_t &t : others) KRV_deletetask(env, &t);
    others.clear();
  }
  std::vector<KRVtask_t> others;
};

/* A task with every kind of data: ranged rows, integer variables,
 * objective and constraint terms, a cone, names, changed parameters and a
 * defined interior solution; m != n. */
void full_task(KRVenv_t env, KRVtask_t t) {
  const int m = 3, n = 5;
  const int bkc[m] = {KRV_BK_RA, KRV_BK_UP, KRV_BK_FX};
  const double blc[m] = {-1, -INF, 2}, buc[m] = {4, 6, 2};
  const int bkx[n] = {KRV_BK_LO, KRV_BK_RA, KRV_BK_FR, KRV_BK_LO, KRV_BK_UP};
  const double blx[n] = {0, -2, -INF, 1, -INF}, bux[n] = {INF, 8, INF, INF, 3};
  const double c[n] = {1, -2, 0.5, 0, 3};
  // Column j holds the entries from aptrb[j] up to, but not including, aptre[j]. Column 0 has rows
  // 2 and 0, deliberately out of order in the input; the other four columns have one entry each,
  // which makes the 6 nonzeros checked after reading.
  const int aptrb[n] = {0, 2, 3, 4, 5}, aptre[n] = {2, 3, 4, 5, 6};
  const int asub[6] = {2, 0, 1, 0, 2, 1};
  const double aval[6] = {1.5, -1, 2, 4, 1.0 / 3.0, 7};
  ASSERT_EQ(KRV_inputdata(env, t, 6, 9, m, n, c, -4.5, aptrb, aptre, asub, aval, bkc, blc, buc,
                          bkx, blx, bux),
            0);
  ASSERT_EQ(KRV_putvartype(env, t, 1, KRV_VAR_TYPE_INT), 0);
  ASSERT_EQ(KRV_putvartype(env, t, 4, KRV_VAR_TYPE_INT), 0);
  /* an upper-triangle triplet, kept as stored */
  const int qi[3] = {0, 0, 2}, qj[3] = {1, 0, 1};
  const double qv[3] = {0.5, 2, -1};
  // The objective gets all three triplets, and constraint 2 gets the last two through the shifted
  // pointers. The read statistics therefore count 3 + 2 = 5 quadratic terms.
  ASSERT_EQ(KRV_putqobj(env, t, 3, qi, qj, qv), 0);
  ASSERT_EQ(KRV_putqconk(env, t, 2, 2, qi + 1, qj + 1, qv + 1), 0);
  const int cone[3] = {2, 3, 0};
  ASSERT_EQ(KRV_appendcone(env, t, KRV_CT_RQUAD, 0.25, 3, cone), 0);
  const char *cons[m] = {"r0", "r1", ""}, *vars[n] = {"a", "b", "c", "", "e"};
  for (int i = 0; i < m; ++i) ASSERT_EQ(KRV_putname(env, t, KRV_PI_CON, i, cons[i]), 0);
  for (int j = 0; j < n; ++j) ASSERT_EQ(KRV_putname(env, t, KRV_PI_VAR, j, vars[j]), 0);
  ASSERT_EQ(KRV_putname(env, t, KRV_PI_CONE, 0, "cone"), 0);
  ASSERT_EQ(KRV_putobjname(env, t, "objective"), 0);
  ASSERT_EQ(KRV_puttaskname(env, t, "full task"), 0);
  ASSERT_EQ(KRV_putintparam(env, t, KRV_IPAR_INTPNT_MAX_ITERATIONS, 77), 0);
  ASSERT_EQ(KRV_putdouparam(env, t, KRV_DPAR_INTPNT_TOL_PFEAS, 3e-9), 0);
  ASSERT_EQ(KRV_putstrparam(env, t, KRV_SPAR_STAT_FILE_NAME, "stats.txt"), 0);
  t->cc[1] = 0.75; /* the per-constraint reserve travels with the file */
  const int skc[m] = {KRV_SK_BAS, KRV_SK_UPR, KRV_SK_FIX};
  const int skx[n] = {KRV_SK_LOW, KRV_SK_BAS, KRV_SK_SUPBAS, KRV_SK_LOW, KRV_SK_UPR};
  const int skn[1] = {KRV_SK_SUPBAS};
  const double xc[m] = {0.5, 6, 2}, xx[n] = {0, 1.25, -3, 1, 3}, y[m] = {1, -2, 0.5};
  const double slc[m] = {0.1, 0, 0.2}, suc[m] = {0, 0.3, 0}, slx[n] = {1, 0, 0, 2, 0};
  const double sux[n] = {0, 0, 0, 0, 4}, snx[n] = {0.5, 0, -0.5, 0, 1};
  ASSERT_EQ(KRV_putsolution(env, t, KRV_SOL_ITR, skc, skx, skn, xc, xx, y, slc, suc, slx, sux,
                            snx),
            0);
  // KRV_putsolution is given no statuses above, so they are set in the task directly.
  t->prosta[KRV_SOL_ITR] = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
  t->solsta[KRV_SOL_ITR] = KRV_SOL_STA_OPTIMAL;
}

/* Solution w of both tasks holds the same statuses, keys and values. */
void expect_same_solution(KRVenv_t env, KRVtask_t a, KRVtask_t b, int w) {
  int da = 0, db = 0;
  KRV_solutiondef(env, a, w, &da);
  KRV_solutiondef(env, b, w, &db);
  ASSERT_EQ(da, db) << "solution " << w;
  if (!da) return;
  const int m = a->numcon, n = a->numvar, K = a->numcone;
  struct Sol {
    int prosta, solsta;
    std::vector<int> skc, skx, skn;
    std::vector<double> v[8];
  } s[2];
  KRVtask_t ts[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    s[k].skc.resize(m);
    s[k].skx.resize(n);
    s[k].skn.resize(K);
    // The items run xc, xx, y, slc, suc, slx, sux, snx: numbers 0, 2, 3 and 4 have one value per
    // constraint, the others one per variable. resize fills them with zeros, so an item the
    // library leaves alone compares equal.
    for (int part = 0; part < 8; ++part)
      s[k].v[part].resize(part == 0 || (part >= 2 && part <= 4) ? m : n);
    ASSERT_EQ(KRV_getsolution(env, ts[k], w, &s[k].prosta, &s[k].solsta, s[k].skc.data(),
                              s[k].skx.data(), s[k].skn.data(), s[k].v[0].data(),
                              s[k].v[1].data(), s[k].v[2].data(), s[k].v[3].data(),
                              s[k].v[4].data(), s[k].v[5].data(), s[k].v[6].data(),
                              s[k].v[7].data()),
              0);
  }
  EXPECT_EQ(s[0].prosta, s[1].prosta);
  EXPECT_EQ(s[0].solsta, s[1].solsta);
  EXPECT_EQ(s[0].skc, s[1].skc);
  EXPECT_EQ(s[0].skx, s[1].skx);
  // Cone keys are compared for the interior solution alone, the one that carries them in the
  // stream.
  if (w == KRV_SOL_ITR) {
    EXPECT_EQ(s[0].skn, s[1].skn);
  }
  for (int part = 0; part < 8; ++part) EXPECT_EQ(s[0].v[part], s[1].v[part]) << "item " << part;
}

TEST_F(Kbt, TaskWithEveryKindOfDataRoundTrips) {
  full_task(env, task);
  const std::string written = path("model.kbt");
  msg.lines.clear();
  /* the extension is replaced */
  const std::string given = written.substr(0, written.size() - 4) + ".mps";
  ASSERT_EQ(KRV_writetask(task, given.c_str()), 0);
  ASSERT_TRUE(file_exists(written));
  ASSERT_GE(msg.lines.size(), 2u);
  EXPECT_EQ(msg.lines[0], "Writing KBT file - " + written + "\n");
  EXPECT_EQ(msg.lines[1].rfind("done writing. Time: ", 0), 0u);
  KRVtask_t back = newtask();
  msg.lines.clear();
  ASSERT_EQ(KRV_readtask(back, written.c_str()), 0) << lasterr();
  EXPECT_EQ(msg.lines.front(), "Reading KBT file - " + written + "\n");
  bool done = false;
  for (const std::string &l : msg.lines) done = done || l.rfind("done reading. Time: ", 0) == 0;
  EXPECT_TRUE(done) << msg.all();
  EXPECT_EQ(problem_diff(snapshot(env, task), snapshot(env, back), true), "");
  EXPECT_EQ(snapshot(env, back).taskname, "full task");
  EXPECT_EQ(storage_fault(back), "");
  EXPECT_EQ(back->cc[1], 0.75);
  EXPECT_EQ(back->maxnumcon, task->maxnumcon);
  EXPECT_EQ(back->maxnumvar, task->maxnumvar);
  int ival = 0;
  double dval = 0;
  char sval[64];
  KRV_getintparam(env, back, KRV_IPAR_INTPNT_MAX_ITERATIONS, &ival);
  KRV_getdouparam(env, back, KRV_DPAR_INTPNT_TOL_PFEAS, &dval);
  KRV_getstrparam(env, back, KRV_SPAR_STAT_FILE_NAME, sizeof sval, nullptr, sval);
  EXPECT_EQ(ival, 77);
  EXPECT_EQ(dval, 3e-9);
  EXPECT_STREQ(sval, "stats.txt");
  // Compares the whole parameter arrays, so a parameter that full_task never touched must survive
  // as well.
  EXPECT_EQ(0, memcmp(task->iparval, back->iparval, sizeof task->iparval));
  EXPECT_EQ(0, memcmp(task->dparval, back->dparval, sizeof task->dparval));
  for (int w = 0; w < KRV_SOL_MAX; ++w) expect_same_solution(env, task, back, w);
  int def = 0;
  KRV_solutiondef(env, back, KRV_SOL_ITR, &def);
  // Needed beside the loop above, which would also pass if neither task had a solution.
  EXPECT_EQ(def, 1);
  /* the read statistics */
  int v;
  KRV_getintinf(env, back, KRV_IINF_RD_NUMCON, &v);
  EXPECT_EQ(v, 3);
  KRV_getintinf(env, back, KRV_IINF_RD_NUMVAR, &v);
  EXPECT_EQ(v, 5);
  KRV_getintinf(env, back, KRV_IINF_RD_NUMINTVAR, &v);
  EXPECT_EQ(v, 2);
  KRV_getintinf(env, back, KRV_IINF_RD_NUMQNZ, &v);
  EXPECT_EQ(v, 5);
  KRV_getintinf(env, back, KRV_IINF_RD_NUMANZ, &v);
  EXPECT_EQ(v, 6);
  deleteothers();
}

TEST_F(Kbt, StreamRecords) {
  full_task(env, task);
  const std::string first = path("first.kbt"), second = path("second.kbt");
  ASSERT_EQ(KRV_writetask(task, first.c_str()), 0);
  const Bytes b1 = gunzip(first);
  /* the length 12 and the header */
  ASSERT_GE(b1.size(), 16u);
  const Bytes head(b1.begin(), b1.begin() + 16);
  const unsigned char expect[16] = {12, 0, 0, 0, 'K', 'B', 'T', ' ', '1', ' ', '1', ' ', '4', ' ', '8', '\n'};
  EXPECT_EQ(head, Bytes(expect, expect + 16));
  const Records r1 = parse(b1);
  ASSERT_TRUE(r1.ok);
  ASSERT_EQ(r1.rec.size(), 14u);
  /* quadratic terms as stored: the objective's first triplet is (0, 1) */
  Cursor q(r1.rec[7]);
  EXPECT_EQ(q.i32(), 3);
  EXPECT_EQ(q.i32(), 0);
  q.skip(8);
  // Had the writer moved the term into the lower triangle, the row above would be 1 and this
  // column 0.
  EXPECT_EQ(q.i32(), 1);
  /* 100 named integer, 44 double and 12 string parameters */
  Cursor p(r1.rec[11]);
  EXPECT_EQ(p.i32(), 100);
  EXPECT_EQ(p.str(), "KRV_IPAR_NUM_PROCESSORS");
  /* the interior solution only */
  Cursor f(r1.rec[12]);
  EXPECT_EQ(f.i32(), 1);
  EXPECT_EQ(f.i32(), 0);
  EXPECT_EQ(f.i32(), 0);
  /* write -> read -> write: the same records but for the capacities */
  KRVtask_t back = newtask();
  ASSERT_EQ(KRV_readtask(back, first.c_str()), 0);
  ASSERT_EQ(KRV_writetask(back, second.c_str()), 0);
  const Records r2 = parse(gunzip(second));
  ASSERT_TRUE(r2.ok);
  ASSERT_EQ(r2.rec.size(), 14u);
  // Record 3 can be compared too, because parse keeps its capacities apart.
  for (int k = 0; k < 14; ++k) EXPECT_EQ(r1.rec[k], r2.rec[k]) << "record " << k + 1;
  deleteothers();
}

TEST_F(Kbt, SolutionsOnlyWhenAsked) {
  full_task(env, task);
  /* a basic solution as well: every constraint basic, no cone keys */
  const int skc[3] = {KRV_SK_BAS, KRV_SK_BAS, KRV_SK_BAS};
  const int skx[5] = {KRV_SK_LOW, KRV_SK_LOW, KRV_SK_SUPBAS, KRV_SK_LOW, KRV_SK_UPR};
  ASSERT_EQ(KRV_putsolution(env, task, KRV_SOL_BAS, skc, skx, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // Set by hand to a value that the task read back must show further down.
  task->lustate = 1;
  const std::string with = path("with.kbt"), without = path("without.kbt");
  ASSERT_EQ(KRV_writetask(task, with.c_str()), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_TASK_INC_SOL, 0), 0);
  ASSERT_EQ(KRV_writetask(task, without.c_str()), 0);
  const Records r = parse(gunzip(with));
  ASSERT_TRUE(r.ok);
  Cursor f(r.rec[12]);
  EXPECT_EQ(f.i32(), 1);
  EXPECT_EQ(f.i32(), 1);
  EXPECT_EQ(f.i32(), 0);
  KRVtask_t back = newtask();
  ASSERT_EQ(KRV_readtask(back, with.c_str()), 0);
  for (int w = 0; w < KRV_SOL_MAX; ++w) expect_same_solution(env, task, back, w);
  EXPECT_EQ(back->lustate, 1);
  const Records none = parse(gunzip(without));
  ASSERT_TRUE(none.ok);
  // With all three flags zero nothing is read between the last two cuts, so the final record is
  // there but has no bytes.
  EXPECT_TRUE(none.rec[13].empty());
  KRVtask_t bare = newtask();
  ASSERT_EQ(KRV_readtask(bare, without.c_str()), 0);
  for (int w = 0; w < KRV_SOL_MAX; ++w) {
    // Starts at 1 so that a call which leaves it untouched fails the check.
    int def = 1;
    KRV_solutiondef(env, bare, w, &def);
    EXPECT_EQ(def, 0);
  }
  deleteothers();
}

TEST_F(Kbt, EmptyTask) {
  // Gives the task room without any constraint, so a capacity that travels with the file can be
  // told from a count.
  ASSERT_EQ(KRV_putmaxnumcon(env, task, 4), 0);
  const std::string file = path("empty.kbt");
  ASSERT_EQ(KRV_writetask(task, file.c_str()), 0);
  const Records r = parse(gunzip(file));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rec[3].size(), 8u); /* cfix alone */
  KRVtask_t back = newtask();
  ASSERT_EQ(KRV_readtask(back, file.c_str()), 0);
  EXPECT_EQ(back->numcon + back->numvar + back->numcone, 0);
  EXPECT_EQ(back->maxnumcon, 4);
  EXPECT_EQ(snapshot(env, back).taskname, "");
  deleteothers();
}

TEST_F(Kbt, CompressionLevels) {
  full_task(env, task);
  const std::string stored = path("stored.kbt"), packed = path("packed.kbt");
  ASSERT_EQ(KRV_writetask(task, stored.c_str()), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_DATA_COMPRESSED, 12), 0);
  ASSERT_EQ(KRV_writetask(task, packed.c_str()), 0);
  const Bytes plain = gunzip(stored);
  /* the same records but for the parameter that differs */
  const Records a = parse(plain), b = parse(gunzip(packed));
  ASSERT_TRUE(a.ok && b.ok);
  for (int k = 0; k < 14; ++k) {
    // Index 11 is the parameter record, which holds the changed compression setting itself.
    if (k != 11) {
      EXPECT_EQ(a.rec[k], b.rec[k]) << "record " << k + 1;
    }
  }
  /* stored blocks: the file is larger than its content */
  EXPECT_GT(read_text(stored).size(), plain.size());
  EXPECT_LT(read_text(packed).size(), plain.size());
  /* a gunzipped copy reads the same */
  const std::string copy = path("copy.kbt");
  write_bytes(copy, plain, false);
  KRVtask_t back = newtask();
  ASSERT_EQ(KRV_readtask(back, copy.c_str()), 0) << lasterr();
  EXPECT_EQ(problem_diff(snapshot(env, task), snapshot(env, back), true), "");
  deleteothers();
}

TEST_F(Kbt, MissingFileLeavesTheTask) {
  full_task(env, task);
  const Problem before = snapshot(env, task);
  msg.lines.clear();
  EXPECT_EQ(KRV_readtask(task, path("missing.kbt").c_str()), KRV_RES_ERR_FILE_OPEN);
  // The list was cleared just before the call, so a failed open must not even announce the
  // reading.
  EXPECT_TRUE(msg.lines.empty());
  EXPECT_EQ(problem_diff(before, snapshot(env, task), true), "");
  EXPECT_EQ(KRV_readtask(nullptr, "x"), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(KRV_writetask(nullptr, "x"), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(KRV_writetask(task, (path("no/such") + "/x").c_str()), KRV_RES_ERR_FILE_OPEN);
  EXPECT_EQ(KRV_writetask(task, nullptr), KRV_RES_ERR_FILE_OPEN);
  EXPECT_EQ(KRV_readtask(task, nullptr), KRV_RES_ERR_FILE_OPEN);
  EXPECT_EQ(problem_diff(before, snapshot(env, task), true), "");
}

/* Damaged streams: each gives 1053 and leaves the task empty. */
TEST_F(Kbt, DamagedFilesEmptyTheTask) {
  full_task(env, task);
  const std::string good = path("good.kbt");
  ASSERT_EQ(KRV_writetask(task, good.c_str()), 0);
  const Bytes b = gunzip(good);
  const Records r = parse(b);
  ASSERT_TRUE(r.ok);
  size_t off[15] = {0};
  // off[k] is where record k + 1 starts in b. Record 3 was stored without its 24 bytes of
  // capacities, so they are added back here; without that, every later offset would be 24 too
  // small and the edits would hit the wrong fields.
  for (int k = 0; k < 14; ++k) off[k + 1] = off[k] + r.rec[k].size() + (k == 2 ? 24 : 0);
  auto put32 = [](Bytes &d, size_t at, int32_t v) {
    for (int k = 0; k < 4; ++k) d[at + k] = (unsigned char)((uint32_t)v >> (8 * k));
  };
  struct Case {
    const char *what;
    Bytes data;
  };
  std::vector<Case> cases;
  Bytes header = b;
  // Byte 14 is the last digit of the header: 4 bytes of length, then ten characters before it.
  header[14] = '9';
  cases.push_back({"header KBT 1 1 4 9", header});
  Bytes noline = b;
  // A length of 11 ends the string just before the line feed, which is then taken as the first
  // byte of the next record.
  put32(noline, 0, 11);
  cases.push_back({"header without its line feed", noline});
  cases.push_back({"truncated", Bytes(b.begin(), b.begin() + b.size() / 2)});
  cases.push_back({"cut after the names", Bytes(b.begin(), b.begin() + off[11])});
  Bytes bignz = b;
  put32(bignz, off[6], 4); /* column 0 claims more entries than m = 3 */
  cases.push_back({"column longer than m", bignz});
  Bytes negnz = b;
  put32(negnz, off[6], -1);
  cases.push_back({"negative column length", negnz});
  Bytes bigcone = b;
  put32(bigcone, off[9], 6); /* more members than n = 5 */
  cases.push_back({"cone larger than n", bigcone});
  Bytes key = b;
  put32(key, off[4], 7); /* bound key of constraint 0 */
  cases.push_back({"bound key out of range", key});
  Bytes flag = b;
  put32(flag, off[12], 2);
  cases.push_back({"solution flag 2", flag});
  Bytes q = b;
  // At 16 bytes a term this count asks for 2^32 bytes, a product that wraps to 0 in 32-bit
  // arithmetic.
  put32(q, off[7], 1 << 28);
  cases.push_back({"objective terms beyond the capacity", q});
  for (const Case &c : cases) {
    const std::string bad = path("bad.kbt");
    write_bytes(bad, c.data, true);
    KRVtask_t t = newtask();
    // The task is filled before the read, so the zero counts below show that the failed read
    // emptied it.
    full_task(env, t);
    EXPECT_EQ(KRV_readtask(t, bad.c_str()), KRV_RES_ERR_FILE_READ) << c.what;
    EXPECT_EQ(t->numcon + t->numvar + t->numcone, 0) << c.what;
    EXPECT_EQ(t->qoend - t->qobeg, 0) << c.what;
    int len = -1;
    KRV_getmaxnamelen(env, t, &len);
    EXPECT_EQ(len, 0) << c.what;
    KRV_gettaskname(env, t, 0, &len, nullptr);
    EXPECT_EQ(len, 0) << c.what;
    int def = 1;
    KRV_solutiondef(env, t, KRV_SOL_ITR, &def);
    EXPECT_EQ(def, 0) << c.what;
    EXPECT_EQ(storage_fault(t), "") << c.what;
    deleteothers();
  }
}

TEST_F(Kbt, UnknownParameterIsReportedAndSkipped) {
  full_task(env, task);
  const std::string good = path("good.kbt"), edited = path("edited.kbt");
  ASSERT_EQ(KRV_writetask(task, good.c_str()), 0);
  Bytes b = gunzip(good);
  const std::string from = "KRV_IPAR_INTPNT_MAX_ITERATIONS", to = "KRV_IPAR_INTPNT_MAX_ITERATIONX";
  auto it = std::search(b.begin(), b.end(), from.begin(), from.end());
  ASSERT_NE(it, b.end());
  // Both names have the same length, so the length stored before the name still holds and the rest
  // of the stream stays in place.
  std::copy(to.begin(), to.end(), it);
  write_bytes(edited, b, true);
  KRVtask_t back = newtask();
  err.lines.clear();
  EXPECT_EQ(KRV_readtask(back, edited.c_str()), 0);
  EXPECT_NE(err.all().find("KRV_IPAR_INTPNT_MAX_ITERATIONX"), std::string::npos) << err.all();
  EXPECT_NE(err.all().find("1207"), std::string::npos) << err.all();
  int v = 0;
  KRV_getintparam(env, back, KRV_IPAR_INTPNT_MAX_ITERATIONS, &v);
  EXPECT_NE(v, 77); /* the renamed value did not arrive */
  EXPECT_EQ(problem_diff(snapshot(env, task), snapshot(env, back), true), "");
  deleteothers();
}

TEST_F(Kbt, AllocationFailuresLeaveNoBlockBehind) {
  full_task(env, task);
  const std::string file = path("alloc.kbt");
  ASSERT_EQ(KRV_writetask(task, file.c_str()), 0);
  int failures = 0;
  // Fails the first allocation of the read, then the second, and so on, with a new task each time,
  // until a read needs fewer than k allocations and succeeds. The upper limit only keeps the loop
  // finite.
  for (long k = 1; k < 2000; ++k) {
    KRVtask_t t = nullptr;
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &t), 0);
    // The limit is an absolute call number, so it is set after the task is made; k then counts
    // from the start of the read.
    testalloc::fail_at() = testalloc::calls() + k;
    const int r = KRV_readtask(t, file.c_str());
    // Switched off before anything else runs, so the comparisons and the deletion are not hit.
    testalloc::fail_at() = 0;
    if (r == 0) {
      EXPECT_EQ(problem_diff(snapshot(env, task), snapshot(env, t), true), "");
      KRV_deletetask(env, &t);
      break;
    }
    ++failures;
    EXPECT_EQ(r, KRV_RES_ERR_SPACE) << "allocation " << k;
    EXPECT_EQ(t->numcon + t->numvar + t->numcone, 0) << "allocation " << k;
    KRV_deletetask(env, &t);
  }
  // Shows that the injected failures really reached the reader; a read that succeeded at once
  // would otherwise pass unnoticed.
  EXPECT_GT(failures, 10);
  /* and the writer */
  for (long k = 1; k < 200; ++k) {
    testalloc::fail_at() = testalloc::calls() + k;
    const int r = KRV_writetask(task, file.c_str());
    testalloc::fail_at() = 0;
    if (r == 0) break;
    EXPECT_EQ(r, KRV_RES_ERR_SPACE) << "allocation " << k;
  }
}

}  // namespace
