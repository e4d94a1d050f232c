/* Model check of the problem data: a random sequence of put calls is
 * applied to a task and to a plain dense model written here; after every
 * call each get function must agree with the model, the response code
 * must be the one the model predicts, and the storage invariants must
 * hold.  Failed calls keep exactly what the model keeps. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "data_check.h"
#include "korva/korva_int.h"
#include "task_fixture.h"

namespace {

// INF is what the model stores for an absent bound, while BOUNDINF is the size from which a given
// bound counts as infinite. Bounds closer than TOLX make a fixed key. A linear or quadratic
// coefficient must exceed TOLA or TOLQ in size to be kept, so a value equal to the limit is
// dropped.
const double INF = 1.0e30, BOUNDINF = 1.0e16, TOLX = 1.0e-8, TOLA = 1.0e-12, TOLQ = 1.0e-16;
// Keeps the cost of verify down, since it reads the whole matrix and the whole quadratic objective
// element by element after each step.
const int MAXDIM = 12;

// The order includes the value, so two lists holding the same triplets, repeats included, become
// equal once sorted. Values are compared exactly, without a tolerance.
struct Trip {
  int i, j;
  double v;
  bool operator<(const Trip &o) const { return std::tie(i, j, v) < std::tie(o.i, o.j, o.v); }
  bool operator==(const Trip &o) const { return i == o.i && j == o.j && v == o.v; }
};

// The order of mem counts: verify compares it element by element with what KRV_getcone returns.
struct Cone {
  int type;
  double par;
  std::vector<int> mem;
};

// Returns 0 for an index in 0..n-1. With n equal to 0 no index passes: -1 is too small and 0 is
// already too large.
int idxcode(int v, int n) {
  return v < 0 ? KRV_RES_ERR_INDEX_IS_TOO_SMALL : v >= n ? KRV_RES_ERR_INDEX_IS_TOO_LARGE : 0;
}
// Same ranges as idxcode but with the codes for index arrays, which the quadratic triplet calls
// are expected to give.
int tripcode(int v, int n) {
  return v < 0 ? KRV_RES_ERR_INDEX_ARR_IS_TOO_SMALL : v >= n ? KRV_RES_ERR_INDEX_ARR_IS_TOO_LARGE : 0;
}
bool lofin(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
bool upfin(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

/* the key after its bounds are stored */
void norm(int &bk, double bl, double bu) {
  // Only the key changes here and the numbers stay as given. A lower bound of -1e17 under
  // KRV_BK_LO gives the key KRV_BK_FR, yet bl remains -1e17 and not -INF, and verify expects
  // exactly that number back.
  const bool li = bl <= -BOUNDINF, ui = bu >= BOUNDINF;
  if (bk == KRV_BK_LO && li) bk = KRV_BK_FR;
  if (bk == KRV_BK_UP && ui) bk = KRV_BK_FR;
  // A fixed key at 1e17 has both bounds at 1e17; only the upper one counts as infinite, so the key
  // becomes KRV_BK_LO. At -1e17 it becomes KRV_BK_UP in the same way.
  if (bk == KRV_BK_FX || bk == KRV_BK_RA) {
    if (li && ui)
      bk = KRV_BK_FR;
    else if (li)
      bk = KRV_BK_UP;
    else if (ui)
      bk = KRV_BK_LO;
  }
  // Must come after the infinite cases, which may have taken the range key away. The range 2.0 to
  // 2.0 + 1e-9 becomes fixed, but its two bounds keep their slightly different values.
  if ((bk == KRV_BK_FX || bk == KRV_BK_RA) && std::fabs(bu - bl) <= TOLX) bk = KRV_BK_FX;
}

// A side the key does not use is overwritten with -INF or INF, whatever number was passed. A fixed
// key takes l for both sides and ignores u. The key must be one of the valid ones, so callers
// reject the others first.
void store(int &bk, double &bl, double &bu, int key, double l, double u) {
  bk = key;
  bl = lofin(key) ? l : -INF;
  bu = key == KRV_BK_FX ? l : upfin(key) ? u : INF;
  norm(bk, bl, bu);
}

// An element of a that is 0.0 means "not stored in the task", so small values must be turned into
// 0.0 before they are put here. The vectors have to stay in step with m and n, which is why growth
// goes through addcon and addvar.
struct Model {
  int m = 0, n = 0;
  std::vector<std::vector<double>> a; /* a[i][j] */
  std::vector<double> c;
  double cfix = 0;
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux;
  std::vector<Trip> qo;
  std::vector<std::vector<Trip>> qc;
  std::vector<Cone> cones;
  std::vector<int> vt;
  bool nl = false;

