/* Test harness of the dense kernels: columns with guard cells and a long
 * double reference kept beside every target cell.
 *
 * A column spans rows [lo, hi) plus PAD guard cells on either side.  Source
 * columns hold data on the rows a kernel may read and NaN everywhere else, so
 * a read outside shows up as NaN in a result.  Target columns hold data on the
 * cells a kernel may write and a guard value everywhere else (a NaN with its
 * own payload, or a finite sentinel), which must be bit for bit unchanged
 * after the call. */
#ifndef KORVA_TESTS_KFAC_DCHBLAS_HARNESS_H
#define KORVA_TESTS_KFAC_DCHBLAS_HARNESS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace dchtest {

const int PAD = 6;

inline double nan_payload(uint64_t payload) {
  uint64_t bits = 0x7ff8000000000000ull | (payload & 0x0007ffffffffffffull);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
inline uint64_t bits_of(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

const double SRC_GUARD = nan_payload(0x5a5a5);

struct Col {
  int lo = 0, hi = 0;
  std::vector<double> v;
  std::vector<char> writable;  /* per entry of v */
  std::vector<long double> e;  /* expected value */
  std::vector<long double> ea; /* sum of magnitudes of the terms */
  double *p = nullptr;         /* row 0 */
  size_t at(int row) const { return (size_t)(row - lo + PAD); }
  double &operator[](int row) { return v[at(row)]; }
};

enum class Data { Integer, Random };
enum class Guard { NaN, Finite };

struct Env {
  Data data;
  Guard guard;
  double tguard;
  std::mt19937_64 rng;
  std::deque<Col> cols; /* stable addresses */
  std::vector<Col *> targets;

  Env(Data d, Guard g, uint64_t seed) : data(d), guard(g), rng(seed) {
    tguard = g == Guard::NaN ? nan_payload(0xdead1) : -7777.5;
  }

  double val() {
    if (data == Data::Integer) return (double)((int)(rng() % 7) - 3);
    return std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
  }
  /* a weight away from zero */
  double weight() {
    if (data == Data::Integer) {
      static const double w[] = {1, 2, -1, -2, 3};
      return w[rng() % 5];
    }
    double x = std::uniform_real_distribution<double>(0.5, 2.0)(rng);
    return (rng() & 1) ? x : -x;
  }

  /* Source column with data on rows [lo, hi). */
  Col &src(int lo, int hi) {
    cols.emplace_back();
    Col &c = cols.back();
    c.lo = lo;
    c.hi = hi;
    c.v.assign((size_t)(hi - lo + 2 * PAD), SRC_GUARD);
    c.p = c.v.data() + PAD - lo;
    for (int r = lo; r < hi; ++r) c[r] = val();
    return c;
  }
  /* Target column spanning [lo, hi), writable on rows rows[]. */
  Col &tgt(int lo, int hi, const std::vector<int> &rows) {
    cols.emplace_back();
    Col &c = cols.back();
    c.lo = lo;
    c.hi = hi;
    size_t len = (size_t)(hi - lo + 2 * PAD);
    c.v.assign(len, tguard);
    c.writable.assign(len, 0);
    c.e.assign(len, 0.0L);
    c.ea.assign(len, 0.0L);
    c.p = c.v.data() + PAD - lo;
    for (int r : rows) {
      c[r] = val();
      c.writable[c.at(r)] = 1;
      c.e[c.at(r)] = c[r];
    }
    targets.push_back(&c);
    return c;
  }
  /* Target column writable on the contiguous rows [lo, hi). */
  Col &tgt_range(int lo, int hi) {
    std::vector<int> rows;
    for (int r = lo; r < hi; ++r) rows.push_back(r);
    return tgt(lo, hi, rows);
  }

  /* expected(c, row) -= x */
  static void sub(Col &c, int row, long double x) {
    size_t i = c.at(row);
    c.e[i] -= x;
    c.ea[i] += std::fabs(x);
  }

  /* Compares every target cell with the reference and every guard cell
   * with its guard value; k scales the tolerance of random data. */
  std::string check(int k) const {
    std::ostringstream err;
    int bad = 0;
    for (size_t t = 0; t < targets.size() && bad < 4; ++t) {
      const Col &c = *targets[t];
      for (size_t i = 0; i < c.v.size() && bad < 4; ++i) {
        int row = (int)i - PAD + c.lo;
        double got = c.v[i];
        if (!c.writable[i]) {
          if (bits_of(got) != bits_of(tguard)) {
            err << "target " << t << " guard row " << row << " changed to " << got << "; ";
            ++bad;
          }
          continue;
        }
        long double want = c.e[i];
        bool ok;
        if (data == Data::Integer) {
          ok = got == (double)want;
        } else {
          long double tol = 1e-13L * (k > 1 ? k : 1) * (1.0L + c.ea[i] + std::fabs(want));
          ok = std::fabs((long double)got - want) <= tol;
        }
        if (!ok || std::isnan(got)) {
          err << "target " << t << " row " << row << ": got " << got << " want " << (double)want << "; ";
          ++bad;
        }
      }
    }
    return err.str();
  }
};

/* Column pointers of a list of columns, moved by a row offset. */
inline std::vector<double *> ptrs(const std::vector<Col *> &cs, int shift = 0) {
  std::vector<double *> p;
  for (Col *c : cs) p.push_back(c->p + shift);
  return p;
}

}  // namespace dchtest

#endif
