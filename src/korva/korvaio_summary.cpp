/* Summaries of a task: what the last read of a data file found, and its
 * solutions with the figures of its last run.  Nothing is reported about
 * the stream: on an invalid one the text is lost. */
#include "korva/korva_int.h"

// Prints two plain-text reports from figures already stored in the task; it solves and reads
// nothing itself. The first shows the size counters and time of the last file read, which
// KRV_readtask stores when it succeeds. The second walks the solution slots, prints status,
// objective and infeasibilities for each defined one, then closes with the iteration counts and
// times of the optimizers. Both check the environment before the task and return that code before
// printing a line.
int KRV_readsummary(KRVenv_t env, KRVtask_t task, int whichstream) {
  int r = KRV_checkenv(env);
  if (r == 0) r = KRV_checktask(task);
  if (r) return r;
  const int32_t *ii = task->iinf;
  char type[KRV_MAX_STR_LEN] = "";
  KRV_probtypetostr(env, ii[KRV_IINF_RD_PROTYPE], type);
  KRV_echo(env, whichstream, "Read - problem type         : %s\n", type);
  KRV_echo(env, whichstream, "Read - number of constraints: %-8d  number of variables : %-8d\n",
           ii[KRV_IINF_RD_NUMCON], ii[KRV_IINF_RD_NUMVAR]);
  KRV_echo(env, whichstream, "Read - number of int. var.  : %-8d\n", ii[KRV_IINF_RD_NUMINTVAR]);
  KRV_echo(env, whichstream, "Read - number of A nonzeros : %-8d  number of Q nonzeros: %-8d\n",
           ii[KRV_IINF_RD_NUMANZ], ii[KRV_IINF_RD_NUMQNZ]);
  KRV_echo(env, whichstream, "Read - number of Qs         : %-8d  time                : %-8.1f\n\n",
           ii[KRV_IINF_RD_NUMQSEC], task->dinf[KRV_DINF_RD_CPUTIME]);
  return KRV_RES_OK;
}

// Solutions that are not defined leave no trace in the output, while the closing optimizer table
// is printed even when no solution exists.
int KRV_solutionsummary(KRVenv_t env, KRVtask_t task, int whichstream) {
  int r = KRV_checkenv(env);
  if (r == 0) r = KRV_checktask(task);
  if (r) return r;
  // Indexed by the solution number w, so the order must follow the KRV_SOL_* values. The integer
  // title brings its own leading newline because the basic block ends without a blank line.
  static const char *const title[KRV_NUMSOL] = {"Interior-point solution\n", "Basic solution\n",
                                                "\nInteger solution\n"};
  // Has no newline at the end: each kind of solution finishes the line with its own figure or a
  // bare line break.
  const char *fmt = "%-6s - objective: %-18.10e eq. infeas.: %-8.2e max bound infeas.: %-8.2e";
  int res = KRV_RES_OK;
  for (int w = KRV_SOL_ITR; w <= KRV_SOL_INT; ++w) {
    int isdef = 0;
    KRV_solutiondef(env, task, w, &isdef);
    if (!isdef) continue;
    // Seeded from the task and then passed by address, so the status texts below use what
    // KRV_getsolutioninf leaves here.
    int prosta = task->prosta[w], solsta = task->solsta[w];
    double pobj = 0.0, pbi = 0.0, pcni = 0.0, peqi = 0.0, inti = 0.0;
    double dobj = 0.0, dbi = 0.0, dcni = 0.0, deqi = 0.0;
    res = KRV_getsolutioninf(env, task, w, &prosta, &solsta, &pobj, &pbi, &pcni, &peqi, &inti,
                             &dobj, &dbi, &dcni, &deqi);
    char text[KRV_MAX_STR_LEN];
    KRV_echo(env, whichstream, "%s", title[w]);
    KRV_prostatostr(env, prosta, text);
    KRV_echo(env, whichstream, "Problem status  : %-s\n", text);
    KRV_solstatostr(env, solsta, text);
    KRV_echo(env, whichstream, "Solution status : %-s\n", text);
    KRV_echo(env, whichstream, fmt, "Primal", pobj, peqi, pbi);
    // Cone figures are printed for the interior-point solution alone, and the integer solution
    // gets no dual line.
    if (w == KRV_SOL_ITR) {
      KRV_echo(env, whichstream, " cone infeas.: %-8.2e\n", pcni);
      KRV_echo(env, whichstream, fmt, "Dual", dobj, deqi, dbi);
      KRV_echo(env, whichstream, " cone infeas.: %-8.2e\n\n", dcni);
    } else if (w == KRV_SOL_BAS) {
      KRV_echo(env, whichstream, "\n");
      KRV_echo(env, whichstream, fmt, "Dual", dobj, deqi, dbi);
      KRV_echo(env, whichstream, "\n");
    } else {
      KRV_echo(env, whichstream, " integer infeas.: %-8.2e\n", inti);
    }
  }
  const int32_t *ii = task->iinf;
  const double *di = task->dinf;
  KRV_echo(env, whichstream, "\n%-20s - iterations : %-10d cpu time: %-8.2f\n", "Interior-point",
           ii[KRV_IINF_INTPNT_ITER], di[KRV_DINF_INTPNT_CPUTIME]);
  KRV_echo(env, whichstream, "%-20s - iterations : %-10d cpu time: %-8.2f\n",
           "Basis identification", ii[KRV_IINF_BI_ITER], di[KRV_DINF_BI_CPUTIME]);
  KRV_echo(env, whichstream, "%-20s - iterations : %-10d cpu time: %-8.2f\n", "Simplex",
           ii[KRV_IINF_SIM_ITER], di[KRV_DINF_SIM_CPUTIME]);
  KRV_echo(env, whichstream, "%-20s - relaxations: %-10d cpu time: %-8.2f\n", "Mixed integer",
           ii[KRV_IINF_MIO_NUM_RELAX], di[KRV_DINF_MIO_CPUTIME]);
  KRV_echo(env, whichstream, "%-20s - real time  : %-10.2f cpu time: %-8.2f\n", "Optimizer",
           di[KRV_DINF_OPTIMIZER_REALTIME], di[KRV_DINF_OPTIMIZER_CPUTIME]);
  return res;
}
