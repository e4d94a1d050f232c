/*
 * Tests of qcprs_setup, which turns a separated quadratic problem into the presolve problem of a
 * qctask. A Model is laid out as an optprob, slqc_sepqby splits its quadratic parts into blocks in
 * a qpqc, SetupRun saves those blocks, and only then does qcprs_setup run, because it rewrites
 * them in place. expectequivalent rebuilds the values of the presolve columns from random points
 * and compares rows, blocks, objective and bounds with the Model, and ends with a check of the
 * matrix structure. The hand-made cases pin single rules, the random and Maros-Meszaros cases rely
 * on the equivalence check, and one test makes each allocation of the set-up fail in turn.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "qc_support.h"
#include "qcoptdir/qcprs.h"
#include "qcoptdir/qctask.h"
#include "support/memman_fixture.h"

namespace {

using qct::INF;
using qct::Model;
using qct::Trip;
using qct::View;

/* A block as the conversion made it, before the set-up rewrote it. */
struct OrigBlock {
  // part is the constraint the block belongs to, or -1 for the objective. The special term taken
  // from the squares depends on kind: ce·e0 for 1, ce·e0² for 2, ce·e0·e1 for 3.
  int kind, part;
  // Pairs of expanded column and weight, so a block's squares are the sum of weight·x².
  std::vector<std::pair<int, double>> mem;
  int e0, e1;
  double ce;
};

/* One set-up run on the optimizer's view of a problem. */
struct SetupRun {
  memman *mm = nullptr;
  qpqc *q = nullptr;
  qctask *task = nullptr;
  qcprs_prob prob{};
  std::vector<int32_t> pairs;
  int npairs = 0;
  // rcsep keeps the result of the separation apart from rc, so a test can tell an error there from
  // a code that the set-up itself returned.
  int rcsep = 0, rc = 0;
  std::vector<OrigBlock> orig;

  // Runs separation and set-up in the order they depend on each other and stops at the first
  // failure, 1 standing for an object that could not be made. The task exists only if the
  // separation succeeded, so callers must check the result before they read it.
  int go(const optprob *p, memman *m) {
    mm = m;
    q = qpqc_make(mm, nullptr);
    if (!q) return rc = 1;
    rcsep = slqc_sepqby(p, q, qct::denseldl);
    if (rcsep) return rc = rcsep;
    // The copy has to be taken here: the set-up drops members, redirects dsub and pair to presolve
    // columns and may change kind and pval, after which the original block cannot be recovered.
    for (int b = 0; b < q->nblocks; ++b) {
      OrigBlock o{q->kind[b], q->part[b], {}, q->pair[2 * b], q->pair[2 * b + 1], q->pval[b]};
      for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t)
        o.mem.push_back({q->dsub[t], q->dval[t]});
      orig.push_back(o);
    }
    task = qctask_make(mm, nullptr);
    if (!task) return rc = 1;
    task->tolpfeas = 1.0e-8;
    // Two entries for each constraint; the max keeps the buffer non-empty when the problem has no
    // constraints.
    pairs.assign(2 * std::max(p->numcon, 1), -7);
    int32_t np = 0;
    rc = qcprs_setup(task, p, q, &prob, pairs.data(), &np);
    npairs = np;
    return rc;
  }
  // Runs again from the destructor after an explicit call, so it depends on the free functions
  // leaving the pointers and prob in a state that can be freed once more.
  void release() {
    qcprs_freeprob(&prob);
    qctask_free(&task);
    qpqc_free(&q);
  }
  ~SetupRun() { release(); }
};

// A variable counts as fixed by key or by a range narrower than 1e-10: a BO variable with bounds
// lo and lo + 1e-11 is fixed, and blx is taken as its value. Columns from md.n on were added by
// the separation and are not fixed.
bool isfixed(const Model &md, int j) {
  if (j >= md.n) return false;
  const int bk = md.bkx[j];
  return bk == OPT_BK_FX ||
         ((bk == OPT_BK_BO || bk == 6 || bk == 7) && std::fabs(md.bux[j] - md.blx[j]) < 1e-10);
}

/* The model as the set-up must read it: entries of free variables at or
 * below 1e-10 are zeros. */
Model effective(const Model &md) {
  Model e = md;
  for (int j = 0; j < e.n; ++j) {
    // Fixed columns keep even their tiny entries: they still count in the activities computed from
    // the Model. Here "free" means not fixed, whatever the bound key.
    if (isfixed(md, j)) continue;
    auto &c = e.cols[j];
    c.erase(std::remove_if(
                c.begin(), c.end(),
                [](const std::pair<int, double> &x) { return std::fabs(x.second) <= 1e-10; }),
            c.end());
  }
  return e;
}

// Rebuilds a Model from the task's own problem so that expectequivalent can serve problems read
// from a file. A missing cc array reads as zero costs on the rows.
Model modelfrom(const optprob &p) {
  Model md(p.numcon, p.numvar);
  for (int i = 0; i < p.numcon; ++i) {
    md.row(i, p.bkc[i], p.blc[i], p.buc[i]);
    md.cc[i] = p.cc ? p.cc[i] : 0.0;
  }
  for (int j = 0; j < p.numvar; ++j) {
    md.var(j, p.bkx[j], p.blx[j], p.bux[j]);
    md.c[j] = p.c[j];
    for (int k = p.a->ptrb[j]; k < p.a->ptre[j]; ++k)
      md.cols[j].push_back({p.a->sub[k], p.a->val[k]});
  }
  md.cfix = p.cfix;
  // Objective and constraints share the qsubi, qsubj and qval arrays and differ only in the range
  // they occupy; a null qcbeg means that no constraint has a quadratic part.
  for (int k = p.qobeg; k < p.qoend; ++k) md.qobj.emplace_back(p.qsubi[k], p.qsubj[k], p.qval[k]);
  if (p.qcbeg)
    for (int i = 0; i < p.numcon; ++i)
      for (int k = p.qcbeg[i]; k < p.qcend[i]; ++k)
        md.qcon[i].emplace_back(p.qsubi[k], p.qsubj[k], p.qval[k]);
  return md;
}

