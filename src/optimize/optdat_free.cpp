/*
 * Releases a prepared problem with the arrays it owns, then the record itself, and nulls the
 * caller's pointer, so a repeated call returns at once.
 */
#include "optimize/optdat.h"

void opt_freeprep(optprep **pq) {
  optprep *q = *pq;
  if (!q) return;
  memman *mm = q->memman;
  memman_freep(mm, &q->c);
  memman_freep(mm, &q->bu);
  memman_freep(mm, &q->b);
  memman_freep(mm, &q->bndsub);
  memman_freep(mm, &q->slackof);
  memman_freep(mm, &q->shiftsub);
  memman_freep(mm, &q->inew);
  memman_freep(mm, &q->iold);
  memman_freep(mm, &q->jnew);
  memman_freep(mm, &q->jold);
  memman_freep(mm, &q->isk);
  memman_freep(mm, &q->iskup);
  memman_freep(mm, &q->ix);
  memman_freep(mm, &q->iy);
  memman_freep(mm, &q->iyu);
  memman_freep(mm, &q->is);
  memman_freep(mm, &q->isu);
  memman_freep(mm, &q->bbasis);
  memman_freep(mm, &q->bsk);
  memman_freep(mm, &q->bxb);
  memman_freep(mm, &q->bx);
  memman_freep(mm, &q->by);
  memman_freep(mm, &q->bwork1);
  memman_freep(mm, &q->bwork2);
  memman_freep(mm, &q->nlcon);
  memman_freep(mm, &q->nlpos);
  memman_freep(mm, &q->nlgbeg);
  memman_freep(mm, &q->nlgend);
  // The triples qsubi, qsubj, qval and the ranges qcbeg, qcend are absent here: opt_nlpsetup only
  // copies those pointers from the problem record, which still uses them.
  memman_freep(mm, &q->qvptr);
  memman_freep(mm, &q->qvsub);
  // setup_nlp hands jacsub and jacval to this matrix as its storage, yet they are released
  // separately, after it.
  spmat_free(&q->jac);
  memman_freep(mm, &q->jacsub);
  memman_freep(mm, &q->jacval);
  memman_freep(mm, &q->diagsub);
  memman_freep(mm, &q->hsubi);
  memman_freep(mm, &q->hsubj);
  memman_freep(mm, &q->hval);
  memman_freep(mm, &q->objscale);
  memman_freep(mm, &q->colscale);
  memman_freep(mm, &q->rowscale);
  // Without dual, a, at and the four bound arrays are left untouched.
  if (q->dual) {
    spmat_free(&q->a);
    spmat_free(&q->at);
    memman_freep(mm, &q->gly);
    memman_freep(mm, &q->guy);
    memman_freep(mm, &q->yl);
    memman_freep(mm, &q->yu);
  }
  /* a compression record that no reverse mapping consumed */
  if (q->acomp) {
    // parkend is reached through acomp, so it must go first.
    memman_freep(mm, &q->acomp->parkend);
    memman_freep(mm, &q->acomp);
  }
  memman_free(mm, q);
  *pq = nullptr;
}
