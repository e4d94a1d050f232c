/*
 * Turns a given solution of a linear program into a basic one and reports how good it is.
 * prf_puriflp sets starting values from the input keys, builds a basis with the crash, then runs
 * the primal and dual phases as par->mode asks. With mode 0 it measures both infeasibilities and,
 * if they are too large, calls the cleaner once and measures again. The phases share the basis,
 * the output keys and the LU factors, and inf->result carries the first failure past the remaining
 * steps. Scratch memory comes from Work, which lives for one phase at a time.
 */
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "basic/prf.h"
#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"
#include "optimize/optext.h"

#define PRF_FATAL(eh, ...) sys_fatal((eh), "prfpurif", __func__, __LINE__, __VA_ARGS__)

namespace {

constexpr const char *CROSSFILE = "cross.dat";
constexpr const char *TITLE = "Basis identification";

/* Work of one phase: the caller's arrays when they are large enough, else
 * arrays of the memory manager. */
template <typename T> struct Work {
  memman *mm;
  T *p = nullptr;
  int size = 0;
  bool own = false, good = false;
  Work(memman *mm_, int64_t need, int have, T *given, const prfpar *par, const char *msg)
      : mm(mm_) {
    if (need <= have) {
      p = given;
      size = have;
      good = true;
      return;
    }
    if (par->loglevel > 3) printf("%s\n", msg);
    // Sizes are passed on as int, so a larger need is refused; good stays false and prf_puriflp
    // sets result 1.
    if (need > INT_MAX) return;
    p = memman_callocn<T>(mm, (size_t)std::max<int64_t>(need, 1));
    own = good = p != nullptr;
    size = own ? (int)need : 0;
  }
  ~Work() {
    if (own) memman_free(mm, p);
  }
  bool ok() const { return good; }
  // A copy would free the same array twice.
  Work(const Work &) = delete;
  Work &operator=(const Work &) = delete;
};

constexpr const char *INTMSG = "Allocate integer workspace.";
constexpr const char *REALMSG = "Allocate real workspace.";

}  // namespace

// The phases run one after another and can share the arrays, so the largest need of the three is
// enough. The crash and the measuring step work out their own needs in prf_puriflp.
void prf_wsze(int m, int n, int *iwsze, int *rwsze) {
  int pi, pr, di, dr, ci, cr;
  prf_priwsze(m, n, &pi, &pr);
  prf_duawsze(m, n, &di, &dr);
  prf_cleanwsze(m, n, &ci, &cr);
  *iwsze = std::max({pi, di, ci});
  *rwsze = std::max({pr, dr, cr});
}

// Stops with a fatal error unless bas and the basic keys describe the same set of m variables.
// Artificials have no key and are counted apart. The search for duplicates compares pairs, so the
// cost can grow with the square of m.
void prf_chkbasis(errhdl *eh, int m, int n, const basis *bas, const int *orsk, const int *ocsk) {
  int nkeys = 0, nart = 0;
  bool ok = true;
  for (int j = 0; j < n; ++j) nkeys += ocsk[j] == OPT_SK_BAS;
  if (orsk)
    for (int i = 0; i < m; ++i) nkeys += orsk[i] == OPT_SK_BAS;
  /* each listed entry once and with a basic key */
  int named = 0;
  for (int k = 0; k < m && ok; ++k) {
    const basis &e = bas[k];
    if (e.vt == PIV_ART) {
      ok = e.j >= 0 && e.j < m;
      ++nart;
      continue;
    }
    const bool str = e.vt == PIV_STR;
    ok = (str || e.vt == PIV_SLK) && e.j >= 0 && e.j < (str ? n : m);
    if (!ok) break;
    // Without orsk a slack has no key to confirm it, so such an entry is rejected.
    ok = str ? ocsk[e.j] == OPT_SK_BAS : orsk && orsk[e.j] == OPT_SK_BAS;
    for (int q = 0; q < k && ok; ++q) ok = bas[q].vt != e.vt || bas[q].j != e.j;
    ++named;
  }
  // The listed entries are distinct and have basic keys, so equal counts mean that no basic key is
  // left out. With m = 3, two basic keys and one artificial pass as 2 + 1 = 3.
  if (!ok || named != nkeys || nkeys + nart != m) {
    printf("n=%d  numcon=%d", nkeys + nart, m);
    PRF_FATAL(eh, "Invalid number of basis variables");
  }
}

