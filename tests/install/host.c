/* A host program built against an installed copy of the library: reads a
 * problem file and prints its sizes.  Plain C99, korva.h only. */
#include <stdio.h>

#include "korva.h"

int main(int argc, char **argv) {
  KRVenv_t env = NULL;
  KRVtask_t task = NULL;
  int numcon = 0, numvar = 0, numanz = 0;
  int r;
  if (argc != 2) {
    fprintf(stderr, "usage: %s problem-file\n", argv[0]);
    return 2;
  }
  r = KRV_makeenv(&env, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  if (r == KRV_RES_OK) r = KRV_maketask(env, NULL, 0, 0, &task);
  if (r == KRV_RES_OK) r = KRV_readdata(env, task, argv[1]);
  if (r == KRV_RES_OK) r = KRV_getnumcon(env, task, &numcon);
  if (r == KRV_RES_OK) r = KRV_getnumvar(env, task, &numvar);
  if (r == KRV_RES_OK) r = KRV_getnumanz(env, task, &numanz);
  if (r == KRV_RES_OK)
    printf("%d constraints, %d variables, %d nonzeros\n", numcon, numvar, numanz);
  else
    fprintf(stderr, "response code %d\n", r);
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  return r == KRV_RES_OK ? 0 : 1;
}
