/* Parallel rows.  Rows are compared on their parts outside column
 * singletons: when those parts of rows P and Q are proportional, P = r·Q
 * there, either Q goes (it says nothing more than P, or only fixes its
 * singleton column), or Q is replaced by P - r·Q, in which the common part
 * cancels.  A rewritten row of two entries then substitutes its own
 * singleton column out. */
#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "kfac/symface.h"
#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"

namespace {

// Splits each row into shared entries followed by its singleton-column entries, groups the rows
// whose shared parts match, and reduces each group pair by pair. The setup step must succeed
// first, because it lays out the work arrays that grouping, member listing and the pair loop read.
// Rows are then edited in place in the row-wise arrays, while the row, column and nonzero counts
// are kept current at each step. The finish step has to run on every exit after setup, since it
// carries the edits back to the column-wise arrays and releases the work block.
inline bool haslo(int k) { return k == 0 || k == 2 || k >= 4; }
// Key 3 has neither side and key 5 only a lower one, while 2, 4, 6 and 7 pass both tests.
inline bool hasup(int k) { return k == 1 || k == 2 || k == 4 || k == 6 || k == 7; }

}  // namespace

int qcprs_duprowsetup(qcprs_duprowwork *w, qcprs_prob *prob, const int32_t *rowcnt,
                      const int32_t *colcnt, const int32_t *qcrole, double tolval) {
  *w = qcprs_duprowwork{};
  // The passes below index rows straight from atptr, so removed entries have to be squeezed out
  // first.
  qcprs_compress(prob, nullptr, rowcnt, colcnt);
  const int m = prob->m, n = prob->n;
  memman *mm = prob->memman;
  w->block = memman_callocn<int32_t>(mm, 9 * (size_t)m + 1);
  int32_t *tsub = memman_allocn<int32_t>(mm, (size_t)n + 1);
  double *tval = memman_allocn<double>(mm, (size_t)n + 1);
  if (!w->block || !tsub || !tval) {
    memman_freep(mm, &w->block);
    memman_free(mm, tsub);
    memman_free(mm, tval);
    return 0;
  }
  w->rbeg = w->block;
  w->rend = w->rbeg + m;
  w->sing = w->rend + m;
  w->nrecv = w->sing + m;
  w->nsing = w->nrecv + m;
  w->grp = w->nsing + m;
  w->mem = w->grp + m;
  int32_t *sub = prob->atsub;
  double *val = prob->atval;
  for (int i = 0; i < m; ++i) {
    const int beg = prob->atptr[i], end = prob->atptr[i + 1];
    w->rbeg[i] = beg;
    w->rend[i] = end;
    w->sing[i] = -1;
    if (rowcnt[i] <= 0) continue;
    /* the singleton entries go behind the others, the last found first,
     * so that the entry at rend is sing */
    int ns = 0, out = beg;
    // A negative nsing marks a row where some singleton column has a cost or a role; such a column
    // cannot simply be fixed and forgotten.
    bool neg = false;
    for (int e = beg; e < end; ++e) {
      const int j = sub[e];
      tsub[e - beg] = j;
      tval[e - beg] = val[e];
      if (colcnt[j] == 1) {
        ++ns;
        w->sing[i] = j;
        if (std::fabs(prob->c[j]) > tolval || qcrole[j] != 0) neg = true;
      }
    }
    if (ns == 0) continue;
    // Works from the copy, as sub and val are overwritten. With singletons 3 and 7, the row 3, 5,
    // 7 becomes 5, 7, 3: rend points at 7, which is also sing.
    for (int e = 0; e < end - beg; ++e)
      if (colcnt[tsub[e]] != 1) {
        sub[out] = tsub[e];
        val[out++] = tval[e];
      }
    w->rend[i] = out;
    for (int e = end - beg - 1; e >= 0; --e)
      if (colcnt[tsub[e]] == 1) {
        sub[out] = tsub[e];
        val[out++] = tval[e];
      }
    for (int e = beg; e < end && !w->rowsmoved; ++e)
      if (sub[e] != tsub[e - beg]) w->rowsmoved = true;
    w->nsing[i] = neg ? -ns : ns;
  }
  memman_free(mm, tsub);
  memman_free(mm, tval);
  return 1;
}

