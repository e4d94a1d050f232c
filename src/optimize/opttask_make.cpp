/*
 * Builds and releases the problem record and the interior and basic solution records sized from
 * it. A maker takes a zeroed record, stores the memman in it, tries the arrays one after another
 * and, when one failed, hands the half-built record to the matching free and returns nullptr. A
 * problem has to exist before its solutions, since they copy sizes, errhdl and memman from it. The
 * free routines work through the memman kept in the record and null the caller's pointer, so a
 * second call does nothing.
 */
#include "optimize/opttask.h"

namespace {

/* The arrays that an interior and a basic solution share: keys, values and
 * duals of m constraints and n variables, zeroed; false when one failed (the
 * others stay for the caller's free). */
template <typename S> bool solution_alloc(memman *mm, S *s, int m, int n) {
  bool ok = memman_alloc0(mm, &s->skc, m);
  // The allocation stands left of && so that it runs even after an earlier failure; ok only
  // remembers that one went wrong.
  ok = memman_alloc0(mm, &s->skx, n) && ok;
  ok = memman_alloc0(mm, &s->xc, m) && ok;
  ok = memman_alloc0(mm, &s->xx, n) && ok;
  ok = memman_alloc0(mm, &s->y, m) && ok;
  ok = memman_alloc0(mm, &s->slc, m) && ok;
  ok = memman_alloc0(mm, &s->suc, m) && ok;
  ok = memman_alloc0(mm, &s->slx, n) && ok;
  ok = memman_alloc0(mm, &s->sux, n) && ok;
  return ok;
}

template <typename S> void solution_free(memman *mm, S *s) {
  memman_freep(mm, &s->skc);
  memman_freep(mm, &s->skx);
  memman_freep(mm, &s->xc);
  memman_freep(mm, &s->xx);
  memman_freep(mm, &s->y);
  memman_freep(mm, &s->slc);
  memman_freep(mm, &s->suc);
  memman_freep(mm, &s->slx);
  memman_freep(mm, &s->sux);
}

}  // namespace

optprob *optprob_make(memman *mm, errhdl *eh, int numcon, int numvar) {
  optprob *p = memman_callocn<optprob>(mm, 1);
  if (!p) return nullptr;
  // Stored before the arrays are tried, because optprob_free reads the memman from the record when
  // one of them fails.
  p->memman = mm;
  p->errhdl = eh;
  p->numcon = p->maxnumcon = numcon;
  p->numvar = p->maxnumvar = numvar;
  bool ok = memman_alloc0(mm, &p->c, numvar);
  ok = memman_alloc0(mm, &p->cc, numcon) && ok;
  ok = memman_alloc0(mm, &p->bkc, numcon) && ok;
  ok = memman_alloc0(mm, &p->blc, numcon) && ok;
  ok = memman_alloc0(mm, &p->buc, numcon) && ok;
  ok = memman_alloc0(mm, &p->bkx, numvar) && ok;
  ok = memman_alloc0(mm, &p->blx, numvar) && ok;
  ok = memman_alloc0(mm, &p->bux, numvar) && ok;
  // optprob_free also nulls p, so the return below then gives nullptr.
  if (!ok) optprob_free(&p);
  return p;
}

void optprob_free(optprob **pp) {
  optprob *p = *pp;
  if (!p) return;
  memman *mm = p->memman;
  memman_freep(mm, &p->qcbeg);
  memman_freep(mm, &p->qcend);
  memman_freep(mm, &p->qsubi);
  memman_freep(mm, &p->qsubj);
  memman_freep(mm, &p->qval);
  spmat_free(&p->at);
  spmat_free(&p->a);
  memman_freep(mm, &p->c);
  memman_freep(mm, &p->cc);
  memman_freep(mm, &p->bkc);
  memman_freep(mm, &p->blc);
  memman_freep(mm, &p->buc);
  memman_freep(mm, &p->bkx);
  memman_freep(mm, &p->blx);
  memman_freep(mm, &p->bux);
  // The record goes last because the calls above still read their pointers from it.
  memman_free(mm, p);
  *pp = nullptr;
}

optitrsol *optitrsol_make(const optprob *p) {
  memman *mm = p->memman;
  optitrsol *s = memman_callocn<optitrsol>(mm, 1);
  if (!s) return nullptr;
  s->memman = mm;
  s->errhdl = p->errhdl;
  s->numcon = p->numcon;
  s->numvar = p->numvar;
  s->maxnumcon = p->maxnumcon;
  s->maxnumvar = p->maxnumvar;
  if (!solution_alloc(mm, s, p->numcon, p->numvar)) optitrsol_free(&s);
  return s;
}

void optitrsol_free(optitrsol **ps) {
  optitrsol *s = *ps;
  if (!s) return;
  memman *mm = s->memman;
  solution_free(mm, s);
  memman_free(mm, s);
  *ps = nullptr;
}

optbassol *optbassol_make(const optprob *p) {
  memman *mm = p->memman;
  optbassol *s = memman_callocn<optbassol>(mm, 1);
  if (!s) return nullptr;
  s->memman = mm;
  s->errhdl = p->errhdl;
  s->word0 = 0;
  s->numcon = p->numcon;
  s->numvar = p->numvar;
  s->maxnumcon = p->maxnumcon;
  s->maxnumvar = p->maxnumvar;
  // The maxima, not the current counts, size these arrays, so they stay long enough for any numcon
  // up to maxnumcon.
  const int m = p->maxnumcon, n = p->maxnumvar;
  bool ok = memman_alloc0(mm, &s->basis, m);
  ok = memman_alloc0(mm, &s->xb, m) && ok;
  ok = solution_alloc(mm, s, m, n) && ok;
  if (!ok) optbassol_free(&s);
  return s;
}

void optbassol_free(optbassol **ps) {
  optbassol *s = *ps;
  if (!s) return;
  memman *mm = s->memman;
  memman_freep(mm, &s->basis);
  memman_freep(mm, &s->xb);
  solution_free(mm, s);
  memman_free(mm, s);
  *ps = nullptr;
}
