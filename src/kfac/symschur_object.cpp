/* Creation and release of the Schur object: a handful of blocks carved
 * into its arrays. */
#include <algorithm>
#include <utility>

#include "kfac/symschur.h"
#include "openmp/kopenmp.h"

namespace {

/* Releases one list's own arrays and clears it. */
void freelist(memman *mm, schurcol &c, bool withval) {
  memman_freep(mm, &c.idx);
  // Without withval the values belong to a block that another list releases, so the pointer is
  // only cleared below; freeing it here would release memory inside that block.
  if (withval) memman_freep(mm, &c.val);
  c.val = nullptr;
  c.cnt = 0;
}

}  // namespace

symschur *symschur_make(int n, int ncol0, int maxdef, int32_t *cols, int32_t *colmark,
                        memman *mm) {
  if (n < 0 || ncol0 < 0 || maxdef < 0) return nullptr;
  // Summed in 64 bits, so that a total too large for int32_t is refused before it is narrowed.
  const int64_t maxcol = (int64_t)ncol0 + maxdef;
  if (maxcol > INT32_MAX) return nullptr;
  const int t = std::max(1, kopenmp_numthreads());
  symschur *s = memman_callocn<symschur>(mm, 1);
  if (!s) return nullptr;
  s->mm = mm;
  s->n = n;
  s->maxcol = (int32_t)maxcol;
  s->maxdef = maxdef;
  // The per-thread pointer work below is sized for this team; symschur_refine compares its thread
  // count with it before it takes the threaded path.
  s->nthreads = t;
  const size_t mc = (size_t)maxcol, one = 1;
  // Five arrays of mc, the packed triangle, xwork of n and defval of maxdef share one block. For
  // ncol0 = 2, maxdef = 1 and n = 10, mc is 3 and the block holds 15 + 6 + 10 + 1 = 32 doubles.
  const size_t ndbl = 5 * mc + mc * (mc + 1) / 2 + (size_t)n + (size_t)maxdef;
  const size_t nint = 3 * mc + 2 * (size_t)n + (size_t)maxdef;
  s->col = memman_callocn<schurcol>(mm, std::max(mc, one));
  double *db = memman_callocn<double>(mm, std::max(ndbl, one));
  int32_t *ib = memman_callocn<int32_t>(mm, std::max(nint, one));
  s->drop = memman_callocn<int32_t>(mm, std::max(mc, one));
  // The first mc pointers are the column starts; the other mc·t are the work behind sptr.
  s->scol = memman_callocn<double *>(mm, std::max(mc * (t + 1), one));
  s->thrpos = memman_callocn<int32_t>(mm, std::max(mc * t, one));
  s->schurlink = memman_callocn<int32_t>(mm, std::max(mc, one));
  if (!s->col || !db || !ib || !s->drop || !s->scol || !s->thrpos || !s->schurlink) {
    memman_freep(mm, &s->col);
    memman_freep(mm, &db);
    memman_freep(mm, &ib);
    memman_freep(mm, &s->drop);
    memman_freep(mm, &s->scol);
    memman_freep(mm, &s->thrpos);
    memman_freep(mm, &s->schurlink);
    memman_free(mm, s);
    return nullptr;
  }
  // sv and sperm are the heads of their blocks, and the release code frees the blocks through
  // them. Another array put first would break that.
  s->sv = db;
  s->wgt = s->sv + mc;
  s->gv = s->wgt + mc;
  s->rv = s->gv + mc;
  s->tv = s->rv + mc;
  double *tri = s->tv + mc;
  s->xwork = tri + mc * (mc + 1) / 2;
  s->defval = s->xwork + n;
  s->sperm = ib;
  s->grp = s->sperm + mc;
  s->runstart = s->grp + mc;
  s->defslot = s->runstart + mc;
  s->marker = s->defslot + n;
  s->defcol = s->marker + n;
  s->sptr = s->scol + mc;
  // Column i holds its diagonal and the mc-i-1 entries below it, so row r is at scol[i][r-i]. For
  // mc = 3 the columns start at 0, 3 and 5; the offset must advance before i does.
  for (size_t i = 0, at = 0; i < mc; at += mc - i, ++i) s->scol[i] = tri + at;
  // From here on symschur_free releases both arrays; after a null return they are still the
  // caller's.
  s->cols = cols;
  s->colmark = colmark;
  return s;
}