int qcprs_duprowgroups(qcprs_duprowwork *w, qcprs_prob *prob, int values) {
  const int m = prob->m;
  // The rows are presented as the columns of a matrix, and rend in place of the true row end hides
  // the singleton tails from the comparison.
  spmat *v = spmat_makewrap(prob->memman, prob->errhdl, m, prob->n, m, prob->n, 0,
                            prob->atptr[m] + 1, w->rbeg, w->rend, prob->atsub, prob->atval);
  if (!v) return 0;
  const int r = symface_dupcols(v, m, prob->n, w->grp, w->mem, values, 1.0e-8, prob->memman);
  spmat_free(&v);
  return r;
}

int qcprs_duprowmembers(const qcprs_duprowwork *w, int i) {
  const int32_t *grp = w->grp;
  int g = 0;
  w->mem[g++] = i;
  // The head stores -(next + 1), later members store next + 1, and 0 ends the chain. For rows 2,
  // 5, 9: grp[2] = -6 gives 5, grp[5] = 10 gives 9, grp[9] = 0 gives -1 and stops.
  for (int next = -1 - grp[i]; next >= 0; next = grp[next] - 1) w->mem[g++] = next;
  return g;
}

void qcprs_duprowfinish(qcprs_duprowwork *w, qcprs_prob *prob, const int32_t *rowcnt,
                        const int32_t *colcnt) {
  // Merged rows exist only row-wise until this transpose, so it must precede the compression.
  if (w->rowsmerged)
    qcprs_transpose(prob->atptr, prob->atsub, prob->atval, prob->m, prob->aptr, prob->asub,
                    prob->aval, prob->n);
  if (w->rowsmoved || w->rowsmerged) qcprs_compress(prob, nullptr, rowcnt, colcnt);
  memman_freep(prob->memman, &w->block);
}

