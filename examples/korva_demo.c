/* Host example: makes an environment, links the log stream to standard
 * output, prints the library's intro line, converts a few symbolic constants
 * and echoes a response code with its message. */
#include <stdio.h>

#include "korva.h"

static int printline(void *handle, const char *line) {
  (void)handle;
  fputs(line, stdout);
  return 0;
}

int main(void) {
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

  KRV_deleteenv(&env);
  return 0;
}
