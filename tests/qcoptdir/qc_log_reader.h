/* The reader of the QC presolve log, from its layout, for the tests. */
#ifndef KORVA_TESTS_QCOPTDIR_QC_LOG_READER_H
#define KORVA_TESTS_QCOPTDIR_QC_LOG_READER_H

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcstk.h"

namespace qct {

/* One record as a reader sees it: the entries (rows, coefficients) and the
 * other fields, ints and doubles each in the reader's order. */
struct Rec {
  int kind = 0;
  std::vector<int> rows, hi;
  std::vector<double> coefs, hd;
  bool operator==(const Rec &o) const {
    return kind == o.kind && rows == o.rows && hi == o.hi && coefs == o.coefs && hd == o.hd;
  }
};

inline std::ostream &operator<<(std::ostream &os, const Rec &r) {
  os << "kind " << r.kind << " rows";
  for (int v : r.rows) os << ' ' << v;
  os << " ints";
  for (int v : r.hi) os << ' ' << v;
  os << " coefs";
  for (double v : r.coefs) os << ' ' << v;
  os << " doubles";
  for (double v : r.hd) os << ' ' << v;
  return os;
}

/* The reader of the log, from its layout: pops a record from the top of
 * both arrays.  Entries come out last pushed first; they are put back in
 * push order. */
struct Reader {
  const qcstk &s;
  int it, rt;
  explicit Reader(const qcstk &st) : s(st), it(st.itop), rt(st.rtop) {}
  int I() {
    EXPECT_GT(it, 0);
    return it > 0 ? s.ivals[--it] : 0;
  }
  double R() {
    EXPECT_GT(rt, 0);
    return rt > 0 ? s.rvals[--rt] : 0.0;
  }
  void entries(Rec &r, int n) {
    r.rows.assign(n, 0);
    r.coefs.assign(n, 0.0);
    for (int k = n - 1; k >= 0; --k) r.rows[k] = I();
  }
  void coefs(Rec &r, int n) {
    for (int k = n - 1; k >= 0; --k) r.coefs[k] = R();
  }
  Rec next() {
    Rec r;
    r.kind = I();
    switch (r.kind) {
      case qcrec_colshift:
        r.hi = {I()};
        r.hd = {R()};
        break;
      case qcrec_colremove: { /* I r.., j, p, q, n, 2   D a.., v, c */
        const int n = I(), q = I(), p = I(), j = I();
        r.hi = {j, p, q, n};
        entries(r, n);
        const double c = R(), v = R();
        r.hd = {v, c};
        coefs(r, n);
        break;
      }
      case qcrec_qccolremove: { /* I r.., st, e, role, j, p, q, n, 9   D a.., d, w, v, c */
        const int n = I(), q = I(), p = I(), j = I(), role = I(), e = I(), st = I();
        r.hi = {st, e, role, j, p, q, n};
        entries(r, n);
        const double c = R(), v = R(), w = R(), d = R();
        r.hd = {d, w, v, c};
        coefs(r, n);
        break;
      }
      case qcrec_dupcol: { /* I r.., bkj, bkk, j, k, l, n, 4   D a.., blj, buj, blk, buk, v, c */
        const int n = I(), l = I(), k = I(), j = I(), bkk = I(), bkj = I();
        r.hi = {bkj, bkk, j, k, l, n};
        entries(r, n);
        double d[6];
        for (int t = 5; t >= 0; --t) d[t] = R();
        r.hd.assign(d, d + 6);
        coefs(r, n);
        break;
      }
      case qcrec_start: {
        const int m = I();
        r.hi.assign(2 * m + 1, 0);
        for (int k = 2 * m - 1; k >= 0; --k) r.hi[k] = I();
        r.hi[2 * m] = m;
        break;
      }
      case qcrec_rowdual: { /* I r.., j, r, sel, n, 7   D a.., c */
        const int n = I(), sel = I(), row = I(), j = I();
        r.hi = {j, row, sel, n};
        entries(r, n);
        r.hd = {R()};
        coefs(r, n);
        break;
      }
      case qcrec_conehead: { /* I k.., e, n, 10   D w.., s, p */
        const int n = I(), e = I();
        r.hi = {e, n};
        entries(r, n);
        const double p = R(), s = R();
        r.hd = {s, p};
        coefs(r, n);
        break;
      }
      case qcrec_duprow: {
        const int r2 = I(), r1 = I();
        r.hi = {r1, r2};
        r.hd = {R()};
        break;
      }
      case qcrec_subst: {
        /* ints na, nb, e, j, r; doubles h1..h3; int g; doubles h4, h5; with
         * e one int and two doubles; na pairs; nb pairs; with e one double,
         * an int nc and nc pairs */
        const int na = I(), nb = I(), e = I(), j = I(), row = I();
        const double h1 = R(), h2 = R(), h3 = R();
        const int g = I();
        const double h4 = R(), h5 = R();
        r.hi = {na, nb, e, j, row, g};
        r.hd = {h1, h2, h3, h4, h5};
        if (e) {
          r.hi.push_back(I());
          r.hd.push_back(R());
          r.hd.push_back(R());
        }
        for (int k = 0; k < na + nb; ++k) {
          r.rows.push_back(I());
          r.coefs.push_back(R());
        }
        if (e) {
          r.hd.push_back(R());
          const int nc = I();
          r.hi.push_back(nc);
          for (int k = 0; k < nc; ++k) {
            r.rows.push_back(I());
            r.coefs.push_back(R());
          }
        }
        break;
      }
      default:
        ADD_FAILURE() << "kind " << r.kind;
        it = rt = 0;
        break;
    }
    return r;
  }
};

}  // namespace qct

#endif
