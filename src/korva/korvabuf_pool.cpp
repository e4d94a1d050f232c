/* Scratch buffers lent by a task and taken back for the next request. */
#include <cstring>

#include "korva/korva_int.h"
#include "korva/korvabuf.h"

static memman *pool_mm(krvtask *task) { return task->env->mm; }

// Calling it again keeps the existing pool and its buffers.
int KRV_makebuffers(krvtask *task) {
  if (task->bufpool) return KRV_RES_OK;
  task->bufpool = memman_callocn<bufpool>(pool_mm(task), 1);
  return task->bufpool ? KRV_RES_OK : KRV_RES_ERR_SPACE;
}

static void node_free(memman *mm, bufnode **node) {
  memman_freep(mm, &(*node)->data);
  memman_freep(mm, node);
}

// Lends the first free buffer that is large enough and has the wanted clean state. As the list
// ascends by count, this is the smallest fit: with 10, 50 and 200 elements free, a request for 40
// gets the 50. An error already in *err makes the call do nothing, so several requests can be made
// in a row and *err tested once. A count of 0 gives a null buffer without an error.
void KRV_getbuf(krvtask *task, int32_t count, int size, int clean, void **buf, int *err) {
  *buf = nullptr;
  if (*err || count <= 0 || size <= 0) return;
  errhdl *h = task->env->errhdl;
  SYS_ASSERT(h, task->bufpool != nullptr);
  SYS_ASSERT(h, size < KRV_BUFSIZES);
  bufpool *bp = task->bufpool;
  clean = clean ? 1 : 0;
  bufnode *prev = &bp->freeptr[size], *node = prev->next;
  while (node && (node->count < count || node->clean != clean)) {
    prev = node;
    node = node->next;
  }
  if (node) {
    prev->next = node->next;
  } else {
    memman *mm = pool_mm(task);
    node = memman_callocn<bufnode>(mm, 1);
    if (node) node->data = memman_calloc(mm, (size_t)count, (size_t)size);
    if (!node || !node->data) {
      if (node) node_free(mm, &node);
      *err = KRV_RES_ERR_SPACE;
      return;
    }
    node->count = count;
    node->clean = clean;
  }
  node->next = bp->iuptr[size].next;
  bp->iuptr[size].next = node;
  *buf = node->data;
}

// Looks the buffer up by its address in the in-use list of its element size, so size must be the
// one it was requested with. The clean flag is the caller's word that all elements are zero again;
// it is not checked, and the next clean request gets the buffer without clearing.
int KRV_putbuf(krvtask *task, int size, int clean, void **buf) {
  if (!buf || !*buf) return KRV_RES_OK;
  errhdl *h = task->env->errhdl;
  SYS_ASSERT(h, task->bufpool != nullptr);
  SYS_ASSERT(h, size >= 0 && size < KRV_BUFSIZES);
  bufpool *bp = task->bufpool;
  bufnode *prev = &bp->iuptr[size], *node = prev->next;
  while (node && node->data != *buf) {
    prev = node;
    node = node->next;
  }
  SYS_ASSERT(h, node != nullptr);
  prev->next = node->next;
  // Marked by KRV_releasebuffers while it was lent, so it is freed and not pooled.
  if (node->release) {
    node_free(pool_mm(task), &node);
    return KRV_RES_OK;
  }
  node->clean = clean ? 1 : 0;
  prev = &bp->freeptr[size];
  while (prev->next && prev->next->count < node->count) prev = prev->next;
  node->next = prev->next;
  prev->next = node;
  return KRV_RES_OK;
}

/* Releases every buffer of one free list. */
static void freelist_release(memman *mm, bufnode *head) {
  while (head->next) {
    bufnode *node = head->next;
    head->next = node->next;
    node_free(mm, &node);
  }
}

// Frees the idle buffers at once and marks the lent ones to be freed when they come back, so
// pointers still held by borrowers stay valid.
int KRV_releasebuffers(krvtask *task) {
  if (!task || !task->bufpool) return KRV_RES_OK;
  bufpool *bp = task->bufpool;
  for (int s = 0; s < KRV_BUFSIZES; ++s) {
    freelist_release(pool_mm(task), &bp->freeptr[s]);
    for (bufnode *node = bp->iuptr[s].next; node; node = node->next) node->release = 1;
  }
  return KRV_RES_OK;
}

int KRV_deletebuffers(krvtask *task) {
  if (!task || !task->bufpool) return KRV_RES_OK;
  bufpool *bp = task->bufpool;
  errhdl *h = task->env->errhdl;
  for (int s = 0; s < KRV_BUFSIZES; ++s) {
    if (bp->iuptr[s].next)
      SYS_FATAL(h, "Some buffers are in use. b->iuptr[%d].next=%d", s,
                (int)(intptr_t)bp->iuptr[s].next);
    // Checks the ascending order that the search in KRV_getbuf relies on.
    for (bufnode *node = bp->freeptr[s].next; node && node->next; node = node->next)
      SYS_ASSERT(h, node->count <= node->next->count);
    freelist_release(pool_mm(task), &bp->freeptr[s]);
  }
  memman_freep(pool_mm(task), &task->bufpool);
  return KRV_RES_OK;
}