int symschur_grow(symschur *s, int maxdef) {
  // Also 1 when there is room already. Each return of 0 comes before s is changed, so the object
  // stays usable as it was.
  if (maxdef <= s->maxdef) return 1;
  memman *mm = s->mm;
  const int64_t ncol0 = (int64_t)s->maxcol - s->maxdef, mc64 = ncol0 + maxdef;
  if (mc64 > INT32_MAX) return 0;
  symschur *g = symschur_make(s->n, (int)ncol0, maxdef, nullptr, nullptr, mm);
  if (!g) return 0;
  if (g->nthreads < s->nthreads) {
    /* the pointer work is sized for the team the object was made for */
    const size_t t = (size_t)s->nthreads, m2 = (size_t)g->maxcol;
    double **sc = memman_callocn<double *>(mm, std::max<size_t>(m2 * (t + 1), 1));
    if (!sc) {
      symschur_free(&g);
      return 0;
    }
    std::copy(g->scol, g->scol + m2, sc);
    memman_freep(mm, &g->scol);
    g->scol = sc;
    g->sptr = sc + m2;
  }
  int32_t *link = memman_callocn<int32_t>(mm, (size_t)std::max<int64_t>(mc64, 1));
  double *corr = s->schurcorr ? memman_callocn<double>(mm, (size_t)std::max<int64_t>(mc64, 1))
                              : nullptr;
  if (!link || (s->schurcorr && !corr)) {
    memman_free(mm, link);
    memman_free(mm, corr);
    symschur_free(&g);
    return 0;
  }
  /* the solves of the factorization at hand need the triangle, its
   * order and the refinement arrays as they are */
  const size_t mc = (size_t)s->maxcol, n = (size_t)s->n, md = (size_t)s->maxdef;
  // Copies the pointers, not the lists. No failure exit may follow, since symschur_free on g would
  // then release lists that s still uses.
  std::copy(s->col, s->col + mc, g->col);
  std::copy(s->drop, s->drop + mc, g->drop);
  std::copy(s->schurlink, s->schurlink + mc, link);
  if (corr) std::copy(s->schurcorr, s->schurcorr + mc, corr);
  for (const auto &[from, to] : {std::pair{s->sv, g->sv}, {s->wgt, g->wgt}, {s->gv, g->gv},
                                 {s->rv, g->rv}, {s->tv, g->tv}})
    std::copy(from, from + mc, to);
  std::copy(s->xwork, s->xwork + n, g->xwork);
  std::copy(s->defval, s->defval + md, g->defval);
  for (const auto &[from, to] : {std::pair{s->sperm, g->sperm}, {s->grp, g->grp},
                                 {s->runstart, g->runstart}})
    std::copy(from, from + mc, to);
  std::copy(s->defslot, s->defslot + n, g->defslot);
  std::copy(s->marker, s->marker + n, g->marker);
  std::copy(s->defcol, s->defcol + md, g->defcol);
  // Copied by column because the packed offsets depend on maxcol: going from 3 to 4 moves column 1
  // from offset 3 to 4.
  for (int i = 0; i < s->ncol; ++i) std::copy(s->scol[i], s->scol[i] + (s->ncol - i), g->scol[i]);
  /* the lists and the owned arrays now belong to the grown blocks */
  memman_freep(mm, &g->thrpos);
  memman_freep(mm, &g->schurlink);
  memman_freep(mm, &s->col);
  // Releases the whole block of doubles, the old triangle included, so it must come after the
  // copies.
  memman_freep(mm, &s->sv);
  memman_freep(mm, &s->sperm);
  memman_freep(mm, &s->drop);
  memman_freep(mm, &s->scol);
  memman_freep(mm, &s->schurlink);
  memman_freep(mm, &s->schurcorr);
  s->col = g->col;
  s->drop = g->drop;
  s->scol = g->scol;
  s->sptr = g->sptr;
  s->schurlink = link;
  s->schurcorr = corr;
  s->sv = g->sv;
  s->wgt = g->wgt;
  s->gv = g->gv;
  s->rv = g->rv;
  s->tv = g->tv;
  s->xwork = g->xwork;
  s->defval = g->defval;
  s->sperm = g->sperm;
  s->grp = g->grp;
  s->runstart = g->runstart;
  s->defslot = g->defslot;
  s->marker = g->marker;
  s->defcol = g->defcol;
  s->maxcol = g->maxcol;
  s->maxdef = maxdef;
  // Only the record goes; symschur_free would take the arrays that s has just adopted.
  memman_free(mm, g);
  return 1;
}

void symschur_free(symschur **ps) {
  if (!ps || !*ps) return;
  symschur *s = *ps;
  memman *mm = s->mm;
  const int nd = s->ncol - s->ndef;
  if (s->col) {
    // With valblock the first list's val is the address of the shared block, so it is freed once,
    // through list 0.
    for (int i = 0; i < nd; ++i) freelist(mm, s->col[i], !s->valblock || i == 0);
    // Deferred lists own their values. Slots past ncol are visited too; their pointers are null if
    // never filled.
    for (int i = std::max(nd, 0); i < s->maxcol; ++i) freelist(mm, s->col[i], true);
  }
  memman_freep(mm, &s->col);
  memman_freep(mm, &s->scol);
  s->sptr = nullptr;
  memman_freep(mm, &s->sperm);
  memman_freep(mm, &s->drop);
  memman_freep(mm, &s->sv);
  memman_freep(mm, &s->colmark);
  memman_freep(mm, &s->cols);
  memman_freep(mm, &s->thrpos);
  memman_freep(mm, &s->schurlink);
  memman_freep(mm, &s->schurcorr);
  memman_free(mm, s);
  *ps = nullptr;
}
