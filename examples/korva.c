/* korva: solves the problem in a file.
 *
 *   korva FILE [-p PARAMFILE] [-o SOLFILE]
 *
 * Reads the parameter file first (when given), then FILE (MPS, LP or a
 * binary task file, by its extension; ".gz" files are read compressed),
 * then the parameter file again, so that its settings hold over those a
 * task file carries.  A statistics file named by FILE itself is not
 * written: the run writes only files the command line names.  Then it
 * prints a line with the problem's type and sizes, optimizes the problem
 * with the log on standard output, and prints the solution summary.  With
 * -o it writes the integer solution to SOLFILE when there is one, else the
 * basic one, else the interior one.
 *
 * Exit status: 0 when the optimizer answered 0; 1 for a usage error, a
 * file that cannot be read or a solution file that cannot be written
 * (standard error names the file and the response code); 2 for any other
 * answer of the optimizer. */
#include <stdio.h>
#include <string.h>

#include "korva.h"

static int printline(void *handle, const char *line) {
  fputs(line, (FILE *)handle);
  return 0;
}

static void usage(void) {
  fprintf(stderr, "usage: korva FILE [-p PARAMFILE] [-o SOLFILE]\n");
}

/* Whether the parameter file sets KRV_IPAR_READ_MPS_FORMAT: a scratch task
 * that starts from another value reads the file too; the two agree only
 * when the file sets it.  The scratch reading stays off the log. */
static int sets_mpsformat(KRVenv_t env, KRVtask_t task, const char *paramfile) {
  int value = 0, probed = 0;
  KRVtask_t probe = NULL;
  KRV_getintparam(env, task, KRV_IPAR_READ_MPS_FORMAT, &value);
  if (KRV_maketask(env, NULL, 0, 0, &probe) != KRV_RES_OK) return 0;
  KRV_putintparam(env, probe, KRV_IPAR_READ_MPS_FORMAT,
                  value == KRV_MPS_FORMAT_FREE ? KRV_MPS_FORMAT_STRICT : KRV_MPS_FORMAT_FREE);
  KRV_putstrparam(env, probe, KRV_SPAR_PARAM_READ_FILE_NAME, paramfile);
  KRV_linkfunctostream(env, KRV_STREAM_LOG, NULL, NULL);
  KRV_readparamfile(env, probe);
  KRV_linkfunctostream(env, KRV_STREAM_LOG, stdout, printline);
  KRV_getintparam(env, probe, KRV_IPAR_READ_MPS_FORMAT, &probed);
  KRV_deletetask(env, &probe);
  return probed == value;
}

/* Reads the parameter file into task: 0, or the response code (reported
 * on standard error). */
static int readparams(KRVenv_t env, KRVtask_t task, const char *paramfile) {
  int r = KRV_putstrparam(env, task, KRV_SPAR_PARAM_READ_FILE_NAME, paramfile);
  if (r == KRV_RES_OK) r = KRV_readparamfile(env, task);
  if (r != KRV_RES_OK) {
    fflush(stdout);
    fprintf(stderr, "korva: cannot read the parameter file %s: response %d\n", paramfile, r);
  }
  return r;
}

/* Reads the parameter file and the problem into task: 0, or the response
 * code of the failing read (reported on standard error). */
static int readinput(KRVenv_t env, KRVtask_t task, const char *file, const char *paramfile) {
  int r;
  if (paramfile && (r = readparams(env, task, paramfile)) != KRV_RES_OK) return r;
  r = KRV_readdata(env, task, file);
  /* Files of other tools are often in free MPS form (names in any
   * column), which the default fixed reading refuses. */
  if (r >= KRV_RES_ERR_MPS_FILE && r <= KRV_RES_ERR_MPS_CONE_REPEAT &&
      !(paramfile && sets_mpsformat(env, task, paramfile))) {
    printf("korva: %s is not in fixed MPS form (response %d); reading it as free MPS\n", file,
           r);
    r = KRV_putintparam(env, task, KRV_IPAR_READ_MPS_FORMAT, KRV_MPS_FORMAT_FREE);
    if (r == KRV_RES_OK) r = KRV_readdata(env, task, file);
  }
  if (r != KRV_RES_OK) {
    fflush(stdout);
    fprintf(stderr, "korva: cannot read %s: response %d\n", file, r);
    return r;
  }
  /* a task file carries its parameters, file names among them: the data
   * must not choose a file that the run overwrites */
  r = KRV_putstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, "");
  if (r == KRV_RES_OK && paramfile) r = readparams(env, task, paramfile);
  return r;
}

