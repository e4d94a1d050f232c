/* The statistics file of a run: one "key = value" line per figure, the key
 * left-justified in 20 columns, in a fixed order of 109 lines: problem
 * sizes, presolve counts before and after, the interior-point problem, the
 * statuses and measures of the three solutions, then times, iteration
 * counts and factorization figures. */
#include <cstdio>

#include "korva/korva_optimize.h"
#include "korva/korvasys.h"

namespace {

/* Line formats of the file. */
enum kind { LEFT, INT, MEASURE, OBJ, TIME, FLOPS };

// Writes one line per call and keeps the first error; after that, lines are still formatted but no
// longer written.
struct statout {
  sysfile *file;
  int err;
  // Integers come in as double, which holds every 32-bit value exactly, and are cast back for
  // printing. LEFT and INT give the same text, since "-" has no effect without a width.
  // line("numcon", LEFT, 12) writes the key padded to 20 columns, then " = 12".
  void line(const char *key, kind k, double v) {
    char text[128];
    switch (k) {
      case LEFT: snprintf(text, sizeof text, "%-20s = %-d\n", key, (int)v); break;
      case INT: snprintf(text, sizeof text, "%-20s = %d\n", key, (int)v); break;
      case MEASURE: snprintf(text, sizeof text, "%-20s = %-.2e\n", key, v); break;
      case OBJ: snprintf(text, sizeof text, "%-20s = %-.12e\n", key, v); break;
      case TIME: snprintf(text, sizeof text, "%-20s = %-.2f\n", key, v); break;
      case FLOPS: snprintf(text, sizeof text, "%-20s = %-.8e\n", key, v); break;
    }
    if (!err) err = KRV_fputs(file, text);
  }
};

/* Statuses and measures of solution w; all 0 when it is undefined or
 * cannot be measured. */
struct solmeasures {
  // The zeros are what the file shows for a solution that has no figures, so these defaults are
  // part of the output.
  int prosta = 0, solsta = 0;
  double pobj = 0, pbi = 0, pcni = 0, peqi = 0, inti = 0, dobj = 0, dbi = 0, dcni = 0, deqi = 0;
};

// Gives the figures of one solution by value. The caller needs no test for an undefined solution,
// and its lines are written regardless.
solmeasures measure(krvtask *task, int w) {
  solmeasures s;
  int isdef = 0;
  KRV_solutiondef(task->env, task, w, &isdef);
  // The measuring call is made only for a defined solution. When it fails, some fields may already
  // be filled, so the whole struct is reset rather than left half set.
  if (isdef &&
      KRV_getsolutioninf(task->env, task, w, &s.prosta, &s.solsta, &s.pobj, &s.pbi, &s.pcni,
                         &s.peqi, &s.inti, &s.dobj, &s.dbi, &s.dcni, &s.deqi) != 0)
    s = solmeasures{};
  return s;
}

// The keys are matched to the statistics by position alone, so their order must be that of the
// KRV_ISTAT_PRSLV_ constants from NUMCON to FNUMNZA. The size comes from those constants: if the
// range grows and no key is added here, the last entries are NULL and would be passed on as keys.
const char *const PRSLV_KEYS[KRV_ISTAT_PRSLV_FNUMNZA - KRV_ISTAT_PRSLV_NUMCON + 1] = {
    "prslv_numcon",  "prslv_numcfr",  "prslv_numcfx",  "prslv_numclo",  "prslv_numcup",
    "prslv_numcra",  "prslv_numcnl",  "prslv_numvar",  "prslv_numvfr",  "prslv_numvfx",
    "prslv_numvlo",  "prslv_numvup",  "prslv_numvra",  "prslv_numvnl",  "prslv_numnza",
    "prslv_fnumcon", "prslv_fnumcfr", "prslv_fnumcfx", "prslv_fnumclo", "prslv_fnumcup",
    "prslv_fnumcra", "prslv_fnumcnl", "prslv_fnumvar", "prslv_fnumvfr", "prslv_fnumvfx",
    "prslv_fnumvlo", "prslv_fnumvup", "prslv_fnumvra", "prslv_fnumvnl", "prslv_fnumnza"};

// Integer figures come from iinf and istat, floating ones from dinf and dstat; an index constant
// fits only the array of its own prefix. No line depends on a condition, so the file has the same
// keys in the same order for every task.
void writelines(krvtask *task, statout *o) {
  const int32_t *ii = task->iinf, *is = task->istat;
  const double *di = task->dinf, *ds = task->dstat;
  o->line("optimizer", LEFT, is[KRV_ISTAT_OPTIMIZER]);
  o->line("numcon", LEFT, task->numcon);
  o->line("numvar", LEFT, task->numvar);
  o->line("numcone", LEFT, task->numcone);
  o->line("numintvar", LEFT, task->numintvar);
  // Entry k takes statistic NUMCON + k: k = 0 is "prslv_numcon", and k = 15 is "prslv_fnumcon",
  // where the second half of the keys begins.
  for (int k = 0; k <= KRV_ISTAT_PRSLV_FNUMNZA - KRV_ISTAT_PRSLV_NUMCON; ++k)
    o->line(PRSLV_KEYS[k], LEFT, is[KRV_ISTAT_PRSLV_NUMCON + k]);
  o->line("intpnt_numcon", LEFT, is[KRV_ISTAT_INTPNT_NUMCON]);
  o->line("intpnt_numvar", LEFT, is[KRV_ISTAT_INTPNT_NUMVAR]);
  o->line("intpnt_numblo", LEFT, is[KRV_ISTAT_INTPNT_NUMBLO]);
  o->line("intpnt_numbup", LEFT, is[KRV_ISTAT_INTPNT_NUMBUP]);
  o->line("intpnt_numbfr", LEFT, is[KRV_ISTAT_INTPNT_NUMBFR]);
  o->line("intpnt_numcone", LEFT, is[KRV_ISTAT_INTPNT_NUMCONE]);
  o->line("intpnt_numconevar", LEFT, is[KRV_ISTAT_INTPNT_NUMCONEVAR]);

  // The interior solution's keys have no prefix; the basic solution's begin with "b" and the
  // integer solution's with "i".
  const solmeasures itr = measure(task, KRV_SOL_ITR);
  o->line("prosta", LEFT, itr.prosta);
  o->line("solsta", LEFT, itr.solsta);
  o->line("maxpbi", MEASURE, itr.pbi);
  o->line("maxpcni", MEASURE, itr.pcni);
  o->line("maxpeqi", MEASURE, itr.peqi);
  o->line("maxdbi", MEASURE, itr.dbi);
  o->line("maxdcni", MEASURE, itr.dcni);
  o->line("maxdeqi", MEASURE, itr.deqi);
  o->line("pobj", OBJ, itr.pobj);
  o->line("dobj", OBJ, itr.dobj);
  // The same ten figures as for the interior solution, but here deqi comes before dcni. Anything
  // that reads the file by position depends on that difference.
  const solmeasures bas = measure(task, KRV_SOL_BAS);
  o->line("bprosta", LEFT, bas.prosta);
  o->line("bsolsta", LEFT, bas.solsta);
  o->line("bmaxpbi", MEASURE, bas.pbi);
  o->line("bmaxpcni", MEASURE, bas.pcni);
  o->line("bmaxpeqi", MEASURE, bas.peqi);
  o->line("bmaxdbi", MEASURE, bas.dbi);
  o->line("bmaxdeqi", MEASURE, bas.deqi);
  o->line("bmaxdcni", MEASURE, bas.dcni);
  o->line("bpobj", OBJ, bas.pobj);
  o->line("bdobj", OBJ, bas.dobj);
  // The integer solution has no dual lines; in their place it has "imaxinti", which the other two
  // do not write.
  const solmeasures itg = measure(task, KRV_SOL_INT);
  o->line("iprosta", LEFT, itg.prosta);
  o->line("isolsta", LEFT, itg.solsta);
  o->line("imaxpbi", MEASURE, itg.pbi);
  o->line("imaxpcni", MEASURE, itg.pcni);
  o->line("imaxpeqi", MEASURE, itg.peqi);
  o->line("imaxinti", MEASURE, itg.inti);
  o->line("ipobj", OBJ, itg.pobj);

  // These four are taken from the task's information items and not measured from the stored
  // solution, so they can differ from "pobj" and "dobj" above. The two feasibility figures also
  // use the 12-decimal format.
  o->line("intpnt_pobj", OBJ, di[KRV_DINF_INTPNT_PRIMAL_OBJ]);
  o->line("intpnt_dobj", OBJ, di[KRV_DINF_INTPNT_DUAL_OBJ]);
  o->line("intpnt_pfeas", OBJ, di[KRV_DINF_INTPNT_PRIMAL_FEAS]);
  o->line("intpnt_dfeas", OBJ, di[KRV_DINF_INTPNT_DUAL_FEAS]);
  o->line("intpnt_slvdual", LEFT, ii[KRV_IINF_INTPNT_SOLVE_DUAL]);
  // Times keep two decimals, so 0.004 is written as 0.00.
  o->line("opt_cputime", TIME, di[KRV_DINF_OPTIMIZER_CPUTIME]);
  o->line("opt_realtime", TIME, di[KRV_DINF_OPTIMIZER_REALTIME]);
  o->line("prslv_cputime", TIME, ds[KRV_DSTAT_PRSLV_CPUTIME]);
  o->line("prslv_elicputime", TIME, ds[KRV_DSTAT_PRSLV_ELICPUTIME]);
  o->line("prslv_ldpcputime", TIME, ds[KRV_DSTAT_PRSLV_LDPCPUTIME]);
  o->line("intpnt_cputime", TIME, di[KRV_DINF_INTPNT_CPUTIME]);
  o->line("intpnt_ordtime", TIME, di[KRV_DINF_INTPNT_ORDTIME]);
  o->line("intpnt_numfac", INT, is[KRV_ISTAT_INTPNT_NUMFAC]);
  o->line("intpnt_numslv", INT, is[KRV_ISTAT_INTPNT_NUMSLV]);
  o->line("intpnt_factime", TIME, ds[KRV_DSTAT_INTPNT_FACTIME]);
  o->line("intpnt_slvtime", TIME, ds[KRV_DSTAT_INTPNT_SLVTIME]);
  o->line("bi_cputime", TIME, di[KRV_DINF_BI_CPUTIME]);
  o->line("bi_primal_cputime", TIME, ds[KRV_DSTAT_BI_PRIMAL_CPUTIME]);
  o->line("bi_dual_cputime", TIME, ds[KRV_DSTAT_BI_DUAL_CPUTIME]);
  o->line("bi_simplex_cputime", TIME, ds[KRV_DSTAT_BI_SIMPLEX_CPUTIME]);
  o->line("sim_cputime", TIME, di[KRV_DINF_SIM_CPUTIME]);
  o->line("psim_icputime", TIME, ds[KRV_DSTAT_PSIM_ICPUTIME]);
  // The iteration counts come from two arrays: the first three from iinf, "psim_iiter" from istat.
  o->line("intpnt_iter", INT, ii[KRV_IINF_INTPNT_ITER]);
  o->line("bi_iter", INT, ii[KRV_IINF_BI_ITER]);
  o->line("sim_iter", INT, ii[KRV_IINF_SIM_ITER]);
  o->line("psim_iiter", INT, is[KRV_ISTAT_PSIM_IITER]);
  o->line("prslv_elinumtries", INT, is[KRV_ISTAT_PRSLV_ELINUMTRIES]);
  o->line("prslv_elinum", INT, is[KRV_ISTAT_PRSLV_ELINUM]);
  o->line("prslv_ldpnumtries", INT, is[KRV_ISTAT_PRSLV_LDPNUMTRIES]);
  o->line("prslv_ldpnum", INT, is[KRV_ISTAT_PRSLV_LDPNUM]);
  o->line("intpnt_facdim", INT, is[KRV_ISTAT_INTPNT_FACDIM]);
  o->line("intpnt_numnzaat", INT, is[KRV_ISTAT_INTPNT_NUMNZAAT]);
  o->line("intpnt_numfacnz", INT, ii[KRV_IINF_INTPNT_NUMFACNZ]);
  o->line("intpnt_numoffcol", INT, ii[KRV_IINF_INTPNT_NUMOFFCOL]);
  // The operation count is kept as a double and has a format of its own: 1234567890 is written as
  // 1.23456789e+09.
  o->line("intpnt_numfacflops", FLOPS, ds[KRV_DSTAT_INTPNT_NUMFACFLOPS]);
  // The mixed-integer figures are written for a purely continuous task as well, with whatever iinf
  // holds.
  o->line("mio_numcon", INT, ii[KRV_IINF_MIO_NUMCON]);
  o->line("mio_numvar", INT, ii[KRV_IINF_MIO_NUMVAR]);
  o->line("mio_numint", INT, ii[KRV_IINF_MIO_NUMINT]);
  o->line("mio_numrelax", INT, ii[KRV_IINF_MIO_NUM_RELAX]);
  o->line("mio_numbranch", INT, ii[KRV_IINF_MIO_NUM_BRANCH]);
}

}  // namespace

// Does nothing without a task or when the file-name parameter is NULL or empty, so an empty name
// switches the statistics off. It returns no code, and the caller's result does not depend on it.
void KRV_writestatfile(krvtask *task) {
  if (!task) return;
  const char *name = task->sparval[KRV_SPAR_STAT_FILE_NAME];
  if (!name || !name[0]) return;
  statout o{nullptr, 0};
  /* a file that cannot be opened is passed over in silence */
  if (KRV_fopen(task, name, 1, 0, -1, &o.file) == 0) writelines(task, &o);
  // Reached whether or not the open succeeded; o.file starts as NULL for the case where it did
  // not.
  KRV_fclose(&o.file);
}
