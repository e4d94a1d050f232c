/*
 * Checks the log that presolve passes write for undoing their reductions, a pair of stacks of
 * integers and doubles. Random data supplies the columns, rows and blocks; for each push the test
 * builds the expected record straight from that data, and a reader then takes the log apart from
 * the top, so records come back in reverse order. Two further tests cover pushes whose stack
 * growth fails, which must leave both fill counts unchanged, and the moving of a fixed column into
 * the right-hand side.
 */
#include "qcoptdir/qcprs_log.h"

#include <gtest/gtest.h>

#include "qc_log_reader.h"

#include <random>
#include <vector>

#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"
#include "support/alloc_hooks.h"
#include "support/memman_fixture.h"

namespace {

using qct::Reader;
using qct::Rec;

/* A presolve problem of 40 columns over 60 rows whose columns hold 0 to
 * 25 entries, some in removed rows, some dead (negative row) or exactly 0;
 * expanded numbers scattered; 6 blocks of every kind over the columns. */
struct LogWorld {
  // prob, task and qp hold raw pointers into these vectors, so after construction the vectors must
  // not grow, and a copied LogWorld would still point into the original.
  int n = 40, m = 60;
  std::vector<int32_t> aptr, asub, colorig, roworig, bk, rowcnt, qccol;
  std::vector<double> aval, c, bl, bu, b;
  qcprs_prob prob{};
  qctask task{};
  qpqc qp{};
  std::vector<int32_t> kind, dstart, dsub, part, pair;
  std::vector<double> dval, pval, aux;