/* The structure of the presolve problem: both orientations hold the same
 * entries, sorted, none at or below 1e-10; the maps invert colorig and
 * roworig. */
void expectstructure(const SetupRun &r) {
  const qcprs_prob &pr = r.prob;
  // The sets compare values exactly, so both orientations must hold the very same doubles. A set
  // would hide repeated entries, but the strict order checked in each column and row rules them
  // out.
  std::set<std::tuple<int, int, double>> bycol, byrow;
  for (int j = 0; j < pr.n; ++j) {
    for (int k = pr.aptr[j]; k < pr.aptr[j + 1]; ++k) {
      if (k > pr.aptr[j]) {
        EXPECT_LT(pr.asub[k - 1], pr.asub[k]) << "column " << j;
      }
      EXPECT_GT(std::fabs(pr.aval[k]), 1e-10);
      bycol.insert({pr.asub[k], j, pr.aval[k]});
    }
  }
  for (int i = 0; i < pr.m; ++i) {
    for (int k = pr.atptr[i]; k < pr.atptr[i + 1]; ++k) {
      if (k > pr.atptr[i]) {
        EXPECT_LT(pr.atsub[k - 1], pr.atsub[k]) << "row " << i;
      }
      byrow.insert({i, pr.atsub[k], pr.atval[k]});
    }
  }
  EXPECT_EQ(bycol, byrow);
  EXPECT_EQ(pr.aptr[pr.n], pr.nnzact);
  EXPECT_EQ(pr.atptr[pr.m], pr.nnzact);
  // nzfree counts room still unused, so entries in use and free room together must fit in the
  // allocated size.
  EXPECT_LE(pr.nnzact + pr.nzfree, pr.nzmax);
  EXPECT_EQ(pr.ncolact, pr.n);
  EXPECT_EQ(pr.nrowact, pr.m);
  const qcprs_state &st = r.task->prs;
  // A negative colorig marks the objective's column, which has no expanded index and so no entry
  // in colmap to invert.
  for (int j = 0; j < pr.n; ++j)
    if (pr.colorig[j] >= 0) {
      EXPECT_EQ(st.colmap[pr.colorig[j]], j);
    }
  for (int i = 0; i < pr.m; ++i) EXPECT_EQ(st.rowmap[pr.roworig[i]], i);
}

/* The presolve problem stands for the problem: at random points x (fixed
 * variables at their values) the expanded point (maps, y, slacks by key,
 * copies, the objective column) satisfies A·x_e = b, each block's squares
 * less its special term and h equal s·(q_k + a_k'x - bound) of its row,
 * c·x_e + cfix is the objective, and the bounds are those of the sources. */
