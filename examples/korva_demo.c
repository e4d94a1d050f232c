/* Host example: makes an environment, links the log stream to standard
 * output, prints the library's intro line, converts a few symbolic constants
 * and echoes a response code with its message.  Then it reads a problem
 * file (the first argument, or the small LP file beside this program's
 * source), prints its sizes and its type, and writes it back as an LP file
 * to the second argument, or to standard output. */
#include <stdio.h>

#include "korva.h"

#ifndef KORVA_DEMO_PROBLEM
#define KORVA_DEMO_PROBLEM "korva_demo.lp"
#endif

static int printline(void *handle, const char *line) {
  (void)handle;
  fputs(line, stdout);
  return 0;
}

/* Reads the problem file into a task, prints what it holds and writes it
 * as LP; 0 or the first failing response code. */
static int show_problem(KRVenv_t env, const char *problem, const char *output) {
  KRVtask_t task = NULL;
  int r = KRV_maketask(env, NULL, 0, 0, &task);
  if (r != KRV_RES_OK) return r;
  r = KRV_readdata(env, task, problem);
  int numcon = 0, numvar = 0, numanz = 0, numintvar = 0, probtype = 0;
  if (r == KRV_RES_OK) r = KRV_getnumcon(env, task, &numcon);
  if (r == KRV_RES_OK) r = KRV_getnumvar(env, task, &numvar);
  if (r == KRV_RES_OK) r = KRV_getnumanz(env, task, &numanz);
  if (r == KRV_RES_OK) r = KRV_getnumintvar(env, task, &numintvar);
  if (r == KRV_RES_OK) r = KRV_getprobtype(env, task, &probtype);
  if (r == KRV_RES_OK) {
    char type[KRV_MAX_STR_LEN];
    KRV_probtypetostr(env, probtype, type);
    printf("problem %s: %d constraints, %d variables (%d integer), %d nonzeros\n", problem,
           numcon, numvar, numintvar, numanz);
    printf("problem type: %s\n", type);
    /* standard output is unbuffered: the file's text and the log lines
     * keep their order */
    r = KRV_putintparam(env, task, KRV_IPAR_WRITE_DATA_FORMAT, KRV_DATA_FORMAT_LP);
    if (r == KRV_RES_OK) r = KRV_writedata(env, task, output);
  }
  KRV_deletetask(env, &task);
  return r;
}

int main(int argc, char **argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  KRVenv_t env = NULL;
  int r = KRV_makeenv(&env, NULL, NULL, printline, NULL, NULL, NULL, NULL);
  if (r != KRV_RES_OK) {
    fprintf(stderr, "KRV_makeenv failed: %d\n", r);
    return 1;
  }
  KRV_echointro(env, 1);

  char value[KRV_MAX_STR_LEN], text[KRV_MAX_STR_LEN];
  const char *names[] = {"KRV_ON", "KRV_INFINITY", "KRV_IPAR_OPTIMIZER", "KRV_RES_ERR_SPACE"};
  for (int i = 0; i < 4; ++i) {
    KRV_symnamtovalue(names[i], value);
    printf("%-20s = %s\n", names[i], value);
  }
  KRV_solstatostr(env, KRV_SOL_STA_OPTIMAL, text);
  printf("solution status %d = %s\n", KRV_SOL_STA_OPTIMAL, text);
  KRV_bktostr(env, KRV_BK_RA, text);
  printf("bound key %d = %s\n", KRV_BK_RA, text);

  char symname[KRV_MAX_STR_LEN], desc[KRV_MAX_STR_LEN];
  KRV_getcodedisc(KRV_RES_TRM_MAX_TIME, symname, desc);
  printf("response %d = %s: %s\n", KRV_RES_TRM_MAX_TIME, symname, desc);

  /* An out-of-range stream, reported through the error stream (and so the log). */
  r = KRV_linkfiletostream(env, 4, "never-opened.log", 0);
  printf("KRV_linkfiletostream(stream 4) returned %d\n", r);

  const char *problem = argc > 1 ? argv[1] : KORVA_DEMO_PROBLEM;
  const char *output = argc > 2 ? argv[2] : "/dev/stdout";
  r = show_problem(env, problem, output);
  printf("problem file: response %d\n", r);

  KRV_deleteenv(&env);
  return r == KRV_RES_OK ? 0 : 1;
}