  explicit LogWorld(std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(0, 1), val(-5, 5);
    aptr.assign(n + 1, 0);
    for (int j = 0; j < n; ++j) {
      aptr[j] = (int)asub.size();
      std::vector<int> rows(m);
      for (int i = 0; i < m; ++i) rows[i] = i;
      std::shuffle(rows.begin(), rows.end(), rng);
      const int len = (int)(u(rng) * 26);
      for (int k = 0; k < len; ++k) {
        // Rows come from a shuffled list, so a column holds no live row twice. About one entry in
        // twenty is dead and, independently, one in twenty has the value 0.
        asub.push_back(u(rng) < 0.05 ? -1 : rows[k]);
        aval.push_back(u(rng) < 0.05 ? 0.0 : val(rng));
      }
    }
    aptr[n] = (int)asub.size();
    rowcnt.assign(m, 3);
    // A negative count marks a removed row. The starting 3 is arbitrary and does not match the
    // row's real number of entries.
    for (auto &r : rowcnt)
      if (u(rng) < 0.2) r = -1;
    // Steps of 7 with an offset of at most 4 keep the numbers distinct and ascending. Columns lie
    // in 1000..1277 and rows in 5000..5177, so a record that mixes up the two, or stores an
    // internal index, cannot match.
    for (int j = 0; j < n; ++j) colorig.push_back(1000 + 7 * j + (int)(u(rng) * 5));
    for (int i = 0; i < m; ++i) roworig.push_back(5000 + 3 * i);
    for (int j = 0; j < n; ++j) {
      bk.push_back((int)(u(rng) * 8));
      c.push_back(val(rng));
      bl.push_back(val(rng));
      bu.push_back(val(rng) + 10);
    }
    b.assign(m, 1.0);
    prob.n = n;
    prob.m = m;
    prob.aptr = aptr.data();
    prob.asub = asub.data();
    prob.aval = aval.data();
    prob.colorig = colorig.data();
    prob.roworig = roworig.data();
    prob.bk = bk.data();
    prob.c = c.data();
    prob.bl = bl.data();
    prob.bu = bu.data();
    prob.b = b.data();
    prob.task = &task;
    /* blocks: kinds 0, 1, 2, 3, 1, 0, members in groups of columns */
    const int kinds[] = {0, 1, 2, 3, 1, 0};
    qccol.assign(n, 0);
    dstart.push_back(0);
    for (int bb = 0; bb < 6; ++bb) {
      kind.push_back(kinds[bb]);
      part.push_back(bb == 1 ? -1 : bb + 3);
      pval.push_back(1.5 + bb);
      aux.push_back(7.25 + bb);
      const int first = bb * 6;
      for (int k = 0; k < 4; ++k) {
        dsub.push_back(first + k);
        dval.push_back(0.5 + k);
      }
      dstart.push_back((int)dsub.size());
      pair.push_back(first + 4);
      // Block bb owns columns 6·bb to 6·bb + 5: four members, then room for two extra columns.
      // Block 3, for example, has members 18 to 21 and extras 22 and 23; a kind-2 block names the
      // same extra twice.
      pair.push_back(kinds[bb] == 3 ? first + 5 : kinds[bb] == 2 ? first + 4 : -1);
      // Six blocks cover columns 0 to 35; columns 36 to 39 belong to none and keep the initial 0.
      for (int k = 0; k < 6; ++k) qccol[first + k] = bb;
    }
    // Pointers are taken only now because the push_back calls above may have moved the storage.
    qp.nblocks = 6;
    qp.kind = kind.data();
    qp.dstart = dstart.data();
    qp.dsub = dsub.data();
    qp.dval = dval.data();
    qp.part = part.data();
    qp.pair = pair.data();
    qp.pval = pval.data();
    qp.aux = aux.data();
    task.qpqc = &qp;
    task.qcblkfirst = qccol.data();
  }
  /* the record's entries, from the data, not from the pushers */
  void entries(int j, Rec &r) const {
    for (int k = aptr[j]; k < aptr[j + 1]; ++k) {
      const int i = asub[k];
      // The dead-entry test must come first, since a negative i cannot index rowcnt.
      if (i < 0 || rowcnt[i] < 0 || aval[k] == 0.0) continue;
      r.rows.push_back(roworig[i]);
      r.coefs.push_back(aval[k]);
    }
  }
  // Negative codes go into the record as they are; only real rows are translated to their original
  // numbers.
  int rowcode(int p) const { return p >= 0 ? roworig[p] : p; }
};

class QcLog : public testalloc::MemmanFixture {
 protected:
  void SetUp() override {
    MemmanFixture::SetUp();
    // qcstk_init answers 1 on success, unlike the push functions, which answer 0.
    ASSERT_EQ(qcstk_init(&st.stk, 50, mm, nullptr), 1);
  }
  void TearDown() override {
    qcstk_free(&st.stk);
    MemmanFixture::TearDown();
  }
  qcprs_state st{};
};

/* The eliminator's substitution record, written as it writes it: each
 * other column's part (with a bound transfer its entries and its count and
 * cost first), the pairs of the other rows, the transfer's key and bounds,
 * then the header. */
Rec pushelim(qcstk *s, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0, 1), val(-9, 9);
  const int es[] = {0, 1, 3, 5, 7};
  const int e = es[(int)(u(rng) * 5)];
  // A bound transfer (e nonzero) has exactly one other column, the kept one, and only then are
  // there entries of that column to save, nc of them.
  const int na = (int)(u(rng) * 9), nb = e ? 1 : (int)(u(rng) * 6), nc = e ? (int)(u(rng) * 7) : 0;
  Rec r;
  r.kind = qcrec_subst;
  std::vector<int> arow(na), bcol(nb), crow(nc);
  std::vector<double> aval(na), bval(nb), cval(nc);
  for (int k = 0; k < na; ++k) arow[k] = 100 + k, aval[k] = val(rng);
  for (int k = 0; k < nb; ++k) bcol[k] = 200 + k, bval[k] = val(rng);
  for (int k = 0; k < nc; ++k) crow[k] = 300 + k, cval[k] = val(rng);
  const double cj = val(rng), key = (int)(u(rng) * 8), kbl = val(rng), kbu = val(rng);
  const int g = (int)(u(rng) * 8), j = 77, row = 88;
  const double lc = val(rng), uc = val(rng), br = val(rng), cc = val(rng), arc = val(rng);
  auto pi = [&](int v) { *qcstk_pushint(s, 1) = v; };
  auto pr = [&](double v) { *qcstk_pushreal(s, 1) = v; };
  for (int k = 0; k < nb; ++k) {
    if (e) {
      for (int t = nc - 1; t >= 0; --t) pi(crow[t]), pr(cval[t]);
      pi(nc);
      pr(cj);
    }
    pi(bcol[k]);
    pr(bval[k]);
  }
  // Pushed backwards so that they read back in ascending order. The nb pairs above were pushed
  // forwards, which is why the expected record lists them from the last to the first.
  for (int k = na - 1; k >= 0; --k) pi(arow[k]), pr(aval[k]);
  if (e) {
    pi((int)key);
    pr(kbl);
    pr(kbu);
  }
  // The kind goes last and so lies on top, where a reader needs it to know the layout of what lies
  // below.
  for (int v : {g, row, j, e, nb, na, (int)qcrec_subst}) pi(v);
  for (double v : {lc, uc, br, cc, arc}) pr(v);
  r.hi = {na, nb, e, j, row, g};
  r.hd = {arc, cc, br, uc, lc};
  if (e) {
    r.hi.push_back((int)key);
    r.hd.push_back(kbu);
    r.hd.push_back(kbl);
  }
  for (int k = 0; k < na; ++k) r.rows.push_back(arow[k]), r.coefs.push_back(aval[k]);
  for (int k = nb - 1; k >= 0; --k) r.rows.push_back(bcol[k]), r.coefs.push_back(bval[k]);
  if (e) {
    r.hd.push_back(cj);
    r.hi.push_back(nc);
    for (int k = 0; k < nc; ++k) r.rows.push_back(crow[k]), r.coefs.push_back(cval[k]);
  }
  return r;
}