void expectequivalent(const SetupRun &r, const Model &md0, int points, unsigned seed) {
  const Model md = effective(md0);
  const qcprs_prob &pr = r.prob;
  const qcprs_state &st = r.task->prs;
  const qpqc *q = r.q;
  // Expanded columns are numbered variables first, then the nqvar added by the separation from
  // nvar, then one slack per constraint from nexp, then the copies from nexp + ncon. The tests on
  // e below depend on this order.
  const int nvar = md.n, ncon = md.m, nexp = nvar + st.nqvar;
  ASSERT_EQ(st.nvar, nvar);
  ASSERT_EQ(st.ncon, ncon);
  // Every copy column comes with one link row that ties it to its source.
  ASSERT_EQ(st.nqccol, st.nqcrow);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int t = 0; t < points; ++t) {
    std::vector<double> x(nvar);
    // The points ignore the bounds. That is enough because the relations checked are identities in
    // x, which hold at infeasible points too; only fixed variables must sit at their values, since
    // those were folded into constants.
    for (int j = 0; j < nvar; ++j) x[j] = isfixed(md, j) ? md.blx[j] : u(rng);
    const auto y = qct::yvalues(q, nvar, x);
    const auto act = md.acts(x);
    auto value = [&](int c) { return c < nvar ? x[c] : y[c - nvar]; };
    // NAN marks a column that nothing has given a value yet; the check after the blocks catches
    // those left over.
    std::vector<double> xe(pr.n, NAN);
    std::vector<int> copyof(pr.n, -1);
    for (int j = 0; j < pr.n; ++j) {
      const int e = pr.colorig[j];
      if (e < 0) continue;
      if (e < nexp) {
        xe[j] = value(e);
      } else if (e < nexp + ncon) {
        const int i = e - nexp;
        const double lin = act[i];
        // A LO or UP slack measures the distance to the bound, so 0 is its lower limit: with blc =
        // 1 and an activity of 3 it is 2. For a BO row it is the negated activity, which is why
        // its bounds are swapped and negated further down.
        xe[j] = md.bkc[i] == OPT_BK_LO   ? lin - md.blc[i]
                : md.bkc[i] == OPT_BK_UP ? md.buc[i] - lin
                                         : -lin;
      }
    }
    /* copies and the blocks' columns, block by block against the blocks
     * as the conversion made them */
    int objcol = -1;
    for (int b = 0; b < q->nblocks; ++b) {
      const OrigBlock &o = r.orig[b];
      // Writes to v only when the column is fixed, so v may be read only after a true result.
      auto fixedv = [&](int c, double *v) {
        if (!isfixed(md, c)) return false;
        *v = md.blx[c];
        return true;
      };
      double va = 0, vb = 0;
      const bool fa = (o.kind == 2 || o.kind == 3) && fixedv(o.e0, &va);
      const bool fb = o.kind == 3 && fixedv(o.e1, &vb);
      // A cone survives only while its special term still varies as a cone should. A fixed column
      // in kind 2 makes the term constant, as do two fixed ones in kind 3. One fixed at about 0 in
      // kind 3 removes the term, and one fixed elsewhere leaves it linear in the other column:
      // x2·x3 with x3 = 2 becomes 2·x2, kind 1 with pval 2.
      const bool cone =
          (o.kind == 2 && !fa) || (o.kind == 3 && !(fa && fb) && !(fa && std::fabs(va) <= 1e-10) &&
                                   !(fb && std::fabs(vb) <= 1e-10));
      // Accepts either the source's own column or a copy of it, and gives a copy the value of its
      // source. The ASSERTs leave only this lambda, so the caller carries on after a failure.
      auto bind = [&](int col, int src) {
        ASSERT_GE(col, 0);
        ASSERT_LT(col, pr.n);
        const int e = pr.colorig[col];
        if (e >= nexp + ncon) {
          EXPECT_EQ(copyof[col], -1) << "a copy serves one place";
          copyof[col] = src;
          xe[col] = value(src);
        } else {
          EXPECT_EQ(e, src) << "block " << b;
        }
      };
      // w walks the rewritten members in step with the saved ones, which requires the set-up to
      // keep their order. Fixed members are skipped, except those with a nonzero value in a
      // surviving cone, which must still be there.
      int w = q->dstart[b];
      for (auto &m : o.mem) {
        double v;
        if (fixedv(m.first, &v) && !(cone && v != 0.0)) continue; /* into the constants */
        ASSERT_LT(w, q->dstart[b + 1]) << "block " << b;
        EXPECT_EQ(q->dval[w], m.second);
        bind(q->dsub[w++], m.first);
      }
      EXPECT_EQ(w, q->dstart[b + 1]) << "block " << b;
      if (o.kind == 1) {
        EXPECT_EQ(q->kind[b], 1);
        // Only noted here: the value of this column is the sum of the objective's squares, and
        // their copies may not have values until all blocks are bound.
        objcol = q->pair[2 * b];
      } else if (o.kind == 0) {
        if (q->kind[b] == 1) {
          /* the slack bounds the squares, less what the fixed members take */
          const int sl = q->pair[2 * b];
          EXPECT_EQ(pr.colorig[sl], nexp + o.part) << "the slack bounds the squares";
          EXPECT_EQ(q->pval[b], 1.0);
          // The slack was filled from the linear part alone. With an UP bound of 4, a linear part
          // of 1 and a fixed member of weight 1 at value 1, the remaining squares have 4 - 1 - 1 =
          // 2 left.
          for (auto &mm : o.mem)
            if (isfixed(md, mm.first)) xe[sl] -= mm.second * md.blx[mm.first] * md.blx[mm.first];
        }
      } else if (!cone) {
        EXPECT_EQ(q->kind[b], 0) << b;
      } else if (o.kind == 2) {
        EXPECT_EQ(q->kind[b], 2);
        bind(q->pair[2 * b], o.e0);
      } else if (fa || fb) {
        EXPECT_EQ(q->kind[b], 1);
        EXPECT_EQ(q->pval[b], o.ce * (fa ? va : vb));
        bind(q->pair[2 * b], fa ? o.e1 : o.e0);
      } else {
        EXPECT_EQ(q->kind[b], 3);
        bind(q->pair[2 * b], o.e0);
        bind(q->pair[2 * b + 1], o.e1);
      }
    }
    for (int j = 0; j < pr.n; ++j)
      if (pr.colorig[j] >= nexp + ncon) {
        EXPECT_GE(copyof[j], 0) << "copy " << j << " serves a block";
      }
    auto squares = [&](int b) {
      long double s = 0;
      for (int k = q->dstart[b]; k < q->dstart[b + 1]; ++k)
        s += (long double)q->dval[k] * xe[q->dsub[k]] * xe[q->dsub[k]];
      return (double)s;
    };
    // Must follow the block loop, since squares reads the values of the copies set there.
    if (objcol >= 0) {
      for (int b = 0; b < q->nblocks; ++b)
        if (q->part[b] == -1) xe[objcol] = squares(b);
    }
    for (int j = 0; j < pr.n; ++j)
      ASSERT_FALSE(std::isnan(xe[j])) << "column " << j << " has a value";

    /* A·x_e = b */
    std::vector<long double> ax(pr.m, 0.0L), scale(pr.m, 0.0L);
    for (int j = 0; j < pr.n; ++j)
      for (int k = pr.aptr[j]; k < pr.aptr[j + 1]; ++k) {
        ax[pr.asub[k]] += (long double)pr.aval[k] * xe[j];
        scale[pr.asub[k]] += std::fabs((long double)pr.aval[k] * xe[j]);
      }
    /* a row without a slack holds only where x meets its bound */
    for (int i = 0; i < pr.m; ++i) {
      const int e = pr.roworig[i];
      // A row of the problem with no slack is an equality, which a random x does not meet. Its
      // residual must then equal the amount by which x misses the bound: activity 5 against blc =
      // 2 has to give 3. Rows numbered from ncon on belong to added variables and links and must
      // hold exactly.
      const bool bare = e < ncon && st.colmap[nexp + e] < 0;
      const double viol = bare ? act[e] - md.blc[e] : 0.0;
      EXPECT_LE(
          std::fabs((double)(ax[i] - pr.b[i]) - viol),
          1e-12 * (double)(1 + scale[i] + std::fabs(pr.b[i]) + (bare ? std::fabs(act[e]) : 0)))
          << "row " << i << " (expanded " << e << ") point " << t;
    }

    /* the blocks of the constraints */
    for (int b = 0; b < q->nblocks; ++b) {
      const int k = q->part[b];
      if (k < 0) continue;
      // For a LO row both sides are negated, so each block reads as squares - special - h <= 0.
      // For x1² + x2² <= 4 with x1 fixed at 1, h is 3; at x2 = 1 the left side is 1 - 3 = -2 and
      // the right side 1 + 1 - 4 = -2.
      const double s = md.bkc[k] == OPT_BK_LO ? -1.0 : 1.0;
      const double bound = s < 0 ? md.blc[k] : md.buc[k];
      double special = 0.0;
      const int p0 = q->pair[2 * b], p1 = q->pair[2 * b + 1];
      if (q->kind[b] == 1) special = q->pval[b] * xe[p0];
      if (q->kind[b] == 2) special = q->pval[b] * xe[p0] * xe[p0];
      if (q->kind[b] == 3) special = q->pval[b] * xe[p0] * xe[p1];
      const double h = q->kind[b] == 0 ? q->aux[b] : 0.0;
      const double lhs = squares(b) - special - h;
      const double rhs = s * (Model::quad(md.qcon[k], x) + act[k] - bound);
      EXPECT_NEAR(lhs, rhs, 1e-10 * (1 + std::fabs(squares(b)) + std::fabs(special) + std::fabs(h)))
          << "block " << b << " of constraint " << k << " point " << t;
    }
    /* the objective */
    long double obj = r.task->cfix + pr.cfix;
    double oscale = std::fabs(r.task->cfix);
    for (int j = 0; j < pr.n; ++j) {
      obj += (long double)pr.c[j] * xe[j];
      oscale += std::fabs(pr.c[j] * xe[j]);
    }
    /* rows without a slack hold only where x meets them */
    long double want = md.objective(x);
    // The set-up charges a row without a slack at its bound, while md.objective uses the true
    // activity. With cc = 2, blc = 1 and activity 4 the two differ by 2·(4 - 1) = 6, which is
    // taken off.
    for (int i = 0; i < ncon; ++i)
      if (st.rowmap[i] >= 0 && st.colmap[nexp + i] < 0)
        want -= (long double)md.cc[i] * (act[i] - md.blc[i]);
    EXPECT_NEAR((double)obj, (double)want, 1e-10 * (1 + oscale)) << "point " << t;
  }
  /* bounds as their sources */
  for (int j = 0; j < pr.n; ++j) {
    const int e = pr.colorig[j];
    if (e < 0) {
      // This is the objective's column: it stands for the sum of the squares, hence cost 1 and a
      // lower bound of 0.
      EXPECT_EQ(pr.bk[j], OPT_BK_LO);
      EXPECT_EQ(pr.bl[j], 0.0);
      EXPECT_EQ(pr.c[j], 1.0);
    } else if (e < nvar) {
      EXPECT_EQ(pr.bk[j], md.bkx[e]);
      EXPECT_EQ(pr.bl[j], md.blx[e]);
      EXPECT_EQ(pr.bu[j], md.bux[e]);
      /* the cost of the free rows' activities joins the variables' */
      double c = md.c[e];
      for (auto &en : md.cols[e])
        if (md.bkc[en.first] == OPT_BK_FR) c += md.cc[en.first] * en.second;
      EXPECT_NEAR(pr.c[j], c, 1e-14 * (1 + std::fabs(c)));
    } else if (e < nexp || e >= nexp + ncon) {
      EXPECT_EQ(pr.bk[j], OPT_BK_FR) << "added columns and copies are free";
      EXPECT_EQ(pr.c[j], 0.0);
    } else {
      const int i = e - nexp;
      // The slack of a BO row is minus the activity, so a row within [-3, 1] gives a slack within
      // [-1, 3].
      if (md.bkc[i] == OPT_BK_BO) {
        EXPECT_EQ(pr.bk[j], OPT_BK_BO);
        EXPECT_EQ(pr.bl[j], -md.buc[i]);
        EXPECT_EQ(pr.bu[j], -md.blc[i]);
      } else {
        EXPECT_EQ(pr.bk[j], OPT_BK_LO);
        EXPECT_EQ(pr.bl[j], 0.0);
      }
    }
  }
  expectstructure(r);
}

