/* The Schur step at the end of a numeric factorization: V = L⁻¹·U in the
 * lists, S = Vᵀ·D⁻¹·V + W and its factorization with symmetric diagonal
 * pivoting.
 *
 * W: wgt[i] for a dense column; for a deferred column whose accumulated
 * shift is x, -c·sign(x) (-c for x >= 0), since the factor holds M + x·e_je_jᵀ
 * and u = √|x|·e_j. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/timeext.h"
#include "kfac/chfactor.h"
#include "kfac/dchblas.h"
#include "kfac/symschur.h"
#include "openmp/kopenmp.h"
#include "openmp/psschur.h"

namespace {

/* The threaded formation's slices: buf of t·n doubles for a team within
 * the record's layout. */
bool team(const symface *f, int t, const double *buf) {
  return t <= f->nthreads && buf && buf == f->buf1 && f->buf1size >= (int64_t)t * f->n;
}

}  // namespace

double symschur_weight(const symschur *s, int i, double c) {
  const int nd = s->ncol - s->ndef;
  if (i < nd) return s->wgt[i];
  return s->defval[i - nd] >= 0.0 ? -c : c;
}

int symschur_formkind(int m, int n) { return m > 10 && 100 * (int64_t)m < n ? 1 : 0; }

void symschur_formcol(symschur *s, int divflag, int single, double c, const double *D) {
  (void)single;
  const int m = s->ncol;
  double *x = s->xwork;
  memset(x, 0, sizeof(double) * (size_t)s->n);
  for (int i = 0; i < m; ++i) {
    const schurcol &li = s->col[i];
    double sii = 0.0;
    for (int k = 0; k < li.cnt; ++k) {
      const int p = li.idx[k];
      x[p] = divflag ? li.val[k] / D[p] : li.val[k];
      sii += li.val[k] * x[p];
    }
    double *si = s->scol[i];
    si[0] = sii + symschur_weight(s, i, c);
    for (int j = i + 1; j < m; ++j) {
      const schurcol &lj = s->col[j];
      const int r = s->runstart[j];
      double t = 0.0;
      for (int k = 0; k < r; ++k) t += lj.val[k] * x[lj.idx[k]];
      if (r < lj.cnt) {
        const double *xr = x + lj.idx[r];
        const double *v = lj.val + r;
        for (int k = 0; k < lj.cnt - r; ++k) t += v[k] * xr[k];
      }
      si[j - i] = t;
    }
    for (int k = 0; k < li.cnt; ++k) x[li.idx[k]] = 0.0;
  }
}

namespace {

/* The next entry from k on of list l at a position not marked in skip
 * (NULL: none marked) and below pend. */
inline int nextentry(const schurcol &l, int k, const int32_t *skip, int pend) {
  if (skip)
    while (k < l.cnt && l.idx[k] < pend && skip[l.idx[k]]) ++k;
  return k < l.cnt && l.idx[k] < pend ? k : l.cnt;
}

/* Adds Σ v_a[p]·v_b[p]/D[p] over the positions p < pend not marked in skip
 * to the working triangle, position by position: the Schur columns met at p
 * are found through lists headed at their next position.  marker, gv,
 * sperm and rv as work; marker holds -1 on return. */
void addrows(symschur *s, int divflag, const double *D, int pend, const int32_t *skip) {
  const int m = s->ncol, n = s->n;
  int32_t *head = s->marker;
  int32_t *cur = reinterpret_cast<int32_t *>(s->gv), *next = cur + s->maxcol;
  int32_t *met = s->sperm;
  for (int p = 0; p < n; ++p) head[p] = -1;
  for (int i = 0; i < m; ++i) {
    cur[i] = nextentry(s->col[i], 0, skip, pend);
    next[i] = -1;
    if (cur[i] < s->col[i].cnt) {
      const int p = s->col[i].idx[cur[i]];
      next[i] = head[p];
      head[p] = i;
    }
  }
  for (int p = 0; p < pend; ++p) {
    int nm = 0;
    for (int i = head[p]; i >= 0;) {
      const int after = next[i];
      const schurcol &li = s->col[i];
      met[nm++] = i;
      s->rv[i] = li.val[cur[i]];
      cur[i] = nextentry(li, cur[i] + 1, skip, pend);
      if (cur[i] < li.cnt) {
        const int q = li.idx[cur[i]];
        next[i] = head[q];
        head[q] = i;
      }
      i = after;
    }
    head[p] = -1;
    if (nm == 0) continue;
    const double dp = divflag ? D[p] : 1.0;
    for (int x = 0; x < nm; ++x) {
      const int a = met[x];
      const double va = s->rv[a] / dp;
      for (int y = 0; y < nm; ++y) {
        const int b = met[y];
        if (b < a) continue;
        s->scol[a][b - a] += s->rv[b] * va;
      }
    }
  }
}

void zerotriangle(symschur *s) {
  for (int i = 0; i < s->ncol; ++i) memset(s->scol[i], 0, sizeof(double) * (size_t)(s->ncol - i));
}

void addweights(symschur *s, double c) {
  for (int i = 0; i < s->ncol; ++i) s->scol[i][0] += symschur_weight(s, i, c);
}

/* Least columns and dense positions for the blocked formation. */
constexpr int BLKMINCOL = 64, BLKMINROW = 32;
/* Panel width of the dense factorization from DENSEBLKMIN columns on. */
constexpr int DENSEBLK = 32, DENSEBLKMIN = 128;
/* Most doubles of one slab of dense rows. */
constexpr int64_t BLKSLAB = (int64_t)1 << 20;

}  // namespace

