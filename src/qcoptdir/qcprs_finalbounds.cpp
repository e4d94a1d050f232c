/*
 * Pulls column bounds in towards the limits the rows imply and gives free columns a bound. Row
 * activities are set up once, read by qcprs_impliedbounds to get the candidates, and passed to
 * qcprs_setbounds with every change. A free column that takes a bound also pushes a row-dual
 * record, and this is what calls for a second and last sweep. Limits that cross by more than
 * tolbnd stop the run with code 12 and the column in badcol.
 */
#include <cfloat>
#include <cmath>

#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"

namespace {

constexpr double BIGBOUND = 1.0e6;  /* bounds pulled in only to implied bounds below this */
constexpr double FREELIMIT = 1000.0; /* a free column takes an implied bound below this */
constexpr double RELAX = 1.0e5;      /* a ranged bound this large may be dropped */

}  // namespace

int qcprs_finalbounds(int *badcol, qcprs_prob *prob, qcprs_state *st, int32_t *qcrole,
                      int32_t *colcnt, int32_t *rowcnt, double tolbnd) {
  *badcol = -1;
  qcprs_rowact ra;
  if (!qcprs_makerowact(&ra, prob->m, prob)) return 1;
  qcprs_rowactivity(prob, colcnt, rowcnt, &ra);
  int r = 0;
  for (int sweep = 0; sweep < 2 && r == 0; ++sweep) {
    bool freebound = false;
    for (int j = 0; j < prob->n && r == 0; ++j) {
      if (colcnt[j] < 0) continue;
      double U, L;
      int uf, lf, minlen, rowL, rowU;
      if (!qcprs_impliedbounds(j, qcrole, rowcnt, colcnt, prob, &U, &L, &uf, &lf, &minlen, &ra, 1,
                               &rowL, &rowU))
        continue;
      double l = prob->bl[j], u = prob->bu[j];
      const int k = prob->bk[j];
      bool bad = false;
      switch (k) {
        case 1:
          bad = lf && U < L - tolbnd;
          // The margin of 1 keeps the new bound slack wherever the rows hold, so no record is
          // pushed for it: u = 100 with an implied U = 7 becomes 8.
          if (uf && std::fabs(U) < std::fabs(u) && U + 1.0 < u && std::fabs(U) < BIGBOUND)
            qcprs_setbounds(prob, &ra, rowcnt, j, l, U + 1.0, k);
          break;
        case 0:
          bad = uf && U < L - tolbnd;
          if (lf && std::fabs(L) < std::fabs(l) && L - 1.0 > l && std::fabs(L) < BIGBOUND)
            qcprs_setbounds(prob, &ra, rowcnt, j, L - 1.0, u, k);
          break;
        case 4: {
          bad = U < L - tolbnd;
          if (uf && U + 1.0 < u && std::fabs(U) < BIGBOUND) {
            u = U + 1.0;
            qcprs_setbounds(prob, &ra, rowcnt, j, l, u, k);
          }
          if (lf && L - 1.0 > l && std::fabs(L) < BIGBOUND) {
            l = L - 1.0;
            qcprs_setbounds(prob, &ra, rowcnt, j, l, u, k);
          }
          /* a bound the rows imply anyway goes when the range is wide
           * beside the other bound */
          const double d = std::fabs(u - l);
          // l and u are the values just tightened. With l = 0, u = 200, U = 30 and no L found, u
          // becomes 31, d is 31 and |l| < 3.1, so the upper bound goes and the key becomes 0.
          if (uf && (!lf || std::fabs(U) < std::fabs(L)) &&
              (std::fabs(l) < d / 10.0 || (std::fabs(l) <= d && std::fabs(l) > RELAX)))
            qcprs_setbounds(prob, &ra, rowcnt, j, l, DBL_MAX, 0);
          else if (lf && (std::fabs(u) <= d / 10.0 || (std::fabs(u) <= d && std::fabs(u) > RELAX)))
            qcprs_setbounds(prob, &ra, rowcnt, j, -DBL_MAX, u, 1);
          break;
        }
        case 3: {
          bad = lf && uf && U < L - tolbnd;
          int row = -2;
          if (uf && std::fabs(U) < FREELIMIT && (!lf || std::fabs(U) < std::fabs(L))) {
            // This bound has no margin and may be active, so the row that implied it must get its
            // dual back from the column through the record pushed below.
            qcprs_setbounds(prob, &ra, rowcnt, j, l, U, 1);
            row = rowU;
          } else if (lf && std::fabs(L) < FREELIMIT) {
            qcprs_setbounds(prob, &ra, rowcnt, j, L, u, 0);
            row = rowL;
          }
          if (row != -2) {
            freebound = true;
            if (qcprs_pushrowdual(st, prob, j, row, rowcnt, colcnt[j])) r = 2;
          }
          break;
        }
        default:
          break;
      }
      // A failed push keeps its code 2, even when the limits also cross.
      if (bad && r == 0) {
        *badcol = j;
        r = 12;
      }
    }
    if (!freebound) break;
  }
  qcprs_freerowact(&ra);
  return r;
}