/* ---- hand-made problems ---- */

class QcSetup : public testalloc::MemmanFixture {
 protected:
  // run and view took their memory from the fixture's mm, so both are released before the base
  // class tears down.
  void TearDown() override {
    run.release();
    view.release();
    MemmanFixture::TearDown();
  }
  int go(const Model &md) {
    // The old run must be freed first: the assignment overwrites its pointers, and they could not
    // be freed afterwards. The temporary holds only null pointers, so its destructor takes nothing
    // from run.
    run.release();
    run = SetupRun{};
    view.build(md, mm);
    return run.go(&view.p, mm);
  }
  /* the presolve column of expanded column e, and the rows of column j */
  int col(int e) const { return run.task->prs.colmap[e]; }
  std::map<int, double> column(int j) const {
    std::map<int, double> c;
    for (int k = run.prob.aptr[j]; k < run.prob.aptr[j + 1]; ++k)
      c[run.prob.asub[k]] = run.prob.aval[k];
    return c;
  }
  View view;
  SetupRun run;
};

// x1 has bounds, so the block uses a free copy of it, tied by the link row copy - x1 = 0; x2 is
// free and needs none. With 3 variables, no added ones and no constraints, the first copy has the
// expanded index 3.
TEST_F(QcSetup, MemberCopiesAndFreeMembers) {
  Model md(0, 3);
  md.var(1, OPT_BK_BO, 2.0, 3.0);
  md.qobj = {{1, 1, 2.0}, {2, 2, 4.0}};
  ASSERT_EQ(go(md), 0);
  const qcprs_state &st = run.task->prs;
  EXPECT_EQ(st.nqccol, 1);
  EXPECT_EQ(st.nqcrow, 1);
  const qpqc *q = run.q;
  ASSERT_EQ(q->nblocks, 1);
  const int copy = q->dsub[0], x2 = q->dsub[1];
  EXPECT_EQ(run.prob.colorig[copy], 3 + 0 + 0); /* the first copy: after variables and slacks */
  EXPECT_EQ(run.prob.bk[copy], OPT_BK_FR);
  EXPECT_EQ(x2, col(2)) << "a free member is used directly";
  // No constraints and no rows of added variables come before it, so the first link row is
  // expanded row 0.
  const int link = st.rowmap[0 + 0 + 0];
  EXPECT_EQ(column(copy), (std::map<int, double>{{link, 1.0}}));
  EXPECT_EQ(column(col(1)), (std::map<int, double>{{link, -1.0}}));
  EXPECT_EQ(run.prob.b[link], 0.0);
  expectequivalent(run, md, 5, 1);
}

