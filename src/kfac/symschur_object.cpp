/* Creation and release of the Schur object: a handful of blocks carved
 * into its arrays. */
#include <algorithm>

#include "kfac/symschur.h"
#include "openmp/kopenmp.h"

namespace {

/* Releases one list's own arrays and clears it. */
void freelist(memman *mm, schurcol &c, bool withval) {
  memman_freep(mm, &c.idx);
  if (withval) memman_freep(mm, &c.val);
  c.val = nullptr;
  c.cnt = 0;
}

}  // namespace

symschur *symschur_make(int n, int ncol0, int maxdef, int32_t *cols, int32_t *colmark,
                        memman *mm) {
  if (n < 0 || ncol0 < 0 || maxdef < 0) return nullptr;
  const int64_t maxcol = (int64_t)ncol0 + maxdef;
  if (maxcol > INT32_MAX) return nullptr;
  const int t = std::max(1, kopenmp_numthreads());
  symschur *s = memman_callocn<symschur>(mm, 1);
  if (!s) return nullptr;
  s->mm = mm;
  s->n = n;
  s->maxcol = (int32_t)maxcol;
  s->maxdef = maxdef;
  s->nthreads = t;
  const size_t mc = (size_t)maxcol, one = 1;
  const size_t ndbl = 5 * mc + mc * (mc + 1) / 2 + (size_t)n + (size_t)maxdef;
  const size_t nint = 3 * mc + 2 * (size_t)n + (size_t)maxdef;
  s->col = memman_callocn<schurcol>(mm, std::max(mc, one));
  double *db = memman_callocn<double>(mm, std::max(ndbl, one));
  int32_t *ib = memman_callocn<int32_t>(mm, std::max(nint, one));
  s->drop = memman_callocn<int32_t>(mm, std::max(mc, one));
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
  for (size_t i = 0, at = 0; i < mc; at += mc - i, ++i) s->scol[i] = tri + at;
  s->cols = cols;
  s->colmark = colmark;
  return s;
}

void symschur_free(symschur **ps) {
  if (!ps || !*ps) return;
  symschur *s = *ps;
  memman *mm = s->mm;
  const int nd = s->ncol - s->ndef;
  if (s->col) {
    for (int i = 0; i < nd; ++i) freelist(mm, s->col[i], !s->valblock || i == 0);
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
