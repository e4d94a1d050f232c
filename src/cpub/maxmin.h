/* Larger and smaller of two doubles, with a fixed answer for ties and NaN. */
#ifndef KORVA_CPUB_MAXMIN_H
#define KORVA_CPUB_MAXMIN_H

/* b when b >= a, else a (so a when either is NaN). */
inline double maxmin_rmax(double a, double b) { return b >= a ? b : a; }
/* a when b > a, else b (so b when either is NaN). */
inline double maxmin_rmin(double a, double b) { return b > a ? a : b; }

#endif
