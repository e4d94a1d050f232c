/* Run statistics of a task: the values the task keeps beside its
 * information items, filled by the optimizer that ran and written to the
 * statistics file under the keys named here (in the file's order).  The
 * last few slots have no key; the log prints them. */
#ifndef KORVA_KORVA_KORVA_STAT_H
#define KORVA_KORVA_KORVA_STAT_H

/* Integer statistics (task->istat). */
enum {
  KRV_ISTAT_OPTIMIZER,          /* road of the last run: 1 interior point, 2 quadratically
                                 * constrained, else the simplex's optimizer value */
  KRV_ISTAT_PRSLV_NUMCON,       /* thirty presolve counters in the order of optinf's */
  KRV_ISTAT_PRSLV_FNUMNZA = KRV_ISTAT_PRSLV_NUMCON + 29,
  KRV_ISTAT_INTPNT_NUMCON,
  KRV_ISTAT_INTPNT_NUMVAR,
  KRV_ISTAT_INTPNT_NUMBLO,
  KRV_ISTAT_INTPNT_NUMBUP,
  KRV_ISTAT_INTPNT_NUMBFR,
  KRV_ISTAT_INTPNT_NUMCONE,
  KRV_ISTAT_INTPNT_NUMCONEVAR,
  KRV_ISTAT_INTPNT_NUMFAC,
  KRV_ISTAT_INTPNT_NUMSLV,
  KRV_ISTAT_PSIM_IITER,
  KRV_ISTAT_PRSLV_ELINUMTRIES,
  KRV_ISTAT_PRSLV_ELINUM,
  KRV_ISTAT_PRSLV_LDPNUMTRIES,
  KRV_ISTAT_PRSLV_LDPNUM,
  KRV_ISTAT_INTPNT_FACDIM,
  KRV_ISTAT_INTPNT_NUMNZAAT,
  KRV_ISTAT_GPORDERUSED,        /* no key: the graph-partitioning order was used */
  KRV_ISTAT_ORDERWORD,          /* no key: further ordering figure */
  KRV_ISTAT_COUNT
};

/* Double statistics (task->dstat); times in seconds. */
enum {
  KRV_DSTAT_PRSLV_CPUTIME,
  KRV_DSTAT_PRSLV_ELICPUTIME,
  KRV_DSTAT_PRSLV_LDPCPUTIME,
  KRV_DSTAT_INTPNT_FACTIME,
  KRV_DSTAT_INTPNT_SLVTIME,
  KRV_DSTAT_BI_PRIMAL_CPUTIME,
  KRV_DSTAT_BI_DUAL_CPUTIME,
  KRV_DSTAT_BI_SIMPLEX_CPUTIME,
  KRV_DSTAT_PSIM_ICPUTIME,
  KRV_DSTAT_INTPNT_NUMFACFLOPS,
  KRV_DSTAT_MU,                 /* no key: complementarity of the last iterate */
  KRV_DSTAT_GPORDERTIME,        /* no key: time of the graph-partitioning order */
  KRV_DSTAT_ORDERFIGURE,        /* no key: further ordering figure */
  KRV_DSTAT_COUNT
};

#endif
