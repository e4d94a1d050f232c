/* Harnesses of the QC presolve steps: a presolve problem made by hand with
 * its blocks and step-loop arrays, and a presolve run on a Model with a
 * recording callback and scripted passes. */
#ifndef KORVA_TESTS_QCOPTDIR_QC_STEPS_SUPPORT_H
#define KORVA_TESTS_QCOPTDIR_QC_STEPS_SUPPORT_H

#include <functional>
#include <random>
#include <map>

#include "optimize/opttask.h"
#include "qc_support.h"
#include "qcoptdir/qcprs.h"
#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"

namespace qct {

/* A presolve problem of m rows and n columns given by columns; colorig and
 * roworig are the identity, and the task's maps the identity of n columns
 * (nvar = n) and m rows (all link-free constraint rows, no slacks). */
struct Hand {
  memman *mm = nullptr;
  qctask *t = nullptr;
  qpqc q{};
  qcprs_prob prob{};
  int m = 0, n = 0;
  std::vector<int32_t> aptr, asub, atptr, bk, colorig, roworig, rowcnt, colcnt, qcrole;
  std::vector<double> aval, b, c, bl, bu;
  std::vector<int32_t> kind, dstart, dsub, part, pair;
  std::vector<double> dval, pval, aux;

  Hand(memman *mem, int mm_, int nn, const std::vector<std::vector<std::pair<int, double>>> &cols)
      : mm(mem), m(mm_), n(nn) {
    t = qctask_make(mm, nullptr);
    t->tolpfeas = 1.0e-8;
    t->tolval = 1.0e-10;
    t->tolbnd = 1.0e-6;
    t->tolbnd2 = 1.0e-6;
    t->tollindep = 1.0e-6;
    t->status = 4;
    bk.assign(n, OPT_BK_FR);
    bl.assign(n, -1e30);
    bu.assign(n, 1e30);
    c.assign(n, 0.0);
    b.assign(m, 0.0);
    for (int j = 0; j < n; ++j) {
      aptr.push_back((int)asub.size());
      for (auto &e : cols[j]) {
        asub.push_back(e.first);
        aval.push_back(e.second);
      }
    }
    aptr.push_back((int)asub.size());
    const int nz = (int)asub.size(), cap = nz + 10;
    asub.resize(cap, -1);
    aval.resize(cap, 0.0);
    /* the row-wise copy is the manager's: the reduced problem releases it */
    prob.atsub = memman_callocn<int32_t>(mm, (size_t)cap);
    prob.atval = memman_callocn<double>(mm, (size_t)cap);
    atptr.assign(m + 1, 0);
    qcprs_transpose(aptr.data(), asub.data(), aval.data(), n, atptr.data(), prob.atsub,
                    prob.atval, m);
    for (int j = 0; j < n; ++j) colorig.push_back(j);
    for (int i = 0; i < m; ++i) roworig.push_back(i);
    rowcnt.assign(m, 0);
    colcnt.assign(n, 0);
    qcrole.assign(n, 0);
    for (int j = 0; j < n; ++j)
      for (int k = aptr[j]; k < aptr[j + 1]; ++k) {
        ++colcnt[j];
        ++rowcnt[asub[k]];
      }
    q.lpart = -2;
    t->qpqc = &q;
    EXPECT_EQ(qcstk_init(&t->prs.stk, 10, mm, nullptr), 1);
    t->prs.colmap = memman_callocn<int32_t>(mm, (size_t)n + m + 1);
    t->prs.rowmap = t->prs.colmap + n;
    for (int j = 0; j < n; ++j) t->prs.colmap[j] = j;
    for (int i = 0; i < m; ++i) t->prs.rowmap[i] = i;
    t->prs.nvar = n;
    t->prs.nqlin = m;
    prob.n = n;
    prob.m = m;
    prob.nzmax = cap;
    prob.ncolact = n;
    prob.nrowact = m;
    prob.nnzact = nz;
    prob.memman = mm;
    prob.task = t;
    point();
    dstart.push_back(0);
  }
  Hand(const Hand &) = delete;
  Hand &operator=(const Hand &) = delete;
  /* (re)points prob at the vectors */
  void point() {
    prob.aptr = aptr.data();
    prob.asub = asub.data();
    prob.aval = aval.data();
    prob.atptr = atptr.data();
    prob.bk = bk.data();
    prob.bl = bl.data();
    prob.bu = bu.data();
    prob.b = b.data();
    prob.c = c.data();
    prob.colorig = colorig.data();
    prob.roworig = roworig.data();
  }
  void var(int j, int key, double lo, double hi, double cost = 0.0) {
    bk[j] = key;
    bl[j] = lo;
    bu[j] = hi;
    c[j] = cost;
  }
  /* a block of the given kind, members (column, weight), extras e0, e1,
   * coefficient ce, h for kind 0, state word st */
  int block(int k, const std::vector<std::pair<int, double>> &mem, int e0, int e1, double ce,
            double h, int st) {
    kind.push_back(k);
    for (auto &x : mem) {
      dsub.push_back(x.first);
      dval.push_back(x.second);
    }
    dstart.push_back((int)dsub.size());
    pair.push_back(e0);
    pair.push_back(e1);
    pval.push_back(ce);
    aux.push_back(h);
    part.push_back(st);
    q.nblocks = (int)kind.size();
    q.kind = kind.data();
    q.dstart = dstart.data();
    q.dsub = dsub.data();
    q.dval = dval.data();
    q.part = part.data();
    q.pair = pair.data();
    q.pval = pval.data();
    q.aux = aux.data();
    return q.nblocks - 1;
  }
  /* marks the roles and qccol once the blocks are in */
  int roles() {
    prob.nqcact = q.nblocks;
    return qcprs_checksep(&q, t, n, qcrole.data());
  }
  /* a column removed at v the way the steps do it */
  void fix(int j, double v) {
    int ch = 0;
    (void)ch;
    colcnt[j] = -1;
    --prob.ncolact;
    for (int k = aptr[j]; k < aptr[j + 1]; ++k)
      if (rowcnt[asub[k]] >= 0) {
        b[asub[k]] -= v * aval[k];
        --rowcnt[asub[k]];
      }
    bl[j] = bu[j] = v;
  }
  ~Hand() {
    memman_freep(mm, &prob.atsub);
    memman_freep(mm, &prob.atval);
    qctask_free(&t);
  }
};

/* The top record of a log: its kind and the ints below it (top first). */
inline std::vector<int> topints(const qcstk &s, int count) {
  std::vector<int> v;
  for (int k = 0; k < count && s.itop - 1 - k >= 0; ++k) v.push_back(s.ivals[s.itop - 1 - k]);
  return v;
}
inline std::vector<double> topreals(const qcstk &s, int count) {
  std::vector<double> v;
  for (int k = 0; k < count && s.rtop - 1 - k >= 0; ++k) v.push_back(s.rvals[s.rtop - 1 - k]);
  return v;
}

/* A bounded QCQP with blocks of every kind: rows 0..ml-1 linear; then Σ x² <= 10
 * (kind 0), Σ x² + a'x <= 5 (kind 1 with its slack in A), Σ x² <= t²
 * (kind 2), x² <= u·v (kind 3); the objective's squares make a kind-1
 * block whose t stays out of A.  lp: no quadratic part at all; objonly:
 * only the objective's. */
inline Model qcqp(std::mt19937 &rng, bool lp = false, bool objonly = false) {
  std::uniform_real_distribution<double> u(0, 1), val(-3, 3);
  const int n = 24, ml = 10;
  Model md(ml + 4, n);
  for (int j = 0; j < n; ++j) {
    md.var(j, OPT_BK_FR, -INF, INF);
    md.c[j] = val(rng);
  }
  for (int i = 0; i < ml; ++i) {
    md.row(i, OPT_BK_FX, 1.0, 1.0);
    for (int j = 0; j < n; ++j)
      if (u(rng) < 0.15 || j % ml == i) md.cols[j].push_back({i, val(rng)});
  }
  for (int i = ml; i < ml + 4; ++i) md.row(i, OPT_BK_FR, -INF, INF);
  /* costs in the row space of the linear rows: the objective is constant
   * on them, so the free columns leave the problem bounded */
  std::vector<double> y(ml);
  for (double &v : y) v = val(rng);
  for (int j = 0; j < n; ++j) {
    md.c[j] = 0.0;
    for (auto &e : md.cols[j])
      if (e.first < ml) md.c[j] += y[e.first] * e.second;
  }
  if (lp) return md;
  for (int j : {20, 21, 22, 23}) md.qobj.emplace_back(j, j, 2.0);
  if (objonly) return md;
  md.row(ml, OPT_BK_UP, -INF, 10.0);
  md.qcon[ml] = {{0, 0, 2.0}, {1, 1, 4.0}, {2, 2, 2.0}};
  md.row(ml + 1, OPT_BK_UP, -INF, 5.0);
  md.qcon[ml + 1] = {{3, 3, 2.0}, {4, 4, 2.0}};
  md.cols[5].push_back({ml + 1, 1.0});
  md.cols[6].push_back({ml + 1, -2.0});
  md.row(ml + 2, OPT_BK_UP, -INF, 0.0);
  md.var(9, OPT_BK_LO, 0.0, INF);
  md.qcon[ml + 2] = {{7, 7, 2.0}, {8, 8, 2.0}, {9, 9, -2.0}};
  md.row(ml + 3, OPT_BK_UP, -INF, 0.0);
  md.var(11, OPT_BK_LO, 0.0, INF);
  md.var(12, OPT_BK_LO, 0.0, INF);
  md.qcon[ml + 3] = {{10, 10, 2.0}, {12, 11, -1.0}};
  return md;
}

/* ---- scripted passes ---- */

struct Script {
  std::map<std::string, int> calls;
  std::vector<double> pforcetol;                        /* tolfix of each pfor call */
  std::vector<std::string> order;                       /* every pass call in order */
  std::function<int(int call, int *changes)> pforce;    /* answer of pfor */
  std::function<int(int call)> dupr, sparse, dupc, dfor; /* answers */
  std::function<int(int call, int *result)> elim;
  std::function<int(int call)> final;
  int note(const std::string &s) {
    order.push_back(s);
    return calls[s]++;
  }
};

inline Script *&script() {
  static Script *s = nullptr;
  return s;
}

inline const qcprs_passes &scriptedpasses() {
  static const qcprs_passes p = {
      [](int *badcol, int *changes, qcprs_prob *, qcprs_state *, int32_t *, int32_t *, int32_t *,
         double, double, double tolfix, int32_t *) {
        *badcol = -1;
        *changes = 0;
        Script *s = script();
        const int k = s->note("pfor");
        s->pforcetol.push_back(tolfix);
        return s->pforce ? s->pforce(k, changes) : 0;
      },
      [](qcprs_prob *, int *badcol, int32_t *, int32_t *, int32_t *, qcprs_state *, double,
         double) {
        *badcol = -1;
        Script *s = script();
        const int k = s->note("dfor");
        return s->dfor ? s->dfor(k) : 0;
      },
      [](qcprs_prob *, int *badrow, int32_t *, int32_t *, int32_t *, qcprs_state *, double, double,
         double) {
        *badrow = -1;
        Script *s = script();
        const int k = s->note("dupr");
        return s->dupr ? s->dupr(k) : 0;
      },
      [](qcprs_prob *, int *badrow, int32_t *, int32_t *, int32_t *, qcprs_state *, double,
         double) {
        *badrow = -1;
        Script *s = script();
        const int k = s->note("sparse");
        return s->sparse ? s->sparse(k) : 0;
      },
      [](qcprs_prob *, int *badcol, int32_t *, int32_t *, int32_t *, qcprs_state *, double, double,
         double, double) {
        *badcol = -1;
        Script *s = script();
        const int k = s->note("dupc");
        return s->dupc ? s->dupc(k) : 0;
      },
      [](int *result, int *badrow, qcprs_prob *, int32_t *, int32_t *, int32_t *, qcprs_state *,
         int, int, int lenmax, double, double) {
        *result = 0;
        *badrow = -1;
        Script *s = script();
        const int k = s->note("elim" + std::to_string(lenmax));
        s->calls["elim"]++;
        return s->elim ? s->elim(k, result) : 0;
      },
      [](int *badcol, qcprs_prob *, qcprs_state *, int32_t *, int32_t *, int32_t *, double) {
        *badcol = -1;
        Script *s = script();
        const int k = s->note("final");
        return s->final ? s->final(k) : 0;
      }};
  return p;
}

/* A presolve run on a Model: events recorded, answers scripted. */
struct PrsRun {
  memman *mm = nullptr;
  View v;
  qpqc *q = nullptr;
  qctask *t = nullptr;
  optpar par{};
  optinf inf{};
  Script sc;
  std::vector<int> events;
  std::function<int(int code, int nth)> answer; /* the callback's answer */
  std::map<int, int> seen;
  int rc = -99;
  uint32_t passmask = QCPRS_PASS_ALL; /* the reduction passes that run */