// Returns 1 if some row was reduced, 0 if none was or the preparation failed, -1 if two rows
// contradict each other or a forced value breaks its bounds, and 2 if a step could not be
// recorded.
int qcprs_duprows(qcprs_prob *prob, int *badrow, int32_t *rowcnt, int32_t *colcnt, int32_t *qcrole,
                  qcprs_state *st, double tolunused, double tolval, double tolbnd) {
  (void)tolunused;
  *badrow = -1;
  qcprs_duprowwork w;
  if (!qcprs_duprowsetup(&w, prob, rowcnt, colcnt, qcrole, tolval)) return 0;
  const int m = prob->m;
  int32_t *sub = prob->atsub;
  double *val = prob->atval;
  int result = 0;
  auto finish = [&](int r) {
    qcprs_duprowfinish(&w, prob, rowcnt, colcnt);
    return r;
  };
  if (!qcprs_duprowgroups(&w, prob, 1)) return finish(0);
  int32_t *mem = w.mem;
  for (int i0 = 0; i0 < m; ++i0) {
    // Only chain heads go on; a head that points to itself is a row without partners.
    if (rowcnt[i0] <= 1 || w.grp[i0] >= 0 || w.grp[i0] == -(i0 + 1)) continue;
    int g = qcprs_duprowmembers(&w, i0);
    if (g < 2) continue;
    const bool pairflag = g == 2 && colcnt[sub[w.rbeg[mem[0]]]] <= 2;
    bool reduced = false;
    for (int a = 0; a < g - 1; ++a) {
      const int L = w.rend[mem[a]] - w.rbeg[mem[a]];
      // These two exits keep very large groups from costing a full quadratic scan.
      if (L == 1 && a > 10 && g > 1000) break;
      if (a > 0 && g > 1000 && !reduced) break;
      for (int b = a + 1; b < g;) {
        int i = mem[a], k = mem[b];
        double r = val[w.rbeg[i]] / val[w.rbeg[k]];
        auto swap = [&]() {
          std::swap(mem[a], mem[b]);
          std::swap(i, k);
          r = val[w.rbeg[i]] / val[w.rbeg[k]];
        };
        // The last member moves into slot b, so b must not advance after this call.
        auto leave = [&]() { mem[b] = mem[--g]; };
        /* Q's non-singleton part goes: its columns lose an entry */
        auto dropcommon = [&](int Q, bool count) {
          for (int e = w.rbeg[Q]; e < w.rend[Q]; ++e) {
            const int j = sub[e];
            if (colcnt[j] >= 0) --colcnt[j];
            // Counting is for a Q that stays as a row; when Q is removed, the caller takes off its
            // whole rowcnt at once.
            if (count) {
              val[e] = 0.0;
              --rowcnt[Q];
              --prob->nnzact;
            }
          }
        };
        if (w.sing[i] < 0 || w.sing[k] < 0) {
          // P has to be the row without singletons, so that P - r·Q brings nothing new into Q.
          if (w.sing[i] >= 0) swap();
          const int P = i, Q = k, s = w.sing[Q];
          if (w.nsing[Q] == 0 || w.nsing[Q] == 1) {
            result = 1;
            reduced = true;
            if (s < 0) {
              const double bp = prob->b[P], rbq = r * prob->b[Q];
              if (std::fabs(bp - rbq) >
                  tolbnd * std::max({1.0, std::fabs(bp), std::fabs(rbq)})) {
                return finish(-1);
              }
            } else {
              const double as = val[w.rend[Q]];
              // Subtracting P from r·Q leaves only the singleton. With P: x + y = 3 and Q: 2x + 2y
              // + 4s = 10, r is 0.5 and s = (5 - 3) / (0.5·4) = 1.
              const double x = (r * prob->b[Q] - prob->b[P]) / (r * as);
              const int bk = prob->bk[s];
              if ((haslo(bk) && x + tolbnd < prob->bl[s]) ||
                  (hasup(bk) && x - tolbnd > prob->bu[s])) {
                return finish(-1);
              }
              if (qcprs_pushcolremove(st, prob, s, x, rowcnt, colcnt[s], Q, Q, 0)) return finish(2);
              --prob->ncolact;
              colcnt[s] = -1;
            }
            dropcommon(Q, false);
            prob->nnzact -= rowcnt[Q];
            --prob->nrowact;
            rowcnt[Q] = -1;
            leave();
            continue;
          }
          /* Q = P - r·Q */
          result = 1;
          reduced = true;
          w.rowsmerged = true;
          // Recorded before the pair is altered, so a failure here leaves both rows as they were.
          if (qcprs_pushduprow(st, prob, P, Q, r)) return finish(2);
          dropcommon(Q, true);
          for (int e = w.rend[Q]; e < prob->atptr[Q + 1]; ++e) val[e] *= -r;
          prob->b[Q] = prob->b[P] - r * prob->b[Q];
          leave();
          continue;
        }
        /* both rows have singleton columns */
        const int ni = w.nsing[i], nk = w.nsing[k];
        if (ni == 1 || pairflag) {
          const bool go = (ni == 1 && nk == 1) ||
                          (std::abs(ni) == 1 && std::abs(nk) == 1 && L == 1);
          if (!go) {
            ++b;
            continue;
          }
        }
        // The change in Q's entry count if the other row's singletons replace the common part:
        // with L = 3 and one singleton in P, Q loses two entries.
        int di = std::abs(ni) - L, dk = std::abs(nk) - L;
        bool combine = false;
        // An even exchange still counts as a gain when it takes a column with a role out of Q and
        // puts a plain one in.
        if (L == 1 && qcrole[sub[w.rbeg[i]]] != 0) {
          if (di == 0 && qcrole[w.sing[k]] == 0) {
            di = -1;
            combine = true;
          } else if (dk == 0 && qcrole[w.sing[i]] == 0) {
            dk = -1;
          }
        }
        if (!combine) {
          if (di < 0 || dk < 0) combine = true;
          else if ((di == 0 || dk == 0) && (!pairflag || L == 1)) combine = true;
        }
        if (!combine) {
          ++b;
          continue;
        }
        // The smaller difference is at most 0 here, so P's singletons fit into the L slots that
        // Q's common part frees.
        if (dk < di) swap();
        const int P = i, Q = k;
        result = 1;
        reduced = true;
        w.rowsmerged = true;
        if (qcprs_pushduprow(st, prob, P, Q, r)) return finish(2);
        const int np = std::abs(w.nsing[P]);
        for (int t = 0; t < L; ++t) {
          const int e = w.rbeg[Q] + t, j = sub[e];
          if (colcnt[j] >= 0) --colcnt[j];
          --rowcnt[Q];
          if (t < np) {
            const int f = w.rend[P] + t;
            sub[e] = sub[f];
            val[e] = val[f];
            // P's singleton now stands in two rows; nrecv remembers this, because colcnt is not
            // consulted again for it.
            ++colcnt[sub[f]];
            ++rowcnt[Q];
            ++w.nrecv[P];
          } else {
            val[e] = 0.0;
            --prob->nnzact;
          }
        }
        for (int e = w.rend[Q]; e < prob->atptr[Q + 1]; ++e) val[e] *= -r;
        prob->b[Q] = prob->b[P] - r * prob->b[Q];
        /* a row of two left: its own singleton column goes */
        if (rowcnt[Q] == 2 && std::abs(w.nsing[Q]) == 1 && w.nrecv[Q] == 0 && np == 1 &&
            w.nrecv[P] == 1) {
          const int sp = w.sing[P], sq = w.sing[Q];
          if (qcrole[sp] == 0 && qcrole[sq] == 0) {
            const double ap = val[w.rbeg[Q]], aq = val[w.rend[Q]], apP = val[w.rend[P]];
            const double bq = prob->b[Q];
            const double sbl = prob->bl[sp], sbu = prob->bu[sp];
            const int sbk = prob->bk[sp];
            if (qcprs_pushdupsubst(st, prob, P, Q, sp, sq, sbk, sbl, sbu, ap, apP, aq))
              return finish(2);
            const int kq = prob->bk[sq];
            if (haslo(kq)) {
              // The bound of sq carries over through ap·x_sp + aq·x_sq = bq. For s - t = 2 with t
              // >= 0, v = (2 + 0) / 1 = 2, and the opposite signs make it a lower bound: s >= 2.
              const double v = (bq - aq * prob->bl[sq]) / ap;
              if (ap * aq >= 0.0) {
                if (!hasup(sbk) || v < sbu) {
                  prob->bu[sp] = v;
                  prob->bk[sp] = haslo(prob->bk[sp]) ? 4 : 1;
                }
              } else if (!haslo(sbk) || v > sbl) {
                prob->bl[sp] = v;
                prob->bk[sp] = hasup(prob->bk[sp]) ? 4 : 0;
              }
            }
            if (hasup(kq)) {
              const double v = (bq - aq * prob->bu[sq]) / ap;
              if (ap * aq <= 0.0) {
                // Tests the current bounds, not the saved ones, since the block above may have
                // tightened them.
                if (!hasup(prob->bk[sp]) || v < prob->bu[sp]) {
                  prob->bu[sp] = v;
                  prob->bk[sp] = haslo(prob->bk[sp]) ? 4 : 1;
                }
              } else if (!haslo(prob->bk[sp]) || v > prob->bl[sp]) {
                prob->bl[sp] = v;
                prob->bk[sp] = hasup(prob->bk[sp]) ? 4 : 0;
              }
            }
            // Replaces x_sq by (bq - ap·x_sp) / aq in the objective. A cost of 3 on t = s - 2 adds
            // -6 to the constant and 3 to the cost of s.
            prob->cfix += prob->c[sq] * bq / aq;
            prob->c[sp] -= ap * prob->c[sq] / aq;
            --prob->ncolact;
            --prob->nrowact;
            prob->nnzact -= 2;
            rowcnt[Q] = -1;
            colcnt[sq] = -1;
            // With row Q gone, sp is left in P alone and is a singleton again.
            --colcnt[sp];
          }
        }
        leave();
      }
    }
  }
  return finish(result);
}