TEST_F(QcLog, RandomPushesReadBack) {
  std::mt19937 rng(314);
  std::uniform_real_distribution<double> u(0, 1), val(-5, 5);
  LogWorld w(rng);
  const qcprs_prob &pb = w.prob;
  std::vector<Rec> want;
  auto active = [&](int j) {
    Rec r;
    w.entries(j, r);
    return (int)r.rows.size();
  };
  int maxn = 0, zeron = 0, samepq = 0;
  // 33 is no record kind: it selects a kind-3 record written by pushelim, while 3 selects the one
  // written by qcprs_pushdupsubst.
  const int kinds[] = {1, 2, 3, 4, 6, 7, 8, 9, 33};
  for (int t = 0; t < 10000; ++t) {
    const int kd = kinds[(int)(u(rng) * 9)];
    const int j = (int)(u(rng) * w.n), k = (int)(u(rng) * w.n), l = (int)(u(rng) * w.n);
    /* rows of prob or the codes: none (-1, -2) or a block's dual (<= -3) */
    auto rowarg = [&]() {
      const double x = u(rng);
      return x < 0.6 ? (int)(u(rng) * w.m) : x < 0.75 ? -1 : x < 0.85 ? -2 : -3 - (int)(u(rng) * 6);
    };
    // Equal rows are forced in three cases out of ten, as two independent draws would seldom agree
    // on a real row.
    int p = rowarg(), q = u(rng) < 0.3 ? p : rowarg();
    const double v = val(rng), r = val(rng);
    Rec e;
    e.kind = kd == 33 ? 3 : kd;
    switch (kd) {
      case 1: {
        const int neg = u(rng) < 0.5;
        ASSERT_EQ(qcprs_pushcolshift(&st, &pb, j, neg, v), 0);
        // The sign flag is folded into the column number: 1000 becomes -1001. Subtracting from -1
        // keeps number 0 distinguishable as well.
        e.hi = {neg ? -1 - w.colorig[j] : w.colorig[j]};
        e.hd = {v};
        break;
      }
      case 2:
      case 9: {
        // Role 0 gives the plain record; a nonzero role makes the same function write kind 9,
        // which adds the block's data.
        const int role = kd == 2 ? 0 : 1 + (int)(u(rng) * 6);
        const int n = active(j);
        maxn = std::max(maxn, n);
        zeron += n == 0;
        samepq += p == q;
        ASSERT_EQ(qcprs_pushcolremove(&st, &pb, j, v, w.rowcnt.data(), n, p, q, role), 0);
        w.entries(j, e);
        if (kd == 2) {
          e.hi = {w.colorig[j], w.rowcode(p), w.rowcode(q), n};
          e.hd = {v, w.c[j]};
        } else {
          e.kind = 9;
          const int B = w.qccol[j];
          const bool k1 = w.kind[B] == 1;
          // The weight stays 0 for a column that is not among the block's members, such as an
          // extra column. For column 9, the fourth member of block 1, it is 3.5.
          double wt = 0.0;
          for (int s = w.dstart[B]; s < w.dstart[B + 1]; ++s)
            if (w.dsub[s] == j) wt = w.dval[s];
          e.hi = {w.part[B],
                  k1 ? w.colorig[w.pair[2 * B]] : -1,
                  role,
                  w.colorig[j],
                  w.rowcode(p),
                  w.rowcode(q),
                  n};
          e.hd = {k1 ? w.pval[B] : w.aux[B], wt, v, w.c[j]};
        }
        break;
      }
      case 3: { /* the parallel-row pass's substitution */
        const int P = (int)(u(rng) * w.m), Q = (int)(u(rng) * w.m);
        const int bksp = (int)(u(rng) * 8);
        const double blsp = val(rng), busp = val(rng), ap = val(rng), apP = val(rng), aq = val(rng);
        ASSERT_EQ(qcprs_pushdupsubst(&st, &pb, P, Q, j, k, bksp, blsp, busp, ap, apP, aq), 0);
        /* Q reads ap·x_sp + aq·x_sq = b_Q; sq goes, sp takes its bounds */
        e.hi = {0, 1, 1, w.colorig[k], w.roworig[Q], w.bk[k], bksp, 2};
        e.hd = {aq, w.c[k], w.b[Q], w.bu[k], w.bl[k], busp, blsp, w.c[j]};
        /* the nb pair (sp in Q), then the nc pairs: sp in P and in Q */
        e.rows = {w.colorig[j], w.roworig[P], w.roworig[Q]};
        e.coefs = {ap, apP, ap};
        break;
      }
      case 33:
        e = pushelim(&st.stk, rng);
        break;
      case 4: {
        const int n = active(j);
        ASSERT_EQ(qcprs_pushdupcol(&st, &pb, k, r, j, l, w.rowcnt.data(), n), 0);
        // The entries saved are those of column j; k contributes its number, key and bounds, and l
        // its number alone.
        w.entries(j, e);
        e.hi = {w.bk[j], w.bk[k], w.colorig[j], w.colorig[k], w.colorig[l], n};
        e.hd = {w.bl[j], w.bu[j], w.bl[k], w.bu[k], r, w.c[j]};
        break;
      }
      case 6: {
        const int mm = (int)(u(rng) * 5);
        // One element more than needed, so that the array is not empty when there are no pairs.
        std::vector<int32_t> pairs(2 * mm + 1);
        for (int s = 0; s < 2 * mm; ++s) pairs[s] = (int)(u(rng) * 1000);
        ASSERT_EQ(qcprs_pushstart(&st, mm, pairs.data()), 0);
        e.hi.assign(pairs.begin(), pairs.begin() + 2 * mm);
        e.hi.push_back(mm);
        break;
      }
      case 7: {
        const int n = active(j);
        ASSERT_EQ(qcprs_pushrowdual(&st, &pb, j, p, w.rowcnt.data(), n), 0);
        w.entries(j, e);
        e.hi = {w.colorig[j], w.rowcode(p), 3, n};
        e.hd = {w.c[j]};
        break;
      }
      case 8: {
        const int P = (int)(u(rng) * w.m), Q = (int)(u(rng) * w.m);
        ASSERT_EQ(qcprs_pushduprow(&st, &pb, P, Q, r), 0);
        e.hi = {w.roworig[P], w.roworig[Q]};
        e.hd = {r};
        break;
      }
    }
    want.push_back(e);
  }
  // These checks prove that the random draw really reached long columns, empty ones and equal
  // rows.
  EXPECT_GE(maxn, 18);
  EXPECT_GT(zeron, 20);
  EXPECT_GT(samepq, 100);

  Reader rd(st.stk);
  for (int t = (int)want.size() - 1; t >= 0; --t) {
    const Rec got = rd.next();
    // Stops at the first mismatch, because a record read with the wrong length would shift those
    // below it.
    ASSERT_EQ(got, want[t]) << "record " << t;
  }
  // Both stacks must be used up together; a leftover would mean a push wrote more than its record
  // holds.
  EXPECT_EQ(rd.it, 0);
  EXPECT_EQ(rd.rt, 0);
}

