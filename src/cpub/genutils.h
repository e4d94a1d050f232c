/* Console break flag and console helpers.
 *
 * The break flag is process-wide: the interrupt handler sets it, the break
 * check of the optimizers reads it, and re-arming clears it.  It belongs to
 * no environment or task. */
#ifndef KORVA_CPUB_GENUTILS_H
#define KORVA_CPUB_GENUTILS_H

/* Clears the break flag and installs genutils_onbreak for SIGINT. */
void genutils_catchbreak();
/* The SIGINT handler: sets the break flag.  It stays installed, so a second
 * interrupt in the same run is caught too. */
void genutils_onbreak(int sig);
/* The break flag, 0 or 1. */
int genutils_getbreak();
/* getenv. */
const char *genutils_getenv(const char *name);
/* Prints "--- MORE ---\n", waits for one key without echo and returns it as
 * a signed character value (-1 at the end of the input). */
int genutils_more();
/* Waits for one key without echo and returns it; Ctrl-C (code 3) ends the
 * process with status 1. */
int genutils_getkey();
/* "\n\nusage: argv[0] [ options ]", "\n\t" and each text of the
 * NULL-terminated list options, then "\n". */
void genutils_usage(char **argv, char **options);
/* Options "name<sep>value": the value after the first character of text that
 * is in separators.  optdouble and optint set *value to 0 first, give 0 when
 * no separator is found, else 1 when the value is a number by the rule of
 * strext_todouble (optint: an unsigned decimal, stored as int), 0 when not.
 * optstr copies at most size characters of the value into buf[size] and,
 * when size is not 0, terminates it at buf[size-1]; 1, or 0 without a
 * separator. */
int genutils_optdouble(const char *separators, const char *text, double *value);
int genutils_optint(const char *separators, const char *text, int *value);
int genutils_optstr(const char *separators, const char *text, int size, char *buf);

#endif