  // A new constraint starts free, with an empty row and no quadratic terms.
  void addcon() {
    a.push_back(std::vector<double>(n, 0.0));
    bkc.push_back(KRV_BK_FR), blc.push_back(-INF), buc.push_back(INF);
    qc.push_back({});
    ++m;
  }
  // Unlike a new constraint, a new variable starts fixed at zero and not free. The existing rows
  // must grow too, or a[i][j] would run past their end.
  void addvar() {
    for (auto &row : a) row.push_back(0.0);
    c.push_back(0.0);
    bkx.push_back(KRV_BK_FX), blx.push_back(0.0), bux.push_back(0.0);
    vt.push_back(0);
    ++n;
  }
  // The first hit is the only one, because conecheck refuses a variable that another cone already
  // owns. The result is -1 for a variable in no cone.
  int coneof(int v) const {
    for (size_t k = 0; k < cones.size(); ++k)
      for (int w : cones[k].mem)
        if (w == v) return (int)k;
    return -1;
  }
  int nnz() const {
    int s = 0;
    for (auto &row : a)
      for (double x : row) s += x != 0.0;
    return s;
  }
  // Counts the terms of the objective and of the constraints together, as one limit covers both in
  // capacity. Repeated positions count separately.
  int nq() const {
    int s = (int)qo.size();
    for (auto &q : qc) s += (int)q.size();
    return s;
  }
  /* the code the cone check gives for members mem of a cone that is to be
   * cone k (its own members count as free) */
  int conecheck(int k, int type, const std::vector<int> &mem) const {
    // The order of the tests decides which code wins when several things are wrong. For members
    // {3, 3} with variable 3 owned by another cone, the first member already gives the overlap
    // code, so the repeat at the second is not reached.
    if (type != KRV_CT_QUAD && type != KRV_CT_RQUAD) return KRV_RES_ERR_CONE_TYPE;
    if ((int)mem.size() < (type == KRV_CT_QUAD ? 1 : 2)) return KRV_RES_ERR_CONE_SIZE;
    for (size_t t = 0; t < mem.size(); ++t) {
      if (int r = idxcode(mem[t], n)) return r;
      // Looks only at the members before t, so a repeat is reported at its second place and the
      // index has passed the range test by then.
      if (std::find(mem.begin(), mem.begin() + t, mem[t]) != mem.begin() + t)
        return KRV_RES_ERR_CONE_REP_VAR;
      const int owner = coneof(mem[t]);
      if (owner >= 0 && owner != k) return KRV_RES_ERR_CONE_OVERLAP;
    }
    return 0;
  }
};

int nlstruct(void *, int *, int *, int, int *, int *, int *, int, int, const int *, int, int *,
             int *, int *) {
  return 0;
}

// The operation methods draw arguments, work out the expected code, make the call and bring M to
// the state the task should now have. Where a failing call is expected to leave part of its work
// done, M takes over that part as well.
class ModelTest : public TaskTest {
 protected:
  // Starts with no constraints and no variables, so the task must be empty when run begins.
  Model M;
  std::mt19937 rng;