/* A push that cannot grow the stack leaves both fills as they were. */
TEST_F(QcLog, FailedPushesLeaveNothing) {
  std::mt19937 rng(2);
  LogWorld w(rng);
  int j = 0;
  while (j < w.n && w.aptr[j + 1] - w.aptr[j] < 10) ++j;
  ASSERT_LT(j, w.n);
  Rec r;
  w.entries(j, r);
  const int n = (int)r.rows.size();
  const int32_t pairs[4] = {1, 2, 3, 4};
  for (int kd = 0; kd < 8; ++kd) {
    for (int which = 0; which < 2; ++which) {
      /* fill each array to its capacity, so that the next push grows */
      qcstk_shrink(&st.stk);
      const int it = st.stk.itop, rt = st.stk.rtop;
      // which = 0 fails the first growth. which = 1 lets one array grow and fails the other, so
      // the push must also take back what it had reserved in the first.
      testalloc::fail_at() = testalloc::calls() + 1 + which;
      int rc = 0;
      switch (kd) {
        case 0:
          rc = qcprs_pushcolremove(&st, &w.prob, j, 1.0, w.rowcnt.data(), n, 1, 2, 0);
          break;
        case 1:
          rc = qcprs_pushcolremove(&st, &w.prob, j, 1.0, w.rowcnt.data(), n, 1, 2, 2);
          break;
        case 2:
          rc = qcprs_pushdupcol(&st, &w.prob, 1, 0.5, j, j, w.rowcnt.data(), n);
          break;
        case 3:
          rc = qcprs_pushrowdual(&st, &w.prob, j, 4, w.rowcnt.data(), n);
          break;
        case 4:
          rc = qcprs_pushcolshift(&st, &w.prob, j, 1, 2.0);
          break;
        case 5:
          rc = qcprs_pushduprow(&st, &w.prob, 1, 2, 0.5);
          break;
        case 6:
          rc = qcprs_pushdupsubst(&st, &w.prob, 1, 2, 3, 4, 0, 0.0, 1.0, 2.0, 3.0, 4.0);
          break;
        default:
          // A start record holds integers alone, so there is no second growth to fail, and the
          // expected code is filled in.
          rc = which == 0 ? qcprs_pushstart(&st, 2, pairs) : 1;
          break;
      }
      // Switched off before the next round, whose shrink may allocate.
      testalloc::fail_at() = 0;
      EXPECT_EQ(rc, 1) << kd << " " << which;
      EXPECT_EQ(st.stk.itop, it) << kd << " " << which;
      EXPECT_EQ(st.stk.rtop, rt) << kd << " " << which;
    }
  }
}

TEST(QcLogRhs, MoveColumnIntoTheRightHandSide) {
  std::mt19937 rng(9);
  LogWorld w(rng);
  for (int j = 0; j < w.n; ++j) {
    // Copies are needed because prob.b and the count array refer to the vectors that qcprs_moverhs
    // changes.
    std::vector<double> b = w.b;
    std::vector<int32_t> cnt = w.rowcnt;
    for (int k = w.aptr[j]; k < w.aptr[j + 1]; ++k) {
      const int i = w.asub[k];
      if (i < 0 || cnt[i] < 0 || w.aval[k] == 0.0) continue;
      b[i] -= 2.5 * w.aval[k];
      // Counts carry over between columns. Starting from 3, a row's fourth live entry brings it to
      // -1, and later columns then skip that row as removed.
      --cnt[i];
    }
    qcprs_moverhs(&w.prob, j, 2.5, w.rowcnt.data());
    EXPECT_EQ(w.b, b) << j;
    EXPECT_EQ(w.rowcnt, cnt) << j;
  }
}

}  // namespace