// Prints nothing below log level 1 and goes to standard output when no log stream is set. The
// factor statistics need level 2 and a factorisation.
void prf_summary(const prfpar *par, const prfinf *inf, lufactor *lf) {
  if (par->loglevel < 1) return;
  FILE *f = par->logstream ? par->logstream : stdout;
  char text[64], t1[TIMEEXT_STRLEN], t2[TIMEEXT_STRLEN], t3[TIMEEXT_STRLEN];
  opt_prostatostr(inf->prosta, text);
  fprintf(f, "%-16s: %s\n", "Problem status", text);
  opt_solstatostr(inf->solsta, text);
  fprintf(f, "%-16s: %s\n", "Solution status", text);
  fprintf(f, "%-10s: %-10s %-10s %-10s %-10s %-10s\n", "Set", "P", "PB", "Z", "ZB", "AB");
  fprintf(f, "%-10s: ", "Size");
  fprintf(f, "%-10d %-10d %-10d %-10d %-10d\n", inf->nump, inf->numpb, inf->numz, inf->numzb,
          inf->numab);
  fprintf(f, "\n%-10s: %-10s %-10s %-10s", "Step", "Primal", "Dual", "Clean");
  timeext_tostr(&inf->pri.time, t1);
  timeext_tostr(&inf->dua.time, t2);
  timeext_tostr(&inf->clean.time, t3);
  fprintf(f, "\n%-10s:", "Time");
  fprintf(f, " %-10s %-10s %-10s", t1, t2, t3);
  fprintf(f, "\n%-10s:", "Iter.");
  fprintf(f, " %-10d %-10d %-10d", inf->pri.iter, inf->dua.iter, inf->clean.iter);
  fprintf(f, "\n%-10s:", "Moves");
  fprintf(f, " %-10d %-10d %-10d", inf->pri.moves, inf->dua.moves, inf->clean.moves);
  fprintf(f, "\n\n%-10s: %-18s %-18s", "Infeas.", "Primal", "Dual");
  fprintf(f, "\n%-10s:", "num(bi)");
  fprintf(f, " %-18d %-18d", inf->pri.numviol, inf->dua.numviol);
  fprintf(f, "\n%-10s:", "Max(bi)");
  fprintf(f, " %-18.1e %-18.1e", inf->pri.maxviol, inf->dua.maxviol);
  fprintf(f, "\n%-10s:", "Sum(bi)");
  fprintf(f, " %-18.1e %-18.1e", inf->pri.sumviol, inf->dua.sumviol);
  fprintf(f, "\n%-10s:", "FeasI(eq)");
  fprintf(f, " %-18.1e %-18.1e", inf->pri.maxres, inf->dua.maxres);
  fprintf(f, "\n%-10s:", "Obj");
  fprintf(f, " %-18.10e %-18.10e", inf->pri.obj, inf->dua.obj);
  if (par->loglevel > 1 && lf) {
    const lustat *st = lu_getstat(lf);
    fprintf(f, "\n\n%-10s: %-10s %-10s", "LU", "Factor", "Update");
    fprintf(f, "\n%-10s:", "Number");
    fprintf(f, " %-10d %-10d", st->nfac, st->nupdtot);
    const cputimer t = st->tmefactot;
    timeext_tostr(&t, t1);
    fprintf(f, "\n%-10s:", "Time");
    fprintf(f, " %-10s", t1);
  }
  fprintf(f, "\n");
}

