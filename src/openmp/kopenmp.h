/* Thread-count glue: what kernels and the system layer ask of the pool. */
#ifndef KORVA_OPENMP_KOPENMP_H
#define KORVA_OPENMP_KOPENMP_H

/* The team size when a pool runs and the caller is its master; 1 otherwise
 * (on workers, on every other thread, and without a pool). */
int kopenmp_numthreads();
/* 0 without a pool; otherwise the thread number of the caller's current
 * task: 0 on the master outside a region, the member's number inside one. */
int kopenmp_threadnum();
/* Sets the number of threads of the caller's runs: n > 1 starts a pool (or
 * resizes the team of the caller's running pool, up to its size), n ≤ 1
 * stops the caller's pool.  Answers the resulting number of threads: 1
 * after a stop, 0 when a pool was needed and could not be started (another
 * thread holds it). */
int kopenmp_setnumthreads(int n);

#endif