TEST_F(QcSetup, RotatedPairWithAFixedExtraColumn) {
  /* x1² <= x2·x3 (UP row, kind 3, ce 1) */
  Model md(1, 4);
  md.row(0, OPT_BK_UP, -INF, 0.0);
  md.var(1, OPT_BK_FR, -INF, INF);
  md.var(2, OPT_BK_LO, 0.0, INF);
  // The diagonal entry 2.0 stands for x1², because the diagonal is halved, while the off-diagonal
  // -1.0 stands for the whole product -x2·x3.
  md.qcon[0] = {{1, 1, 2.0}, {3, 2, -1.0}};
  md.var(3, OPT_BK_FX, 2.0, 2.0);
  ASSERT_EQ(go(md), 0);
  ASSERT_EQ(run.q->nblocks, 1);
  EXPECT_EQ(run.q->kind[0], 1);
  EXPECT_EQ(run.q->pval[0], 2.0);
  EXPECT_EQ(run.q->pair[0], col(2));
  // The pair names the fixed column, 3, and the constraint it belonged to, 0. When x3 is fixed at
  // 0 the product is gone and no pair is recorded.
  ASSERT_EQ(run.npairs, 1);
  EXPECT_EQ(run.pairs[0], 3);
  EXPECT_EQ(run.pairs[1], 0);
  // The constraint lives on as a block without a linear row, marked -2; the emptied linear rows in
  // EmptyRows give -1 instead.
  EXPECT_EQ(run.task->prs.rowmap[0], -2);
  expectequivalent(run, md, 5, 2);

  /* fixed at 0: the squares are bounded by 0 */
  md.var(3, OPT_BK_FX, 0.0, 0.0);
  ASSERT_EQ(go(md), 0);
  EXPECT_EQ(run.q->kind[0], 0);
  EXPECT_EQ(run.q->aux[0], 0.0);
  EXPECT_EQ(run.npairs, 0);
  expectequivalent(run, md, 5, 3);
}

TEST_F(QcSetup, FixedMembers) {
  /* x1² + x2² <= 4 with x1 fixed at 1 */
  Model md(1, 3);
  md.row(0, OPT_BK_UP, -INF, 4.0);
  md.var(1, OPT_BK_FX, 1.0, 1.0);
  md.qcon[0] = {{1, 1, 2.0}, {2, 2, 2.0}};
  ASSERT_EQ(go(md), 0);
  EXPECT_EQ(run.q->kind[0], 0);
  // The fixed member moves to the constant, 4 - 1·1² = 3, and one member, x2, stays in the block.
  EXPECT_EQ(run.q->aux[0], 3.0);
  EXPECT_EQ(run.q->dstart[1], 1);
  expectequivalent(run, md, 3, 4);

  /* a fixed member of a cone stays, as a copy pinned at its value */
  struct Cone {
    const char *what;
    std::vector<Trip> trips;
  };
  for (const Cone &c : {Cone{"x1² <= x2·x3", {{1, 1, 2.0}, {3, 2, -1.0}}},
                        Cone{"x1² + x2² <= t²", {{1, 1, 2.0}, {2, 2, 2.0}, {3, 3, -2.0}}}}) {
    Model mc(1, 4);
    mc.row(0, OPT_BK_UP, -INF, 0.0);
    mc.var(1, OPT_BK_FX, 2.0, 2.0);
    mc.var(3, OPT_BK_LO, 0.0, INF);
    // x2 is half of the rotated pair in the first case and must not be negative; in the second it
    // is a plain member and may take either sign.
    mc.var(2, c.trips.size() == 2 ? OPT_BK_LO : OPT_BK_FR, 0.0, INF);
    mc.qcon[0] = c.trips;
    ASSERT_EQ(go(mc), 0) << c.what;
    EXPECT_EQ(run.q->kind[0], c.trips.size() == 2 ? 3 : 2) << c.what;
    const int pin = run.q->dsub[run.q->dstart[0]];
    // Indices from 4 variables + 1 constraint = 5 on belong to copies.
    EXPECT_GE(run.prob.colorig[pin], 4 + 1) << c.what;
    // The link row reads copy - x1 = 0. With x1 fixed at 2 its term moves to the right-hand side,
    // so the row keeps the single entry 1.0 and b becomes 2.
    const auto cp = column(pin);
    ASSERT_EQ(cp.size(), 1u) << c.what;
    EXPECT_EQ(cp.begin()->second, 1.0);
    EXPECT_EQ(run.prob.b[cp.begin()->first], 2.0) << "the link row pins the copy";
    EXPECT_EQ(run.prob.atptr[cp.begin()->first + 1] - run.prob.atptr[cp.begin()->first], 1);
    expectequivalent(run, mc, 3, 5);
  }
}