void symschur_formrow(symschur *s, int divflag, int single, double c, const double *D) {
  (void)single;
  zerotriangle(s);
  addrows(s, divflag, D, s->n, nullptr);
  addweights(s, c);
}

int symschur_denserows(const symschur *s, int32_t *rowcnt) {
  const int m = s->ncol, n = s->n;
  if (m < BLKMINCOL) return 0;
  for (int p = 0; p < n; ++p) rowcnt[p] = 0;
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < s->col[i].cnt; ++k) rowcnt[s->col[i].idx[k]] += 1;
  int nd = 0;
  for (int p = 0; p < n; ++p) {
    rowcnt[p] = 4 * rowcnt[p] >= m ? 1 : 0;
    nd += rowcnt[p];
  }
  return nd >= BLKMINROW ? nd : 0;
}

int symschur_formblk(symschur *s, int divflag, double c, const double *D, double *work) {
  const int m = s->ncol, n = s->n;
  const int nd = symschur_denserows(s, s->marker);
  if (nd == 0) return 1;
  const int rows = (int)std::min<int64_t>(nd, std::max<int64_t>(BLKMINROW, BLKSLAB / m));
  /* slab of rows·m values, rows weights, rows row pointers, then the ints:
   * m cursors, nd dense positions, n marks */
  const size_t nint = (size_t)m + nd + n;
  double *slab = memman_allocn<double>(s->mm, (size_t)rows * ((size_t)m + 2) + (nint + 1) / 2);
  if (!slab) return 1;
  double *wt = slab + (size_t)rows * m;
  const double **rp = reinterpret_cast<const double **>(wt + rows);
  int32_t *at = reinterpret_cast<int32_t *>(rp + rows), *pos = at + m, *isd = pos + nd;
  for (int p = 0, q = 0; p < n; ++p) {
    isd[p] = s->marker[p];
    if (isd[p]) pos[q++] = p;
  }
  zerotriangle(s);
  addrows(s, divflag, D, n, isd);
  for (int i = 0; i < m; ++i) at[i] = 0;
  for (int r0 = 0; r0 < nd; r0 += rows) {
    const int nr = std::min(nd, r0 + rows) - r0;
    const int last = pos[r0 + nr - 1];
    for (int u = 0; u < nr; ++u) isd[pos[r0 + u]] = u + 1;
    memset(slab, 0, sizeof(double) * (size_t)nr * m);
    for (int i = 0; i < m; ++i) {
      const schurcol &l = s->col[i];
      int k = at[i];
      for (; k < l.cnt && l.idx[k] <= last; ++k)
        if (isd[l.idx[k]]) slab[(size_t)(isd[l.idx[k]] - 1) * m + i] = l.val[k];
      at[i] = k;
    }
    for (int u = 0; u < nr; ++u) {
      rp[u] = slab + (size_t)u * m;
      wt[u] = divflag ? -1.0 / D[pos[r0 + u]] : -1.0;
    }
    /* S(b,a) -= Σ_u slab(u,b)·wt[u]·slab(u,a) */
    dchblas_ldlsyrk_drv(nr, m, rp, s->scol, wt, m, 0, work);
  }
  memman_freep(s->mm, &slab);
  addweights(s, c);
  return 0;
}

namespace {

/* Symmetric interchange of positions i < q of the working matrix, the
 * finished columns 0..i-1 included. */
void interchange(symschur *s, int i, int q) {
  double **S = s->scol;
  const int m = s->ncol;
  for (int k = 0; k < i; ++k) std::swap(S[k][i - k], S[k][q - k]);
  std::swap(S[i][0], S[q][0]);
  for (int r = i + 1; r < q; ++r) std::swap(S[i][r - i], S[r][q - r]);
  for (int r = q + 1; r < m; ++r) std::swap(S[i][r - i], S[q][r - q]);
  std::swap(s->sperm[i], s->sperm[q]);
}

}  // namespace

