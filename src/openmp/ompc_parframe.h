/* The argument block of a region (a parframe): an array of pointers to the
 * launcher's by-value arguments and locals, in the order the body reads
 * them.  It lives on the launcher's stack for the duration of the region. */
#ifndef KORVA_OPENMP_OMPC_PARFRAME_H
#define KORVA_OPENMP_OMPC_PARFRAME_H

/* The object that entry i of frame f points to, as a T. */
template <typename T> inline T &parframe_get(void *f, int i) {
  return *static_cast<T *>(static_cast<void **>(f)[i]);
}

#endif