// Mode 0 runs both phases, 1 the primal and 2 the dual one. With copykeys the run starts from the
// input keys and an all-artificial basis; without it the caller's bas, orsk and ocsk are the
// starting point and must already agree. Failures are returned in inf->result, while inconsistent
// input is fatal.
void prf_puriflp(memman *mm, errhdl *eh, const prfpar *par, int copykeys, int m, int n,
                 const double *c, double cfix, spmat *arow, const spmat *acol, int *bkc,
                 const double *blc, double *buc, const int *bkx, const double *blx,
                 const double *bux, int *irsk, int *icsk, double *xc, double *xx, double *y,
                 double *slc, double *suc, double *slx, double *sux, basis *bas, int *orsk,
                 int *ocsk, double *oxc, double *oxx, double *xb, double *yb, lufactor *lf,
                 prfinf *inf, void *handle, prf_progfunc fn, int iwsze, int *iws, int rwsze,
                 double *rws) {
  cputimer start;
  timeext_start(&start);
  if (par->loglevel > 0) syspri_begin(nullptr, TITLE);
  if (par->loglevel >= 6) {
    FILE *f = par->logstream ? par->logstream : stdout;
    fprintf(f, "%-8s: %8.1e  %-8s: %8.1e  %-8s: %8.1e\n", "tolx", par->tolx, "tols", par->tols,
            "tolapiv", par->tolapiv);
  }
  if (!arow || !acol) PRF_FATAL(eh, "arow==NULL || acol==NULL");
  // Reading overwrites the caller's input arrays. It comes before writing, so with both flags set
  // the file is written from the data just read.
  if (par->readcross) prf_readcross(CROSSFILE, m, n, irsk, icsk, xc, xx, y, slc, suc, slx, sux);
  if (par->writecross) prf_writecross(CROSSFILE, m, n, irsk, icsk, xc, xx, y, slc, suc, slx, sux);

  ++inf->runs;
  inf->result = inf->prosta = inf->solsta = 0;
  inf->nump = inf->numpb = inf->numz = inf->numzb = inf->numab = 0;
  inf->cert = 0;
  inf->pri.iteracc = inf->pri.movesacc = 0;
  inf->dua.iteracc = inf->dua.movesacc = 0;
  inf->clean.iteracc = inf->clean.movesacc = 0;
  // A nonzero answer skips the work, but the statistics, the summary and the closing callback
  // still run.
  if (fn) inf->result = fn(handle, 0, inf);

  if (inf->result == 0) {
    lu_puttol(lf, 2, par->lupivtrh);
    lu_puttrh(lf, 2, par->lumaxupd);

    /* the output arrays from the input keys */
    if (copykeys) {
      if (orsk && irsk) ivec_copy(m, irsk, orsk);
      ivec_copy(n, icsk, ocsk);
    }
    if (orsk && oxc) {
      const int *rk = irsk ? irsk : orsk;
      for (int i = 0; i < m; ++i) {
        const int bk = bkc ? bkc[i] : OPT_BK_FX;
        double v = oxc[i];
        // A row key without a starting value leaves oxc[i] as the caller set it; for a column
        // below the same case is fatal.
        if (prf_startvalue(rk[i], bk, prf_lower(blc, i), prf_upper(buc, i), xc ? xc[i] : 0.0, &v))
          oxc[i] = v;
      }
    }
    for (int j = 0; j < n; ++j) {
      double v;
      if (!prf_startvalue(icsk[j], bkx[j], prf_lower(blx, j), prf_upper(bux, j), xx[j], &v)) {
        printf("\nj=%d  icsk=%d", j, icsk[j]);
        PRF_FATAL(eh, "Unknown icsk[j]");
      }
      oxx[j] = v;
    }

    /* crash */
    {
      const int64_t own = (int64_t)n + 2 * (int64_t)m;
      // own holds rows, inew and cand, and the rest goes to the crash. For m = 10 and n = 20 that
      // is max(62, 112) + 40 = 152.
      const int64_t need =
          std::max<int64_t>((int64_t)n + 4 * (int64_t)m + 2, 11 * (int64_t)m + 2) + own;
      Work<int> iw(mm, need, iwsze, iws, par, INTMSG);
      Work<double> rw(mm, 2 * (int64_t)m, rwsze, rws, par, REALMSG);
      if (!iw.ok() || !rw.ok()) {
        inf->result = 1;
      } else {
        if (copykeys)
          for (int i = 0; i < m; ++i) {
            bas[i] = basis{PIV_ART, i};
            xb[i] = 0.0;
          }
        int *rows = iw.p, *inew = rows + m, *cand = inew + m;
        // Rows and positions start out as the identity, each array being the inverse of the other.
        for (int i = 0; i < m; ++i) rows[i] = inew[i] = i;
        int ncand = 0;
        for (int j = 0; j < n; ++j)
          if (ocsk[j] == OPT_SK_SUPBAS) cand[ncand++] = j;
        prf_crashbasis(mm, eh, par, 1, m, m, n, rows, inew, ncand, cand, arow, acol, bas, orsk,
                       ocsk, lf, inf, (int)(iw.size - own), iw.p + own, rw.size, rw.p);
      }
      // Counted from the start of the run, so reading files and setting starting values are
      // included.
      timeext_elapsed(&inf->crashtime, nullptr, &start);
      timeext_add(&inf->crashtimeacc, &inf->crashtime);
    }

    if (inf->result == 0 && (par->mode == 0 || par->mode == 1)) {
      int isz, rsz;
      prf_priwsze(m, n, &isz, &rsz);
      // The arrays may be the same ones the crash used, so nothing in them carries over. Memory
      // allocated here is released at the end of the block, before the next phase asks for its
      // own.
      Work<int> iw(mm, isz, iwsze, iws, par, INTMSG);
      Work<double> rw(mm, rsz, rwsze, rws, par, REALMSG);
      if (!iw.ok() || !rw.ok()) {
        inf->result = 1;
      } else {
        prf_primallp(mm, eh, par, 0, m, n, c, cfix, arow, acol, bkc, blc, buc, bkx, blx, bux, irsk,
                     icsk, xc, xx, bas, orsk, ocsk, oxc, oxx, xb, lf, inf, iw.size, iw.p, rw.size,
                     rw.p);
        if (inf->prosta != OPT_PRO_DINFEAS)
          prf_setnonbasx(par, 0, m, n, bkc, blc, buc, bkx, blx, bux, bas, orsk, ocsk, oxc, oxx, xb);
      }
    }

    if (inf->result == 0 && (par->mode == 0 || par->mode == 2)) {
      int isz, rsz;
      prf_duawsze(m, n, &isz, &rsz);
      Work<int> iw(mm, isz, iwsze, iws, par, INTMSG);
      Work<double> rw(mm, rsz, rwsze, rws, par, REALMSG);
      if (!iw.ok() || !rw.ok()) {
        inf->result = 1;
      } else {
        prf_duallp(mm, eh, par, 0, m, n, c, cfix, arow, acol, bkc, blc, buc, bkx, blx, bux, irsk,
                   icsk, y, slc, suc, slx, sux, bas, orsk, ocsk, oxc, oxx, xb, yb, lf, inf,
                   iw.size, iw.p, rw.size, rw.p);
      }
    }

    const int64_t measneed = std::max<int64_t>(2 * (int64_t)m, n);
    if (par->mode == 0) {
      for (int pass = 0; inf->result == 0; ++pass) {
        // A certificate is final. Measuring would first form xb and yb anew from the basis, and
        // prf_purdualp stores its ray in the yb it is given.
        if (inf->solsta == OPT_SOL_PINFCER || inf->solsta == OPT_SOL_DINFCER) break;
        {
          // The extra block releases this array before the cleaner's work space is allocated.
          Work<double> rw(mm, measneed, rwsze, rws, par, REALMSG);
          if (!rw.ok()) {
            inf->result = 1;
            break;
          }
          // Computed from the basis, so errors gathered during the phases are not measured along.
          // After the cleaner its own xb and yb are measured as they are.
          if (pass == 0) {
            prf_setnonbasx(par, 0, m, n, bkc, blc, buc, bkx, blx, bux, bas, orsk, ocsk, oxc, oxx,
                           xb);
            pivlp_formxb(eh, m, acol, arow, blc, bas, oxc, oxx, xb, lf, rw.size, rw.p);
            pivlp_formyb(eh, m, acol, nullptr, c, bas, yb, lf, rw.size, rw.p);
          }
          prf_priinflp(eh, par, m, n, c, cfix, arow, acol, bkc, blc, buc, bkx, blx, bux, bas,
                       orsk, ocsk, oxc, oxx, xb, inf, rw.size, rw.p);
          prf_duainflp(eh, par, m, n, c, cfix, arow, acol, bkc, blc, buc, bkx, blx, bux, bas,
                       orsk, ocsk, yb, inf, rw.size, rw.p);
        }
        // The limit grows with the size of the right-hand side: tolx = 1e-6, reltolx = 1e-8 and
        // maxrhs = 5000 allow 5e-5.
        const bool popt =
            inf->pri.maxviol <= std::max(par->tolx, par->reltolx * std::max(1.0, inf->pri.maxrhs));
        const bool dopt =
            inf->dua.maxviol <= std::max(par->tols, par->reltols * std::max(1.0, inf->dua.maxrhs));
        if (popt && dopt && inf->prosta == 0) {
          inf->prosta = OPT_PRO_PDFEAS;
          inf->solsta = OPT_SOL_OPTIMAL;
          break;
        }
        // The cleaner gets a single try. If the second pass is still outside the limits, result
        // stays 0 and the problem status stays unset, so callers have to look at the status as
        // well.
        if (inf->prosta != 0 || pass > 0) break;
        int isz, rsz;
        prf_cleanwsze(m, n, &isz, &rsz);
        Work<int> iw(mm, isz, iwsze, iws, par, INTMSG);
        Work<double> rw(mm, rsz, rwsze, rws, par, REALMSG);
        if (!iw.ok() || !rw.ok()) {
          inf->result = 1;
          break;
        }
        prf_raisepivtrh(lf);
        // Shows the state before cleaning; the summary at the end shows the final one.
        prf_summary(par, inf, lf);
        prf_clean(mm, eh, par, m, n, c, cfix, arow, acol, bkc, blc, buc, bkx, blx, bux, nullptr,
                  bas, ocsk, oxx, xb, yb, lf, inf, handle, fn, iw.size, iw.p, rw.size, rw.p);
      }
    } else if (inf->result == 0) {
      // With one phase only its own side is measured, and the optimal status is not set here.
      Work<double> rw(mm, measneed, rwsze, rws, par, REALMSG);
      if (!rw.ok())
        inf->result = 1;
      else if (par->mode == 1)
        prf_priinflp(eh, par, m, n, c, cfix, arow, acol, bkc, blc, buc, bkx, blx, bux, bas, orsk,
                     ocsk, oxc, oxx, xb, inf, rw.size, rw.p);
      else
        prf_duainflp(eh, par, m, n, c, cfix, arow, acol, bkc, blc, buc, bkx, blx, bux, bas, orsk,
                     ocsk, yb, inf, rw.size, rw.p);
    }
  }

  /* statistics */
  if (orsk && irsk)
    for (int i = 0; i < m; ++i) {
      // P counts the variables that came in super-basic and Z those at a bound; PB and ZB are the
      // parts of them that ended up basic. Fixed variables are in neither set.
      if (irsk[i] == OPT_SK_SUPBAS) {
        ++inf->nump;
        inf->numpb += orsk[i] == OPT_SK_BAS;
      } else if (irsk[i] == OPT_SK_LOW || irsk[i] == OPT_SK_UPR) {
        ++inf->numz;
        inf->numzb += orsk[i] == OPT_SK_BAS;
      }
    }
  for (int j = 0; j < n; ++j) {
    if (icsk[j] == OPT_SK_SUPBAS) {
      ++inf->nump;
      inf->numpb += ocsk[j] == OPT_SK_BAS;
    } else if (icsk[j] == OPT_SK_LOW || icsk[j] == OPT_SK_UPR) {
      ++inf->numz;
      inf->numzb += ocsk[j] == OPT_SK_BAS;
    }
  }
  // Artificials still in the basis at the end.
  for (int k = 0; k < m; ++k) inf->numab += bas[k].vt == PIV_ART;
  timeext_elapsed(&inf->time, nullptr, &start);
  timeext_add(&inf->timeacc, &inf->time);
  prf_summary(par, inf, lf);
  inf->lu = *lu_getstat(lf);
  if (par->loglevel > 0) syspri_end(nullptr, TITLE, &inf->timeacc);
  // Checked after success only, since a phase that broke off may leave keys and basis out of step.
  if (inf->result == 0) prf_chkbasis(eh, m, n, bas, orsk, ocsk);
  if (fn) {
    const int ans = fn(handle, 6, inf);
    // The closing answer must not hide an earlier failure.
    if (inf->result == 0) inf->result = ans;
  }
}