  // Both ends are included. Draws also happen in verify, so adding or removing one anywhere
  // changes the rest of the sequence a seed produces.
  int uni(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(int percent) { return uni(0, 99) < percent; }
  /* an index of n items, now and then one just outside */
  int pick(int n, int badpercent = 5) {
    // With no items there is no valid index, so the result is then -1 or 0, and both are out of
    // range.
    if (n == 0 || chance(badpercent)) return chance(50) ? -1 : n;
    return uni(0, n - 1);
  }
  double aval() {
    // 1.0e-13 lies below TOLA and must vanish from the matrix, while 2.0e-12 lies just above it
    // and must stay.
    static const double v[] = {1.0, -2.0, 0.5, 3.25, -0.75, 1.0e-13, 0.0, 2.0e-12, 6.0};
    return v[uni(0, 8)];
  }
  double qval() {
    // 1.0e-16 equals TOLQ and is dropped, since the test is a strict "greater than"; 2.0e-16 is
    // kept.
    static const double v[] = {1.0, -2.0, 0.5, 1.0e-17, 0.0, 3.0, 1.0e-16, 2.0e-16};
    return v[uni(0, 7)];
  }
  double bval() {
    // Includes values beyond the infinity limit, one exactly on it, and 2.0 with a neighbour
    // 1.0e-9 away, to reach the key changes in norm.
    static const double v[] = {-5.0, -1.0, 0.0, 2.0, 7.5, 1.0e17, -1.0e17, 1.0e16, 2.0 + 1.0e-9};
    return v[uni(0, 8)];
  }
  int key() { return chance(4) ? (chance(50) ? -1 : 5) : uni(0, 4); }

  /* ---- operations ---- */

  void putaij() {
    const int i = pick(M.m), j = pick(M.n);
    const double v = aval();
    // The row index is tested first, so its code wins when both indices are bad.
    int want = idxcode(i, M.m);
    if (!want) want = idxcode(j, M.n);
    ASSERT_EQ(KRV_putaij(env, task, i, j, v), want);
    // A value within TOLA does not leave the old element alone but removes it.
    if (!want) M.a[i][j] = std::fabs(v) > TOLA ? v : 0.0;
  }

  void putaijlist() {
    const int num = uni(1, 4);
    std::vector<int> si(num), sj(num);
    std::vector<double> v(num);
    for (int k = 0; k < num; ++k) si[k] = pick(M.m, 3), sj[k] = pick(M.n, 3), v[k] = aval();
    int want = 0;
    // The list is expected to take effect from its end to its start. With three entries and the
    // middle one bad, entry 2 is stored, entry 1 gives the code and entry 0 is never reached. If a
    // position is repeated, the entry with the lowest k is therefore the one that stays.
    for (int k = num - 1; k >= 0 && !want; --k) {
      want = idxcode(si[k], M.m);
      if (!want) want = idxcode(sj[k], M.n);
      if (!want) M.a[si[k]][sj[k]] = std::fabs(v[k]) > TOLA ? v[k] : 0.0;
    }
    ASSERT_EQ(KRV_putaijlist(env, task, num, si.data(), sj.data(), v.data()), want);
  }

  /* vectors for KRV_putajlist: sub[k] among nsub items, entries among nent */
  void vectors(int nsub, int nent, std::vector<int> &sub, std::vector<int> &pb,
               std::vector<int> &pe, std::vector<int> &ent, std::vector<double> &val) {
    // The vectors lie one after another in ent and val; vector k covers pb[k] up to but not
    // including pe[k], and may be empty. Nothing stops sub from naming the same vector twice.
    const int num = uni(1, 3);
    for (int k = 0; k < num; ++k) {
      sub.push_back(pick(nsub, 3));
      pb.push_back((int)ent.size());
      const int len = uni(0, 4);
      for (int p = 0; p < len; ++p) {
        /* repeats are frequent, and so are pairs that cancel */
        const int e = p > 0 && chance(25) ? ent.back() : pick(nent, 2);
        // The pair cancels to zero only when the index was repeated as well; otherwise it is just
        // a value of opposite sign elsewhere in the vector.
        const double x = p > 0 && chance(15) ? -val.back() : aval();
        ent.push_back(e);
        val.push_back(x);
      }
      pe.push_back((int)ent.size());
    }
  }

  void putajlist(int accmode) {
    std::vector<int> sub, pb, pe, ent;
    std::vector<double> val;
    const int nsub = accmode ? M.m : M.n, nent = accmode ? M.n : M.m;
    vectors(nsub, nent, sub, pb, pe, ent, val);
    const int num = (int)sub.size();
    int want = 0;
    // All vector indices are tested before any entry index. With sub {0, -1} and a bad entry in
    // the first vector, the code is still the one for -1. A failing call must leave the matrix
    // unchanged.
    for (int k = 0; k < num && !want; ++k) want = idxcode(sub[k], nsub);
    for (int k = 0; k < num && !want; ++k)
      for (int p = pb[k]; p < pe[k] && !want; ++p) want = idxcode(ent[p], nent);
    ASSERT_EQ(KRV_putajlist(env, task, accmode, num, sub.data(), pb.data(), pe.data(), ent.data(),
                            val.data()),
              want);
    if (want) return;
    if (accmode == 0) {
      for (int k = 0; k < num; ++k) {
        // By column the sums start afresh for each k, so if a column is named twice its last
        // vector replaces the earlier one. The tolerance applies to the sum of repeated entries
        // and not to the single values.
        std::map<int, double> acc;
        for (int p = pb[k]; p < pe[k]; ++p) acc[ent[p]] += val[p];
        for (int i = 0; i < M.m; ++i) M.a[i][sub[k]] = 0.0;
        for (auto &e : acc) M.a[e.first][sub[k]] = std::fabs(e.second) > TOLA ? e.second : 0.0;
      }
    } else {
      // By row one map serves the whole call, so vectors naming the same row add up. Row 2 given
      // twice with 1.0 in column 0 ends as 2.0 here, where a column given twice with 1.0 would end
      // as 1.0.
      std::map<std::pair<int, int>, double> acc;
      for (int k = 0; k < num; ++k) {
        std::fill(M.a[sub[k]].begin(), M.a[sub[k]].end(), 0.0);
        for (int p = pb[k]; p < pe[k]; ++p) acc[{sub[k], ent[p]}] += val[p];
      }
      for (auto &e : acc)
        M.a[e.first.first][e.first.second] = std::fabs(e.second) > TOLA ? e.second : 0.0;
    }
  }

  void putbound() {
    // With the value 2 a valid key gives code 0 whatever the index is, and nothing may change; a
    // bad key still gives the variable code.
    const int accmode = chance(8) ? 2 : uni(0, 1);
    const int n = accmode == 1 ? M.m : M.n;
    const int i = pick(n), bk = key();
    const double bl = bval(), bu = bval();
    int want = 0;
    // The key is tested before the index, so a call with both wrong reports the key.
    if (bk < 0 || bk > 4)
      want = accmode == 1 ? KRV_RES_ERR_INV_BKC : KRV_RES_ERR_INV_BKX;
    else if (accmode != 2)
      want = idxcode(i, n);
    ASSERT_EQ(KRV_putbound(env, task, accmode, i, bk, bl, bu), want);
    if (want || accmode == 2) return;
    if (accmode == 1)
      store(M.bkc[i], M.blc[i], M.buc[i], bk, bl, bu);
    else
      store(M.bkx[i], M.blx[i], M.bux[i], bk, bl, bu);
  }

  void putboundlist() {
    const int accmode = uni(0, 1), n = accmode ? M.m : M.n, num = uni(1, 3);
    std::vector<int> sub(num), bk(num);
    std::vector<double> bl(num), bu(num);
    for (int k = 0; k < num; ++k) sub[k] = pick(n), bk[k] = key(), bl[k] = bval(), bu[k] = bval();
    int want = 0;
    // A single bad key rejects the whole list before anything is stored, even when it stands last.
    for (int k = 0; k < num && !want; ++k)
      if (bk[k] < 0 || bk[k] > 4) want = accmode ? KRV_RES_ERR_INV_BKC : KRV_RES_ERR_INV_BKX;
    if (!want)
      for (int k = 0; k < num; ++k) {
        // Bad indices are treated differently for the two kinds. For constraints the list ends at
        // the first one. For variables it is skipped, the rest is still stored, and the code is
        // that of the last bad index.
        if (int r = idxcode(sub[k], n)) {
          want = r;
          if (accmode) break;
          continue;
        }
        if (accmode)
          store(M.bkc[sub[k]], M.blc[sub[k]], M.buc[sub[k]], bk[k], bl[k], bu[k]);
        else
          store(M.bkx[sub[k]], M.blx[sub[k]], M.bux[sub[k]], bk[k], bl[k], bu[k]);
      }
    ASSERT_EQ(KRV_putboundlist(env, task, accmode, num, sub.data(), bk.data(), bl.data(),
                               bu.data()),
              want);
  }

  void chgbound() {
    const int accmode = uni(0, 1), n = accmode ? M.m : M.n;
    const int i = pick(n), lower = uni(0, 1), finite = chance(80);
    const double value = bval();
    const int want = idxcode(i, n);
    ASSERT_EQ(KRV_chgbound(env, task, accmode, i, lower, finite, value), want);
    if (want) return;
    int &bk = accmode ? M.bkc[i] : M.bkx[i];
    double &bl = accmode ? M.blc[i] : M.blx[i];
    double &bu = accmode ? M.buc[i] : M.bux[i];
    if (lower) {
      // The new key follows from whether the other side is finite and whether this one is now
      // open. Lowering the lower bound of a variable fixed at 2.0 to -1.0 gives the range -1.0 to
      // 2.0; opening it gives KRV_BK_UP with upper bound 2.0.
      const bool open = !finite || value <= -BOUNDINF, other = upfin(bk);
      bk = other ? (open ? KRV_BK_UP : KRV_BK_RA) : (open ? KRV_BK_FR : KRV_BK_LO);
      bl = open ? -INF : value;
    } else {
      const bool open = !finite || value >= BOUNDINF, other = lofin(bk);
      bk = other ? (open ? KRV_BK_LO : KRV_BK_RA) : (open ? KRV_BK_FR : KRV_BK_UP);
      bu = open ? INF : value;
    }
    // Needed because the new side may have come within TOLX of the other, which turns the range
    // into a fixed key.
    norm(bk, bl, bu);
  }

  void putclist() {
    const int num = uni(1, 3);
    std::vector<int> subj(num);
    std::vector<double> cj(num);
    for (int k = 0; k < num; ++k) subj[k] = pick(M.n), cj[k] = aval();
    int want = 0;
    // Entries before the first bad index stay stored although the call fails. No tolerance applies
    // to costs, so 1.0e-13 is kept as it is.
    for (int k = 0; k < num && !want; ++k)
      if (!(want = idxcode(subj[k], M.n))) M.c[subj[k]] = cj[k];
    ASSERT_EQ(KRV_putclist(env, task, num, subj.data(), cj.data()), want);
  }

  void putcfix() {
    M.cfix = aval();
    ASSERT_EQ(KRV_putcfix(env, task, M.cfix), 0);
  }

  /* triplets for a quadratic call, kept up to the first bad index */
  int triplets(int num, std::vector<int> &si, std::vector<int> &sj, std::vector<double> &v,
               std::vector<Trip> &kept) {
    si.resize(num), sj.resize(num), v.resize(num);
    for (int k = 0; k < num; ++k) si[k] = pick(M.n, 3), sj[k] = pick(M.n, 3), v[k] = qval();
    kept.clear();
    for (int k = 0; k < num; ++k) {
      // The indices are tested before the size of the value, so a bad index fails the call even
      // when its value would be dropped.
      int r = tripcode(si[k], M.n);
      if (!r) r = tripcode(sj[k], M.n);
      if (r) return r;
      if (std::fabs(v[k]) > TOLQ) kept.push_back({si[k], sj[k], v[k]});
    }
    return 0;
  }

  void putqobj() {
    std::vector<int> si, sj;
    std::vector<double> v;
    std::vector<Trip> kept;
    const int num = uni(0, 4);
    const int want = triplets(num, si, sj, v, kept);
    ASSERT_EQ(KRV_putqobj(env, task, num, si.data(), sj.data(), v.data()), want);
    // Done after a failure too: the old terms are gone and the triplets before the bad one remain.
    // Repeated positions stay separate triplets, and num equal to 0 empties the objective terms.
    M.qo = kept;
  }

  void putqobjij() {
    const int i = pick(M.n), j = pick(M.n);
    const double v = qval();
    int want = idxcode(i, M.n);
    if (!want) want = idxcode(j, M.n);
    ASSERT_EQ(KRV_putqobjij(env, task, i, j, v), want);
    if (want) return;
    // Removes each term at this position in either orientation, so several repeated ones collapse
    // into the single new one. A value within TOLQ therefore only deletes.
    M.qo.erase(std::remove_if(M.qo.begin(), M.qo.end(),
                              [&](const Trip &t) {
                                return (t.i == i && t.j == j) || (t.i == j && t.j == i);
                              }),
               M.qo.end());
    if (std::fabs(v) > TOLQ) M.qo.push_back({i, j, v});
  }

  void putqconk() {
    const int k = pick(M.m);
    std::vector<int> si, sj;
    std::vector<double> v;
    std::vector<Trip> kept;
    const int num = uni(0, 4);
    int want = idxcode(k, M.m);
    const int tw = triplets(num, si, sj, v, kept);
    // A bad constraint index takes precedence over a bad triplet.
    if (!want) want = tw;
    ASSERT_EQ(KRV_putqconk(env, task, k, num, si.data(), sj.data(), v.data()), want);
    // With a valid k the constraint takes over the kept triplets even if the call failed; with a
    // bad k no constraint changes.
    if (idxcode(k, M.m) == 0) M.qc[k] = kept;
  }

  void putqcon() {
    const int num = uni(0, 4);
    std::vector<int> sk(num), si(num), sj(num);
    std::vector<double> v(num);
    for (int t = 0; t < num; ++t)
      sk[t] = pick(M.m, 3), si[t] = pick(M.n, 3), sj[t] = pick(M.n, 3), v[t] = qval();
    int want = 0;
    // Unlike putqconk, this call has its own codes for k, i and j, tested in that order within a
    // triplet, and a failure changes nothing.
    for (int t = 0; t < num && !want; ++t) {
      if (sk[t] < 0 || sk[t] >= M.m)
        want = KRV_RES_ERR_INV_QCON_SUBK;
      else if (si[t] < 0 || si[t] >= M.n)
        want = KRV_RES_ERR_INV_QCON_SUBI;
      else if (sj[t] < 0 || sj[t] >= M.n)
        want = KRV_RES_ERR_INV_QCON_SUBJ;
    }
    ASSERT_EQ(KRV_putqcon(env, task, num, sk.data(), si.data(), sj.data(), v.data()), want);
    if (want) return;
    // Success replaces the quadratic terms of the whole problem, including those of constraints
    // the list does not mention.
    for (auto &q : M.qc) q.clear();
    for (int t = 0; t < num; ++t)
      if (std::fabs(v[t]) > TOLQ) M.qc[sk[t]].push_back({si[t], sj[t], v[t]});
  }

  std::vector<int> conemembers() {
    std::vector<int> mem(uni(0, 3));
    for (size_t t = 0; t < mem.size(); ++t)
      mem[t] = t > 0 && chance(10) ? mem[t - 1] : pick(M.n, 3);
    return mem;
  }

  void appendcone() {
    const int type = chance(5) ? 2 : uni(0, 1);
    const double par = aval();
    const std::vector<int> mem = conemembers();
    // The index one past the last cone matches no owner, so a variable held by any existing cone
    // counts as overlap.
    const int want = M.conecheck((int)M.cones.size(), type, mem);
    ASSERT_EQ(KRV_appendcone(env, task, type, par, (int)mem.size(), mem.data()), want);
    if (!want) M.cones.push_back({type, par, mem});
  }

  void putcone() {
    const int k = pick((int)M.cones.size());
    const int type = chance(5) ? 2 : uni(0, 1);
    const double par = aval();
    const std::vector<int> mem = conemembers();
    // Passing k lets the new members include ones the cone already has, since they are being
    // replaced.
    int want = k < 0 || k >= (int)M.cones.size() ? KRV_RES_ERR_CONE_INDEX : M.conecheck(k, type, mem);
    ASSERT_EQ(KRV_putcone(env, task, k, type, par, (int)mem.size(), mem.data()), want);
    if (!want) M.cones[k] = {type, par, mem};
  }

  void putvartype() {
    const int j = pick(M.n), t = chance(10) ? 2 : uni(0, 1);
    int want = idxcode(j, M.n);
    if (!want && t != 0 && t != 1) want = KRV_RES_ERR_INV_VAR_TYPE;
    ASSERT_EQ(KRV_putvartype(env, task, j, t), want);
    if (!want) M.vt[j] = t;
  }

  void putnlfunc() {
    M.nl = chance(50);
    ASSERT_EQ(KRV_putnlfunc(env, task, nullptr, M.nl ? nlstruct : nullptr, nullptr), 0);
  }

  void append() {
    const int accmode = uni(0, 1), num = uni(0, 2);
    // Skipping leaves the task at its size until inputdata replaces it with a smaller problem.
    if ((accmode ? M.m : M.n) + num > MAXDIM) return;
    ASSERT_EQ(KRV_append(env, task, accmode, num), 0);
    for (int k = 0; k < num; ++k) accmode ? M.addcon() : M.addvar();
  }

  void capacity() {
    switch (uni(0, 4)) {
      case 0: {
        // One below the count up to four above it, so that refusal, an exact fit and spare room
        // all occur.
        const int v = M.m + uni(-1, 4);
        ASSERT_EQ(KRV_putmaxnumcon(env, task, v), v < M.m ? KRV_RES_ERR_MAXNUMCON : 0);
        break;
      }
      case 1: {
        const int v = M.n + uni(-1, 4);
        ASSERT_EQ(KRV_putmaxnumvar(env, task, v), v < M.n ? KRV_RES_ERR_MAXNUMVAR : 0);
        break;
      }
      case 2: {
        // The number passed leaves out one element per constraint, so the test is on v + m. With m
        // = 3 and 10 elements, 6 is refused because 9 < 10, while 7 just fits.
        const int v = M.nnz() - M.m + uni(-2, 6);
        ASSERT_EQ(KRV_putmaxnumanz(env, task, v),
                  v + M.m < M.nnz() ? KRV_RES_ERR_TOO_SMALL_MAXNUMANZ : 0);
        break;
      }
      case 3: {
        const int v = M.nq() + uni(-2, 6);
        ASSERT_EQ(KRV_putmaxnumqnz(env, task, v), v < M.nq() ? KRV_RES_ERR_MAXNUMQNZ : 0);
        break;
      }
      default: {
        const int nk = (int)M.cones.size(), v = nk + uni(-1, 4);
        // The request is first cut to the variable limit. If the result equals the present cone
        // limit the code is 0 without comparing it to the cone count. The limits are read before
        // the call, as it may change them.
        const int lowered = std::min(v, task->maxnumvar);
        const int want =
            lowered == task->maxnumcone ? 0 : lowered < nk ? KRV_RES_ERR_MAXNUMCONE : 0;
        ASSERT_EQ(KRV_putmaxnumcone(env, task, v), want);
      }
    }
  }

  /* a whole new problem, now and then with a repeated row */
  void inputdata() {
    const int m = uni(0, 6), n = uni(0, 6);
    std::vector<int> pb(n), pe(n), sub, bkc(m), bkx(n);
    std::vector<double> val, c(n), blc(m), buc(m), blx(n), bux(n);
    int want = 0;
    for (int j = 0; j < n; ++j) {
      pb[j] = (int)sub.size();
      for (int i = 0; i < m; ++i)
        if (chance(40)) sub.push_back(i), val.push_back(aval());
      // The extra row is a repeat only if the column already holds it; otherwise the data stay
      // valid. The scan below decides which case it is.
      if (m > 0 && chance(3) && pe.size() > 0) {
        sub.push_back(uni(0, m - 1));
        val.push_back(1.0);
      }
      pe[j] = (int)sub.size();
      for (int p = pb[j]; p < pe[j] && !want; ++p)
        if (std::find(sub.begin() + pb[j], sub.begin() + p, sub[p]) != sub.begin() + p)
          want = KRV_RES_ERR_MUL_A_ELEMENT;
    }
    for (int i = 0; i < m; ++i) bkc[i] = uni(0, 4), blc[i] = bval(), buc[i] = bval();
    for (int j = 0; j < n; ++j) bkx[j] = uni(0, 4), blx[j] = bval(), bux[j] = bval(), c[j] = aval();
    const double cfix = aval();
    // The two numbers before m and n may be smaller than them, and the call must succeed all the
    // same.
    ASSERT_EQ(KRV_inputdata(env, task, uni(0, m), uni(0, n + 2), m, n, c.data(), cfix, pb.data(),
                            pe.data(), sub.data(), val.data(), bkc.data(), blc.data(), buc.data(),
                            bkx.data(), blx.data(), bux.data()),
              want);
    if (want) return;
    M = Model(); /* the functions go with the old problem too */
    for (int i = 0; i < m; ++i) M.addcon();
    for (int j = 0; j < n; ++j) M.addvar();
    M.cfix = cfix;
    // The bounds can be stored only now, after addcon and addvar have created the places for them.
    for (int i = 0; i < m; ++i) store(M.bkc[i], M.blc[i], M.buc[i], bkc[i], blc[i], buc[i]);
    for (int j = 0; j < n; ++j) {
      store(M.bkx[j], M.blx[j], M.bux[j], bkx[j], blx[j], bux[j]);
      M.c[j] = c[j];
      for (int p = pb[j]; p < pe[j]; ++p)
        M.a[sub[p]][j] = std::fabs(val[p]) > TOLA ? val[p] : 0.0;
    }
  }

  /* ---- comparison of every get function with the model ---- */

  void verify() {
    int v = -1;
    ASSERT_EQ(KRV_getnumcon(env, task, &v), 0);
    ASSERT_EQ(v, M.m);
    ASSERT_EQ(KRV_getnumvar(env, task, &v), 0);
    ASSERT_EQ(v, M.n);
    ASSERT_EQ(KRV_getmaxnumcon(env, task, &v), 0);
    ASSERT_GE(v, M.m);
    ASSERT_EQ(KRV_getmaxnumvar(env, task, &v), 0);
    ASSERT_GE(v, M.n);
    const int nnz = M.nnz();
    ASSERT_EQ(KRV_getnumanz(env, task, &v), 0);
    ASSERT_EQ(v, nnz);
    ASSERT_EQ(KRV_getmaxnumanz(env, task, &v), 0);
    ASSERT_GE(v, nnz);
    for (int i = 0; i < M.m; ++i)
      for (int j = 0; j < M.n; ++j) {
        // Starts at a value no element can have, so a call that leaves the output unset for an
        // absent element is noticed.
        double x = -99;
        ASSERT_EQ(KRV_getaij(env, task, i, j, &x), 0);
        ASSERT_EQ(x, M.a[i][j]) << i << "," << j;
      }
    /* both orientations, compressed and as triplets, whole and in part */
    for (int accmode = 0; accmode <= 1; ++accmode) {
      const int nv = accmode ? M.m : M.n;
      auto at = [&](int vec, int idx) { return accmode ? M.a[vec][idx] : M.a[idx][vec]; };
      // The second range is often partial and may be empty, when first equals last.
      const int first = nv > 0 ? uni(0, nv) : 0, last = nv > 0 ? uni(first, nv) : 0;
      for (auto range : {std::make_pair(0, nv), std::make_pair(first, last)}) {
        int count = 0;
        for (int t = range.first; t < range.second; ++t)
          for (int e = 0; e < (accmode ? M.n : M.m); ++e) count += at(t, e) != 0.0;
        /* two slots in front that the call must not touch */
        const int maxnz = count + 3;
        // For count 5 there are 8 slots and surp is 6, so writing starts at slot 2 and fills slots
        // 2 to 6, which leaves surp at 1. The arrays sized nv + 1 are not empty even when nv is 0.
        std::vector<int> pb(nv + 1), pe(nv + 1), sub(maxnz, -7);
        std::vector<double> val(maxnz);
        int surp = count + 1;
        ASSERT_EQ(KRV_getaslice(env, task, accmode, range.first, range.second, maxnz, &surp,
                                pb.data(), pe.data(), sub.data(), val.data()),
                  0);
        ASSERT_EQ(surp, 1);
        ASSERT_EQ(sub[0], -7);
        ASSERT_EQ(sub[1], -7);
        int seen = 0;
        for (int t = range.first; t < range.second; ++t) {
          std::vector<int> idx;
          // pb and pe are numbered from the start of the range, while their contents are positions
          // in the whole of sub and val.
          for (int q = pb[t - range.first]; q < pe[t - range.first]; ++q) {
            ASSERT_GE(q, 2);
            ASSERT_NE(val[q], 0.0);
            ASSERT_EQ(val[q], at(t, sub[q])) << accmode << " vector " << t;
            idx.push_back(sub[q]);
            ++seen;
          }
          std::sort(idx.begin(), idx.end());
          // Order within a vector is free, but no index may occur twice. Together with the count
          // below and the value test above, this shows that no element is missing.
          ASSERT_TRUE(std::adjacent_find(idx.begin(), idx.end()) == idx.end());
        }
        ASSERT_EQ(seen, count);
        std::vector<int> si(maxnz), sj(maxnz);
        // This time the room is exactly what is needed, so surp must fall to 0.
        surp = count;
        ASSERT_EQ(KRV_getaslicetrip(env, task, accmode, range.first, range.second, count, &surp,
                                    si.data(), sj.data(), val.data()),
                  0);
        ASSERT_EQ(surp, 0);
        std::map<std::pair<int, int>, double> got;
        for (int q = 0; q < count; ++q) {
          // si holds rows and sj columns in both modes; only which of them must lie in the range
          // changes.
          const int vec = accmode ? si[q] : sj[q];
          ASSERT_GE(vec, range.first);
          ASSERT_LT(vec, range.second);
          ASSERT_TRUE(got.insert({{si[q], sj[q]}, val[q]}).second) << "element twice";
          ASSERT_EQ(val[q], M.a[si[q]][sj[q]]);
        }
      }
    }
    std::vector<double> c(M.n + 1);
    ASSERT_EQ(KRV_getc(env, task, c.data()), 0);
    for (int j = 0; j < M.n; ++j) ASSERT_EQ(c[j], M.c[j]);
    double cfix = 0;
    ASSERT_EQ(KRV_getcfix(env, task, &cfix), 0);
    ASSERT_EQ(cfix, M.cfix);
    for (int accmode = 0; accmode <= 1; ++accmode) {
      const int nv = accmode ? M.m : M.n;
      std::vector<int> bk(nv + 1);
      std::vector<double> bl(nv + 1), bu(nv + 1);
      ASSERT_EQ(KRV_getboundslice(env, task, accmode, 0, nv, bk.data(), bl.data(), bu.data()), 0);
      for (int t = 0; t < nv; ++t) {
        ASSERT_EQ(bk[t], accmode ? M.bkc[t] : M.bkx[t]) << accmode << " " << t;
        ASSERT_EQ(bl[t], accmode ? M.blc[t] : M.blx[t]) << accmode << " " << t;
        ASSERT_EQ(bu[t], accmode ? M.buc[t] : M.bux[t]) << accmode << " " << t;
      }
    }
    /* quadratic terms */
    auto sorted = [](std::vector<Trip> t) {
      std::sort(t.begin(), t.end());
      return t;
    };
    {
      ASSERT_EQ(KRV_getnumqobjnz(env, task, &v), 0);
      ASSERT_EQ(v, (int)M.qo.size());
      std::vector<int> si(v + 1), sj(v + 1);
      std::vector<double> qv(v + 1);
      int surp = v, num = -1;
      ASSERT_EQ(KRV_getqobj(env, task, v, &surp, &num, si.data(), sj.data(), qv.data()), 0);
      std::vector<Trip> got;
      for (int k = 0; k < num; ++k) got.push_back({si[k], sj[k], qv[k]});
      ASSERT_TRUE(sorted(got) == sorted(M.qo));
      for (int i = 0; i < M.n; ++i)
        for (int j = 0; j < M.n; ++j) {
          // Terms at (i, j) and (j, i) are read as one sum: 3.0 at (1, 2) and 0.5 at (2, 1) give
          // 3.5 from either side. A diagonal term matches both conditions but is added once.
          double want = 0, q = -99;
          for (auto &t : M.qo)
            if ((t.i == i && t.j == j) || (t.i == j && t.j == i)) want += t.v;
          ASSERT_EQ(KRV_getqobjij(env, task, i, j, &q), 0);
          ASSERT_EQ(q, want);
        }
    }
    for (int k = 0; k < M.m; ++k) {
      ASSERT_EQ(KRV_getnumqconnz(env, task, k, &v), 0);
      ASSERT_EQ(v, (int)M.qc[k].size());
      std::vector<int> si(v + 1), sj(v + 1);
      std::vector<double> qv(v + 1);
      int surp = v, num = -1;
      ASSERT_EQ(KRV_getqconk(env, task, k, v, &surp, &num, si.data(), sj.data(), qv.data()), 0);
      std::vector<Trip> got;
      for (int q = 0; q < num; ++q) got.push_back({si[q], sj[q], qv[q]});
      ASSERT_TRUE(sorted(got) == sorted(M.qc[k])) << "constraint " << k;
    }
    /* types and cones */
    std::vector<int> all(M.n), types(M.n + 1);
    for (int j = 0; j < M.n; ++j) all[j] = j;
    ASSERT_EQ(KRV_getvartypelist(env, task, M.n, all.data(), types.data()), 0);
    int nint = 0;
    for (int j = 0; j < M.n; ++j) {
      ASSERT_EQ(types[j], M.vt[j]);
      // Types are 0 or 1 in the model, so their sum is the number of integer variables.
      nint += M.vt[j];
    }
    ASSERT_EQ(KRV_getnumintvar(env, task, &v), 0);
    ASSERT_EQ(v, nint);
    ASSERT_EQ(KRV_getnumcone(env, task, &v), 0);
    ASSERT_EQ(v, (int)M.cones.size());
    for (int k = 0; k < (int)M.cones.size(); ++k) {
      int type = -1, num = -1;
      double par = -99;
      // Room for n members suffices, since a cone holds no variable twice.
      std::vector<int> mem(M.n + 1);
      ASSERT_EQ(KRV_getcone(env, task, k, &type, &par, &num, mem.data()), 0);
      ASSERT_EQ(type, M.cones[k].type);
      ASSERT_EQ(par, M.cones[k].par);
      mem.resize(num);
      ASSERT_EQ(mem, M.cones[k].mem) << "cone " << k;
    }
    int probtype = -1;
    ASSERT_EQ(KRV_getprobtype(env, task, &probtype), 0);
    bool qc = false;
    for (auto &q : M.qc) qc = qc || !q.empty();
    const bool qo = !M.qo.empty(), cones = !M.cones.empty();
    // Cones together with quadratic terms or a function give the mixed type. Without cones a
    // function outranks quadratic terms, and quadratic constraints outrank a quadratic objective.
    const int want = !qo && !qc && !M.nl ? (cones ? KRV_PROBTYPE_CONIC : KRV_PROBTYPE_LO)
                     : !cones            ? (M.nl ? KRV_PROBTYPE_GECO
                                                 : qc ? KRV_PROBTYPE_QCQO : KRV_PROBTYPE_QO)
                                         : KRV_PROBTYPE_MIXED;
    ASSERT_EQ(probtype, want);
    ASSERT_EQ(storage_fault(task), "");
  }

  void run(unsigned seed, bool smallincrements) {
    rng.seed(seed);
    if (smallincrements) {
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_ALLOC_ADD_CON, 1), 0);
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_ALLOC_ADD_VAR, 1), 0);
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_ALLOC_ADD_ANZ, 3), 0);
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_ALLOC_ADD_QNZ, 2), 0);
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_ALLOC_ADD_CONE, 1), 0);
    }
    // The weights add up to 93, so putaij makes up about a fifth of the steps and inputdata comes
    // roughly 108 times in a run.
    struct Op {
      int weight;
      std::function<void()> fn;
    } ops[] = {
        {20, [&] { putaij(); }},       {8, [&] { putaijlist(); }},
        {6, [&] { putajlist(0); }},    {5, [&] { putajlist(1); }},
        {5, [&] { putbound(); }},      {3, [&] { putboundlist(); }},
        {4, [&] { chgbound(); }},      {3, [&] { putclist(); }},
        {1, [&] { putcfix(); }},       {3, [&] { putqobj(); }},
        {5, [&] { putqobjij(); }},     {4, [&] { putqconk(); }},
        {2, [&] { putqcon(); }},       {4, [&] { appendcone(); }},
        {4, [&] { putcone(); }},       {3, [&] { putvartype(); }},
        {6, [&] { append(); }},        {5, [&] { capacity(); }},
        {1, [&] { inputdata(); }},     {1, [&] { putnlfunc(); }},
    };
    int total = 0;
    for (auto &op : ops) total += op.weight;
    for (int step = 0; step < 10000; ++step) {
      // Walks the table, taking off weights until r falls inside one. For r = 21 the first entry
      // takes off 20, and the remaining 1 is below 8, so putaijlist is chosen.
      int r = uni(0, total - 1), o = 0;
      while (r >= ops[o].weight) r -= ops[o++].weight;
      ops[o].fn();
      // A fatal assertion leaves only the method it stands in, so the loop has to ask and stop
      // itself. The operation number in the message is the position in ops, counted from 0.
      ASSERT_FALSE(HasFatalFailure()) << "step " << step << " operation " << o;
      verify();
      ASSERT_FALSE(HasFatalFailure()) << "step " << step << " operation " << o;
      // Many steps fail on purpose, so the collected lines are dropped to keep them from piling up
      // over the run.
      err.lines.clear();
      wrn.lines.clear();
    }
  }
};

TEST_F(ModelTest, DefaultIncrements) { run(20240611, false); }

TEST_F(ModelTest, SmallIncrements) { run(7, true); }

}  // namespace