void symschur_densefac(symschur *s, double pivtol) {
  const int m = s->ncol, nd = s->ncol - s->ndef;
  double **S = s->scol, **walk = s->sptr;
  /* Large matrices go by panels: inside a panel each column takes the
   * panel's earlier columns, after it the trailing part takes the whole
   * panel in one block update.  The trailing diagonals are kept current
   * step by step for the pivot choice, so the block update leaves them. */
  const int nb = m >= DENSEBLKMIN ? DENSEBLK : m;
  for (int k = 0; k < m; ++k) {
    walk[k] = S[k];
    s->sperm[k] = k;
    s->sv[k] = S[k][0];
  }
  for (int i0 = 0; i0 < m; i0 += nb) {
    const int i1 = std::min(m, i0 + nb);
    for (int i = i0; i < i1; ++i) {
      for (int k = 0; k <= i; ++k) walk[k] += 1;
      int q = -1;
      for (int j = i; j < m; ++j)
        if (s->sperm[j] < nd && S[j][0] > 0.0 && (q < 0 || S[j][0] > S[q][0])) q = j;
      if (q < 0 || S[q][0] < 1e6 * pivtol) {
        int best = q < 0 ? i : q;
        for (int j = i; j < m; ++j)
          if (std::fabs(S[j][0]) > std::fabs(S[best][0])) best = j;
        q = best;
      }
      if (q != i) interchange(s, i, q);
      const int below = m - i - 1;
      if (i > i0) {
        for (int k = i0; k < i; ++k) s->rv[k] = walk[k][-1] * s->sv[k];
        if (below > 0) {
          if (nb < m)
            dchblas_gemv(i - i0, walk + i0, S[i] + 1, s->rv + i0, below, 0);
          else
            dchblas_gemv_drv(i - i0, walk + i0, S[i] + 1, s->rv + i0, below, 0);
        }
      }
      const int col = s->sperm[i];
      if (col < nd) s->drop[col] = 0;
      double d = S[i][0];
      if (std::fabs(d) >= pivtol) {
        for (int j = 1; j <= below; ++j) S[i + j][0] -= S[i][j] * S[i][j] / d;
        for (int j = 1; j <= below; ++j) S[i][j] /= d;
      } else {
        d = 1.0;
        S[i][0] = 1.0;
        s->drop[col] = 1;
        for (int j = 1; j <= below; ++j) S[i][j] = 0.0;
      }
      s->sv[i] = d;
    }
    if (i1 < m) {
      for (int j = i1; j < m; ++j) s->tv[j] = S[j][0];
      /* S(r,j) -= Σ_k L(r,k)·d_k·L(j,k), panel columns k, i1 <= j <= r */
      dchblas_ldlsyrk_drv(i1 - i0, m - i1, walk + i0, S + i1, s->sv + i0, m - i1, 0, nullptr);
      for (int j = i1; j < m; ++j) S[j][0] = s->tv[j];
    }
  }
}

void symschur_factor(symschur *s, double c, symface *f, int divflag, double *buf) {
  const double *D = static_cast<const double *>(symface_getdiag(f));
  if (f->deferlist) f->deferlist(f, s);
  cputimer t0;
  timeext_start(&t0);
  const int nd = s->ncol - s->ndef;
  for (int q = 0; q < s->ndef; ++q) {
    schurcol &l = s->col[nd + q];
    if (l.cnt > 0) {
      memset(l.val, 0, sizeof(double) * (size_t)l.cnt);
      l.val[0] = std::sqrt(std::fabs(s->defval[q]));
    }
    s->drop[nd + q] = s->defval[q] == 0.0 ? 1 : 0;
  }
  chfac_fwdlists(f, s->col, buf, s->ncol);
  const int t = kopenmp_numthreads();
  if (!symface_issingle(f) && symschur_formblk(s, divflag, c, D, f->work2) == 0) {
    /* the dense positions by slabs */
  } else if (t > 1 && s->ncol > 1 && s->n > 500 && !symface_issingle(f) && team(f, t, buf))
    psschur_formschur(s, c, f, divflag, buf);
  else if (symschur_formkind(s->ncol, s->n) == 1)
    symschur_formrow(s, divflag, symface_issingle(f), c, D);
  else
    symschur_formcol(s, divflag, symface_issingle(f), c, D);
  symschur_densefac(s, f->pivtolx);
  timeext_addelapsed(&f->tschur, nullptr, &t0);
}