  static int32_t cb(void *h, int32_t code, void *) {
    PrsRun *r = static_cast<PrsRun *>(h);
    r->events.push_back(code);
    const int nth = r->seen[code]++;
    return r->answer ? r->answer(code, nth) : 0;
  }
  /* builds the view, the blocks and the task; false when memory runs out */
  bool make(const Model &md, memman *m, bool scripted = true) {
    mm = m;
    v.build(md, mm);
    q = qpqc_make(mm, nullptr);
    if (!q) return false;
    if (slqc_sepqby(&v.p, q, denseldl) != 0) return false;
    t = qctask_make(mm, nullptr);
    if (!t) return false;
    opt_putdefparam(&par);
    par.nltolpfeas = 1e-8;
    qctask_putparam(t, &par, &inf, cb, this);
    t->passmask = passmask;
    if (scripted) {
      script() = &sc;
      t->passes = &scriptedpasses();
    }
    return true;
  }
  int go(const Model &md, memman *m, bool scripted = true) {
    if (!make(md, m, scripted)) return rc = 1;
    return rc = qcprs_presolve(t, q, &v.p);
  }
  void release() {
    qctask_free(&t);
    qpqc_free(&q);
    v.release();
    if (script() == &sc) script() = nullptr;
  }
  ~PrsRun() { release(); }
};

}  // namespace qct

#endif