/* Writes the integer, else the basic, else the interior solution to
 * solfile: 0 (also when there is none, which standard error says), or the
 * response code of the failed write (reported on standard error). */
static int writesolution(KRVenv_t env, KRVtask_t task, const char *solfile) {
  static const int order[3] = {KRV_SOL_INT, KRV_SOL_BAS, KRV_SOL_ITR};
  for (int k = 0; k < 3; ++k) {
    int isdef = 0;
    KRV_solutiondef(env, task, order[k], &isdef);
    if (!isdef) continue;
    const int r = KRV_writesolution(env, task, order[k], solfile);
    if (r != KRV_RES_OK) {
      fflush(stdout);
      fprintf(stderr, "korva: cannot write the solution file %s: response %d\n", solfile, r);
    }
    return r;
  }
  fflush(stdout);
  fprintf(stderr, "korva: no solution to write to %s\n", solfile);
  return KRV_RES_OK;
}

/* One line with the problem's type and sizes. */
static void printsizes(KRVenv_t env, KRVtask_t task) {
  int numcon = 0, numvar = 0, numanz = 0, numintvar = 0, numcone = 0, probtype = 0;
  char type[KRV_MAX_STR_LEN];
  KRV_getnumcon(env, task, &numcon);
  KRV_getnumvar(env, task, &numvar);
  KRV_getnumanz(env, task, &numanz);
  KRV_getnumintvar(env, task, &numintvar);
  KRV_getnumcone(env, task, &numcone);
  KRV_getprobtype(env, task, &probtype);
  KRV_probtypetostr(env, probtype, type);
  printf("Problem: %s, %d constraints, %d variables (%d integer), %d cones, %d nonzeros\n", type,
         numcon, numvar, numintvar, numcone, numanz);
}

int main(int argc, char **argv) {
  const char *file = NULL, *paramfile = NULL, *solfile = NULL;
  for (int k = 1; k < argc; ++k) {
    if (strcmp(argv[k], "-p") == 0 && k + 1 < argc && !paramfile) {
      paramfile = argv[++k];
    } else if (strcmp(argv[k], "-o") == 0 && k + 1 < argc && !solfile) {
      solfile = argv[++k];
    } else if (argv[k][0] == '-' || file) {
      usage();
      return 1;
    } else {
      file = argv[k];
    }
  }
  if (!file) {
    usage();
    return 1;
  }

  KRVenv_t env = NULL;
  KRVtask_t task = NULL;
  int r = KRV_makeenv(&env, NULL, stdout, printline, NULL, NULL, NULL, NULL);
  if (r == KRV_RES_OK) r = KRV_maketask(env, NULL, 0, 0, &task);
  if (r != KRV_RES_OK) {
    fprintf(stderr, "korva: cannot make a task: response %d\n", r);
    KRV_deleteenv(&env);
    return 1;
  }
  int status = 1;
  if (readinput(env, task, file, paramfile) == KRV_RES_OK) {
    printsizes(env, task);
    r = KRV_optimize(env, task);
    KRV_solutionsummary(env, task, KRV_STREAM_MSG);
    status = r == KRV_RES_OK ? 0 : 2;
    if (solfile && writesolution(env, task, solfile) != KRV_RES_OK) status = 1;
  }
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  return status;
}
