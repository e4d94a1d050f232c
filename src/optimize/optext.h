/* Texts of the optimizer layer's own codes (problem status, problem kind,
 * termination code, solution status, bound and status keys), single-value
 * bound measures, and two debugging line printers on standard output.
 * Text buffers are the caller's; the longest text written is the
 * termination text of code 17 with its " [17]" suffix (51 characters). */
#ifndef KORVA_OPTIMIZE_OPTEXT_H
#define KORVA_OPTIMIZE_OPTEXT_H

/* buf receives "UNKNOWN", "PDFEAS", ... or "UNKNOWN STATUS(<status>)". */
void opt_prostatostr(int status, char *buf);
/* buf receives "UNKNOWN", "LP", "QP", "QCQP", "LCCP", "GCCP" or "*". */
void opt_probtypetostr(int type, char *buf);
/* buf receives the termination text followed by " [<code>]". */
void opt_termcodetostr(int code, char *buf);
/* buf receives "UNKNOWN", "OPTIMAL", ... or "UNDEFINED". */
void opt_solstatostr(int status, char *buf);
/* buf receives "LO" ... "BV", or "--" outside 0..7. */
void opt_bktostr(int key, char *buf);
/* buf receives "UN", "BS", "SB", "LO", "UP", "FX", "ZF", or "@@". */
void opt_sktostr(int key, char *buf);

/* The amount by which x violates the bounds that key carries (0 when it
 * carries none). */
double opt_boundviol(double x, int key, double bl, double bu);
/* 1 when x lies within the bounds that key carries, widened by tol. */
int opt_inrange(double x, int key, double bl, double bu, double tol);

/* One line per variable (bound key, bounds, value) or constraint (status
 * key and the two bound duals) on standard output. */
void opt_printvar(const char *name, unsigned index, double x, int key, double bl, double bu);
void opt_printcon(const char *name, unsigned index, int sk, double sl, double su);

#endif