TEST_F(QcSetup, EmptyRows) {
  /* a fixed row whose fixed part misses it */
  Model md(1, 2);
  md.var(1, OPT_BK_FX, 1.0, 1.0);
  md.cols[1] = {{0, 1.0}};
  md.cols[0] = {{0, 1e-11}}; /* at or below 1e-10: no entry */
  md.row(0, OPT_BK_FX, 2.0, 2.0);
  ASSERT_EQ(go(md), 12);
  EXPECT_EQ(run.task->status, -1);
  // A row with no entries left is accepted when its constant misses the bound only slightly. The
  // cases here accept misses of 1e-7 and 5e-7 and refuse 2e-6, so the limit is looser than the
  // tolpfeas of 1e-8 set in SetupRun::go.
  md.row(0, OPT_BK_FX, 1.0 + 1e-7, 1.0 + 1e-7);
  ASSERT_EQ(go(md), 0);
  EXPECT_EQ(run.task->prs.rowmap[0], -1);

  /* x <= 1 with x fixed at 1: the row holds at its bound and goes */
  md.row(0, OPT_BK_UP, -INF, 1.0);
  ASSERT_EQ(go(md), 0);
  EXPECT_EQ(run.task->prs.rowmap[0], -1);
  EXPECT_EQ(run.task->prs.colmap[2 + 0], -1) << "no slack";
  md.row(0, OPT_BK_UP, -INF, 1.0 - 2e-6);
  ASSERT_EQ(go(md), 12);
  md.row(0, OPT_BK_LO, 1.0 + 5e-7, INF);
  ASSERT_EQ(go(md), 0);
  md.row(0, OPT_BK_LO, 1.0 + 2e-6, INF);
  ASSERT_EQ(go(md), 12);
  md.row(0, OPT_BK_BO, -3.0, 1.0);
  ASSERT_EQ(go(md), 0);
  // The fixed activity is 1, inside [-3, 1] above but 0.5 below this range. The free row that
  // follows has no bound to miss.
  md.row(0, OPT_BK_BO, 1.5, 3.0);
  ASSERT_EQ(go(md), 12);
  md.row(0, OPT_BK_FR, -INF, INF);
  ASSERT_EQ(go(md), 0);

  /* a sum of squares bounded below its fixed part */
  Model mq(1, 3);
  mq.row(0, OPT_BK_UP, -INF, 0.5);
  mq.var(1, OPT_BK_FX, 1.0, 1.0);
  mq.qcon[0] = {{1, 1, 2.0}, {2, 2, 2.0}};
  // With x1 fixed at 1 the rest would have to satisfy x2² <= 0.5 - 1 = -0.5, which no x2 can.
  ASSERT_EQ(go(mq), 12);
  EXPECT_EQ(run.task->status, -1);

  /* a cone whose row keeps a linear term */
  Model mc(1, 4);
  mc.row(0, OPT_BK_UP, -INF, 0.0);
  mc.qcon[0] = {{1, 1, 2.0}, {3, 3, -2.0}};
  mc.cols[2] = {{0, 1.0}};
  // A cone leaves no place for a linear term or a constant in its row, so both give 18; a
  // right-hand side of 1e-9 still passes as zero.
  ASSERT_EQ(go(mc), 18);
  mc.cols[2].clear();
  mc.row(0, OPT_BK_UP, -INF, 1.0);
  ASSERT_EQ(go(mc), 18) << "a constant beside a cone";
  mc.row(0, OPT_BK_UP, -INF, 1e-9);
  ASSERT_EQ(go(mc), 0);
}

TEST_F(QcSetup, NothingLeft) {
  Model md(2, 3);
  for (int j = 0; j < 3; ++j) md.var(j, OPT_BK_FX, 1.0 + j, 1.0 + j);
  md.cols[0] = {{0, 1.0}, {1, 2.0}};
  md.row(0, OPT_BK_UP, -INF, 5.0);
  md.row(1, OPT_BK_FR, -INF, INF);
  md.c = {1.0, 2.0, 3.0};
  md.cfix = 0.5;
  ASSERT_EQ(go(md), 0);
  EXPECT_EQ(run.prob.n, 0);
  EXPECT_EQ(run.prob.m, 0);
  // With every variable fixed, the whole objective moves to the task's constant: 0.5 + 1·1 + 2·2 +
  // 3·3 = 14.5.
  EXPECT_EQ(run.task->cfix, 0.5 + 1 + 4 + 9);
}

/* ---- random problems with every key ---- */

/* Rows of every key, variables of every key, blocks of every kind whose
 * columns take every key, a variable in two blocks, fixed variables in
 * rows and blocks; bounds of the linear rows around a random point so
 * that rows left empty are feasible. */
Model randomqcqp(std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0, 1), val(-3, 3);
  const int n = 30 + (int)(u(rng) * 8), mlin = 6 + (int)(u(rng) * 6);
  const int keys[] = {OPT_BK_LO, OPT_BK_UP, OPT_BK_FX, OPT_BK_FR, OPT_BK_BO};
  // One block for each entry, in the rows after the linear ones: 0 is a sum of squares, 1 one with
  // a linear part, 2 a cone with a squared head, 3 a cone with a product of two heads.
  const std::vector<int> kinds = {0, 0, 1, 2, 3, 3};
  const int m = mlin + (int)kinds.size();
  Model md(m, n);
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    x0[j] = val(rng);
    const int bk = keys[(int)(u(rng) * 5)];
    const double lo = x0[j] - 2 * u(rng), hi = x0[j] + 2 * u(rng);
    switch (bk) {
      case OPT_BK_LO:
        // A bound of 0 may lie above x0, which does no harm: only the fixed values have to agree
        // with x0, because rows left without entries depend on nothing else.
        md.var(j, bk, u(rng) < 0.4 ? 0.0 : lo, INF);
        break;
      case OPT_BK_UP:
        md.var(j, bk, -INF, hi);
        break;
      case OPT_BK_FX:
        md.var(j, bk, x0[j], x0[j]);
        break;
      case OPT_BK_BO:
        // One in five of these gets a range of 1e-11, which isfixed treats as fixed although the
        // key is BO.
        md.var(j, bk, lo, u(rng) < 0.2 ? lo + 1e-11 : hi);
        break;
      default:
        md.var(j, bk, -INF, INF);
        break;
    }
    md.c[j] = u(rng) < 0.3 ? 0.0 : val(rng);
  }
  /* the blocks: disjoint columns within a block, one member shared by the
   * first two blocks */
  std::vector<int> perm(n);
  for (int j = 0; j < n; ++j) perm[j] = j;
  std::shuffle(perm.begin(), perm.end(), rng);
  int next = 0;
  // Does not check the end of perm. At most 25 columns are taken: 1 shared, 16 further members, 5
  // heads and 3 for the objective, against n >= 30. Check this sum again before adding blocks or
  // members.
  auto take = [&]() { return perm[next++]; };
  const int shared = take();
  /* extra columns of cones are not negative (the heads); a fixed one at a
   * value away from 0 */
  auto head = [&](int j) {
    const int bk = md.bkx[j];
    if (isfixed(md, j)) {
      // The value is drawn once and then copied to bux; a second draw would give a different upper
      // bound.
      md.var(j, OPT_BK_FX, 0.5 + u(rng), 0.0);
      md.bux[j] = md.blx[j];
    } else if (bk == OPT_BK_UP) {
      md.bux[j] = std::fabs(md.bux[j]) + 1;
    } else if (bk != OPT_BK_FR) {
      md.blx[j] = std::fabs(md.blx[j]) * (u(rng) < 0.5 ? 0.0 : 1.0);
      // The new lower bound may have passed the old upper one, for example when -3 became 3, so
      // the upper bound is set afresh above it.
      if (bk == OPT_BK_BO) md.bux[j] = md.blx[j] + 1 + u(rng);
    }
  };
  for (int b = 0; b < (int)kinds.size(); ++b) {
    const int i = mlin + b;
    auto &q = md.qcon[i];
    const int nm = 2 + (int)(u(rng) * 2);
    std::vector<int> mem;
    if (b < 2) mem.push_back(shared);
    while ((int)mem.size() < nm) mem.push_back(take());
    // Squares enter with a plus sign in an UP row and a minus sign in a LO row, so the constraint
    // is convex either way.
    const double s = u(rng) < 0.5 ? 1.0 : -1.0; /* UP or LO */
    // The factor 2 offsets the halved diagonal, which leaves weights between 0.5 and 1.5.
    for (int j : mem) q.emplace_back(j, j, s * (0.5 + u(rng)) * 2);
    md.cc[i] = 0.0; /* a slack stands for the linear part only */
    switch (kinds[b]) {
      case 0:
        if (b == 1)
          for (int j = 0; j < n; ++j)
            if (u(rng) < 0.2) md.cols[j].push_back({i, val(rng)});
        // Three fixed members of weight up to 1.5 and size up to 5 take at most 3·1.5·25 = 112.5,
        // so the squares alone do not pass 200.
        md.row(i, s > 0 ? OPT_BK_UP : OPT_BK_LO, s > 0 ? -INF : -200.0, s > 0 ? 200.0 : INF);
        break;
      case 1: /* a sum of squares with a linear part: the slack bounds it */
        for (int j = 0; j < n; ++j)
          if (u(rng) < 0.3) md.cols[j].push_back({i, val(rng)});
        md.row(i, s > 0 ? OPT_BK_UP : OPT_BK_LO, s > 0 ? -INF : -50.0, s > 0 ? 50.0 : INF);
        break;
      case 2: {
        const int h = take();
        head(h);
        q.emplace_back(h, h, -s * (0.5 + u(rng)) * 2);
        md.row(i, s > 0 ? OPT_BK_UP : OPT_BK_LO, s > 0 ? -INF : 0.0, s > 0 ? 0.0 : INF);
        break;
      }
      default: {
        const int h1 = take(), h2 = take();
        head(h1);
        head(h2);
        // The larger index goes first, which keeps the entry in the lower triangle. There is no
        // factor 2, since an off-diagonal entry already stands for the whole product.
        q.emplace_back(std::max(h1, h2), std::min(h1, h2), -s * (0.5 + u(rng)));
        md.row(i, s > 0 ? OPT_BK_UP : OPT_BK_LO, s > 0 ? -INF : 0.0, s > 0 ? 0.0 : INF);
        break;
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    const int j = take();
    md.qobj.emplace_back(j, j, 1 + u(rng));
  }
  /* linear rows last, around the point with the final fixed values */
  for (int j = 0; j < n; ++j)
    if (isfixed(md, j)) x0[j] = md.blx[j];
  for (int i = 0; i < mlin; ++i) {
    double act = 0;
    for (int j = 0; j < n; ++j)
      if (u(rng) < 0.25) {
        // Now and then an entry falls below the 1e-10 cut, so the dropping of small entries is
        // exercised as well.
        const double a = u(rng) < 0.05 ? 1e-12 : val(rng);
        md.cols[j].push_back({i, a});
        act += a * x0[j];
      }
    const int bk = keys[(int)(u(rng) * 5)];
    const double lo = act - u(rng), hi = act + u(rng);
    md.row(i, bk,
           bk == OPT_BK_LO || bk == OPT_BK_BO ? lo
           : bk == OPT_BK_FX                  ? act
                                              : -INF,
           bk == OPT_BK_UP || bk == OPT_BK_BO ? hi
           : bk == OPT_BK_FX                  ? act
                                              : INF);
    // Gives some BO rows equal bounds.
    if (bk == OPT_BK_BO && u(rng) < 0.2) md.buc[i] = md.blc[i];
    md.cc[i] = u(rng) < 0.5 ? 0.0 : val(rng);
  }
  md.cfix = val(rng);
  return md;
}

TEST_F(QcSetup, RandomProblemsWithEveryKey) {
  std::mt19937 rng(2024);
  int solved = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Model md = randomqcqp(rng);
    const int rc = go(md);
    // Checked before rc, because go passes on the separation's code and a 12 from there would
    // otherwise be skipped as infeasible.
    ASSERT_EQ(run.rcsep, 0) << trial;
    if (rc == 12) continue; /* fixed members past a bound */
    ASSERT_EQ(rc, 0) << trial;
    ++solved;
    expectequivalent(run, md, 3, 100 + trial);
    if (HasFatalFailure() || HasFailure()) {
      ADD_FAILURE() << "trial " << trial;
      return;
    }
  }
  // Keeps the skipped trials from emptying the test: at least 50 of the 60 must reach the full
  // check.
  EXPECT_GE(solved, 50);
}

/* A factored objective: the new variables and their rows come along. */
TEST_F(QcSetup, FactoredObjective) {
  Model md(2, 4);
  // The entries (1,0) and (3,2) couple variables, so the objective has to be factored, which adds
  // variables and rows defining them. x2 is fixed and takes part in that, so its share must end up
  // in constants.
  md.qobj = {{0, 0, 2.0}, {1, 0, 1.0}, {1, 1, 3.0}, {2, 2, 1.0}, {3, 2, -0.5}, {3, 3, 1.0}};
  md.var(0, OPT_BK_LO, 0.0, INF);
  md.var(2, OPT_BK_FX, 1.5, 1.5);
  md.cols[0] = {{0, 1.0}};
  md.cols[1] = {{0, 2.0}, {1, 1.0}};
  md.cols[3] = {{1, -1.0}};
  md.row(0, OPT_BK_LO, 1.0, INF);
  md.row(1, OPT_BK_BO, -1.0, 2.0);
  ASSERT_EQ(go(md), 0);
  EXPECT_EQ(run.q->lpart, -1);
  EXPECT_EQ(run.task->prs.nqvar, run.q->nnew);
  EXPECT_GT(run.task->prs.nqlin, 0);
  expectequivalent(run, md, 10, 7);

  /* a factored constraint with a linear part: its squares under the slack */
  Model mc(2, 4);
  mc.row(0, OPT_BK_UP, -INF, 4.0);
  mc.row(1, OPT_BK_LO, -1.0, INF);
  mc.qcon[0] = {{0, 0, 2.0}, {1, 0, 1.0}, {1, 1, 2.0}, {3, 3, 1.0}};
  mc.cols[2] = {{0, 3.0}, {1, 1.0}};
  mc.cols[0] = {{1, 1.0}};
  mc.var(3, OPT_BK_FX, 0.5, 0.5);
  ASSERT_EQ(go(mc), 0);
  // lpart names the factored part: constraint 0 here, the objective as -1 above.
  EXPECT_EQ(run.q->lpart, 0);
  EXPECT_EQ(run.q->kind[0], 1);
  expectequivalent(run, mc, 10, 8);
}

/* Out of memory at every allocation of the set-up: 1, and nothing left. */
TEST(QcSetupAlloc, EveryFailureGivesOne) {
  std::mt19937 rng(77);
  const Model md = randomqcqp(rng);
  int failures = 0;
  // Fails the k-th allocation of the set-up for k = 1, 2, and so on. Once k exceeds the number of
  // allocations nothing fails, the set-up returns 0 and the loop ends.
  for (long k = 1;; ++k) {
    testalloc::reset();
    memman *mm = memman_make(testalloc::alloc, testalloc::release);
    int rc;
    {
      View view;
      view.build(md, mm);
      SetupRun r;
      // The steps of SetupRun::go are repeated by hand so that the failure can be armed after the
      // separation and the task are done; counting from calls() leaves their allocations out.
      r.mm = mm;
      r.q = qpqc_make(mm, nullptr);
      ASSERT_EQ(slqc_sepqby(&view.p, r.q, qct::denseldl), 0);
      r.task = qctask_make(mm, nullptr);
      r.task->tolpfeas = 1e-8;
      std::vector<int32_t> pairs(2 * md.m);
      int32_t np = 0;
      testalloc::fail_at() = testalloc::calls() + k;
      rc = qcprs_setup(r.task, &view.p, r.q, &r.prob, pairs.data(), &np);
      // Disarmed at once, so that nothing after the set-up can hit the failure.
      testalloc::fail_at() = 0;
      if (rc == 1) {
        EXPECT_EQ(r.prob.b, nullptr);
        EXPECT_EQ(r.prob.asub, nullptr);
      }
      r.release();
    }
    // The inner scope has closed, so view and r have given back their memory before the manager
    // goes; whatever is still live was leaked.
    memman_delete(&mm);
    EXPECT_EQ(testalloc::live(), 0) << k;
    if (rc != 1) {
      EXPECT_EQ(rc, 0);
      break;
    }
    ++failures;
  }
  // Shows that the loop really reached failing allocations and did not end at the first k.
  EXPECT_GE(failures, 8);
}

/* ---- the 50 diagonal problems of the Maros-Meszaros set, with a row
 * sum_{j mod 3 = 0} x_j² <= 10·|S| ---- */

class QcSetupMaros : public ::testing::TestWithParam<std::string> {};

TEST_P(QcSetupMaros, Equivalent) {
  const std::string file = qct::shared("maros/" + GetParam() + ".QPS.gz");
  if (!qct::exists(file)) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS), 0);
  ASSERT_EQ(KRV_readdata(env, task, file.c_str()), 0);
  int m = 0, n = 0;
  KRV_getnumcon(env, task, &m);
  KRV_getnumvar(env, task, &n);
  std::vector<int> S;
  std::vector<double> two;
  for (int j = 0; j < n; j += 3) {
    S.push_back(j);
    two.push_back(2.0);
  }
  ASSERT_EQ(KRV_append(env, task, 1, 1), 0);
  // m was read before the append, so it is the index of the new row.
  ASSERT_EQ(KRV_putbound(env, task, 1, m, KRV_BK_UP, -1e30, 10.0 * S.size()), 0);
  ASSERT_EQ(KRV_putqconk(env, task, m, (int)S.size(), S.data(), S.data(), two.data()), 0);
  /* where the fixed members alone pass 10·|S| (QPCSTAIR, UBH1) the row is
   * infeasible; it is then widened by their part */
  for (int pass = 0; pass < 2; ++pass) {
    // The view is fetched again on each pass, since the first may have changed the bound.
    spmat aview{};
    optprob p{};
    KRV_getoptprob(task, &aview, &p);
    const Model md = modelfrom(p);
    double fixedpart = 0.0;
    for (int j : S)
      if (isfixed(md, j)) fixedpart += md.blx[j] * md.blx[j];
    // Declared inside the loop so that it is released before the task, whose memory manager it
    // uses, is deleted.
    SetupRun r;
    const int rc = r.go(&p, p.memman);
    if (pass == 0 && fixedpart > 10.0 * S.size()) {
      EXPECT_EQ(rc, 12);
      EXPECT_EQ(r.task->status, -1);
      r.release();
      // Adding fixedpart leaves exactly 10·|S| for the members that are not fixed, so the second
      // pass must succeed.
      ASSERT_EQ(KRV_putbound(env, task, 1, m, KRV_BK_UP, -1e30, 10.0 * S.size() + fixedpart), 0);
      continue;
    }
    ASSERT_EQ(rc, 0);
    // One block for the added row, and one more when the objective has a quadratic part.
    ASSERT_EQ(r.q->nblocks, md.qobj.empty() ? 1 : 2);
    expectequivalent(r, md, 2, 3);
    break;
  }
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
}

INSTANTIATE_TEST_SUITE_P(Diagonal, QcSetupMaros, ::testing::ValuesIn([] {
                           auto v = qct::marosnames(0);
                           // GoogleTest reports a parameterized suite without values as a failure,
                           // so a placeholder name is added; its file does not exist and the test
                           // skips.
                           if (v.empty()) v.push_back("absent");
                           return v;
                         }()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so other characters are replaced.
                           std::string s = i.param;
                           for (char &ch : s)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return s;
                         });

}  // namespace
