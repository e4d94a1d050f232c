/* MPS writer: the task's problem as NAME, ROWS, COLUMNS (with integer
 * markers), RHS, RANGES, BOUNDS, QSECTION and CSECTION sections, and on
 * request its parameters as a comment block.
 *
 * Names fit the fixed layout when they have at most 8 characters: every
 * name field starts in its column and is padded to 8.  An item without a
 * name gets its generic name (c1 ..., x1 ..., k1 ..., obj), so that the file
 * reads back whatever the task holds. */
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "korva/korvaio.h"
#include "korva/korvasys.h"
#include "math/symmat.h"

namespace {

struct mpsout {
  sysfile *file;
  memman *mm;
  int err; /* 1054 after the first failed write */
};

/* Formats one piece of a line and writes it. */
void out(mpsout *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void out(mpsout *o, const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) {
    o->err = KRV_RES_ERR_FILE_WRITE;
    return;
  }
  const char *text = line;
  char *big = nullptr;
  if ((size_t)n >= sizeof line) {
    /* a long name: the line gets a buffer of its size */
    big = memman_allocn<char>(o->mm, (size_t)n + 1);
    if (!big) {
      o->err = KRV_RES_ERR_FILE_WRITE;
      return;
    }
    va_start(ap, fmt);
    vsnprintf(big, (size_t)n + 1, fmt, ap);
    va_end(ap);
    text = big;
  }
  if (KRV_fputs(o->file, text) != 0 && o->err == 0) o->err = KRV_RES_ERR_FILE_WRITE;
  memman_freep(o->mm, &big);
}

/* The number text of x at precision p: "0" for zero; %g inside (0.1, 100],
 * %e elsewhere; the zeros that end the digits after the point removed. */
struct numtext {
  char s[512];
  numtext(double x, int p) {
    if (x == 0.0) {
      strcpy(s, "0");
      return;
    }
    const double a = std::fabs(x);
    if (a > 0.1 && a <= 100.0)
      snprintf(s, sizeof s, "%-.*g", p, x);
    else
      snprintf(s, sizeof s, "%-.*e", p, x);
    char *dot = strchr(s, '.');
    if (!dot) return;
    char *end = strpbrk(dot, "eE");
    if (!end) end = dot + strlen(dot);
    char *q = end;
    while (q > dot + 1 && q[-1] == '0') --q;
    memmove(q, end, strlen(end) + 1);
  }
};

/* Columns 25 to 38 of a CSECTION header: the most a relaxed reader takes
 * for the cone parameter with the type in column 40. */
constexpr int CONEPAR_COLS = 14;

/* The cone parameter x as written: the fewest digits up to precision p
 * that give x back, or, when those do not fit its columns, the most that
 * do. */
numtext conepar(double x, int p) {
  numtext best(x, 0); /* a single digit always fits */
  for (int q = 1; q <= p && strtod(best.s, nullptr) != x; ++q) {
    numtext t(x, q);
    if (strlen(t.s) <= (size_t)CONEPAR_COLS) best = t;
  }
  return best;
}

/* Names of the items as written. */
struct namer {
  const krvtask *task;
  bool generic;
  char buf[4][32];
  /* name of item i of kind; slot picks one of the buffers so that a line
   * can hold several generic names */
  const char *of(int slot, int kind, int32_t i) {
    if (!generic) {
      const char *s = KRV_nameof(task, kind, i);
      if (s[0]) return s;
    }
    const char letter = kind == KRV_PI_VAR ? 'x' : kind == KRV_PI_CON ? 'c' : 'k';
    snprintf(buf[slot], sizeof buf[slot], "%c%-7d", letter, (int)i + 1);
    return buf[slot];
  }
  const char *obj() {
    if (generic || !task->namebuf || !task->namebuf[task->objname]) return "obj";
    return task->namebuf + task->objname;
  }
};

char rowletter(int bk) {
  switch (bk) {
    case KRV_BK_UP: return 'L';
    case KRV_BK_FX: return 'E';
    case KRV_BK_FR: return 'N';
    default: return 'G';
  }
}

/* Brings the run [*beg, *end) of the task's quadratic store into normal
 * form (lower triangle, merged), drops the triplets that merged to nothing
 * and writes them under a QSECTION header for row name. */
void writeqsec(mpsout *o, namer *nm, krvtask *t, const char *rowname, bool objective,
               int32_t beg, int32_t *end, int32_t *iw, int32_t *cw, double *rw, int p) {
  const int n = t->numvar;
  if (objective)
    out(o, "%-14s%-s\n", "QSECTION", rowname);
  else
    out(o, "%-14s%-8s\n", "QSECTION", rowname);
  int newend = *end;
  symmat_adddupoandsort(t->errhdl, n, beg, *end, &newend, t->qsubi, t->qsubj, t->qval, 3 * n, iw,
                        n, cw, n, rw);
  const double tol = t->dparval[KRV_DPAR_DATA_TOL_QIJ];
  int32_t e = beg;
  for (int32_t k = beg; k < newend; ++k) {
    if (!(std::fabs(t->qval[k]) > tol)) continue;
    t->qsubi[e] = t->qsubi[k];
    t->qsubj[e] = t->qsubj[k];
    t->qval[e] = t->qval[k];
    ++e;
  }
  *end = e;
  for (int32_t k = beg; k < e; ++k)
    out(o, "    %-8s  %-8s  %-s\n", nm->of(0, KRV_PI_VAR, t->qsubj[k]),
        nm->of(1, KRV_PI_VAR, t->qsubi[k]), numtext(t->qval[k], p).s);
}

}  // namespace

int KRV_writempsfile(krvtask *t, krvenv *env, sysfile *file) {
  mpsout o{file, env->mm, 0};
  const int32_t *ip = t->iparval;
  const bool generic = ip[KRV_IPAR_WRITE_GENERIC_NAMES] != 0;
  const bool freecon = ip[KRV_IPAR_WRITE_FREE_CON] != 0;
  const bool markers = ip[KRV_IPAR_WRITE_INT_MPS] == 1 && t->vartype;
  const int p = ip[KRV_IPAR_WRITE_PRECISION];
  namer nm{t, generic, {}};
  const int32_t m = t->numcon, n = t->numvar;
  auto skiprow = [&](int32_t i) { return t->bkc[i] == KRV_BK_FR && !freecon; };
  auto isint = [&](int32_t j) { return markers && t->vartype[j] == KRV_VAR_TYPE_INT; };
  int r = KRV_RES_OK;

  if (generic || !t->taskname || !t->taskname[0])
    out(&o, "NAME\n");
  else
    out(&o, "%-14s %-s\n", "NAME", t->taskname);

  out(&o, "ROWS\n");
  out(&o, " N  %-s\n", nm.obj());
  for (int32_t i = 0; i < m; ++i)
    if (!skiprow(i)) out(&o, " %c  %-8s\n", rowletter(t->bkc[i]), nm.of(0, KRV_PI_CON, i));

  out(&o, "COLUMNS\n");
  int marker = 0;
  bool inblock = false;
  for (int32_t j = 0; j < n; ++j) {
    if (isint(j) && !inblock) {
      out(&o, "%4s%-8d  %-8s  %-12s   'INTORG'\n", "", marker++, "'MARKER'", "");
      inblock = true;
    } else if (!isint(j) && inblock) {
      out(&o, "%4s%-8d  %-8s   %-12s  'INTEND'\n", "", marker++, "'MARKER'", "");
      inblock = false;
    }
    const char *var = nm.of(0, KRV_PI_VAR, j);
    out(&o, "    %-8s  %-8s  %-s\n", var, nm.obj(), numtext(t->c[j], p).s);
    for (int32_t k = t->aptrb[j]; k < t->aptre[j]; ++k) {
      const int32_t i = t->asub[k];
      if (skiprow(i)) continue;
      out(&o, "    %-8s  %-8s  %-s\n", var, nm.of(1, KRV_PI_CON, i), numtext(t->aval[k], p).s);
    }
  }
  if (inblock) out(&o, "%4s%-8d  %-8s   %-12s  'INTEND'\n", "", marker++, "'MARKER'", "");

  out(&o, "RHS\n");
  if (t->cfix != 0.0) out(&o, "    %-8s  %-8s  %-s\n", "rhs", nm.obj(), numtext(-t->cfix, p).s);
  for (int32_t i = 0; i < m; ++i) {
    if (skiprow(i) || t->bkc[i] == KRV_BK_FR) continue;
    const double v = t->bkc[i] == KRV_BK_UP ? t->buc[i] : t->blc[i];
    if (v != 0.0) out(&o, "    %-8s  %-8s  %-s\n", "rhs", nm.of(0, KRV_PI_CON, i), numtext(v, p).s);
  }

  out(&o, "RANGES\n");
  for (int32_t i = 0; i < m; ++i)
    if (t->bkc[i] == KRV_BK_RA)
      out(&o, "    %-8s  %-8s  %-s\n", "ran", nm.of(0, KRV_PI_CON, i),
          numtext(t->buc[i] - t->blc[i], p).s);

  out(&o, "BOUNDS\n");
  for (int32_t j = 0; j < n; ++j) {
    const char *var = nm.of(0, KRV_PI_VAR, j);
    const int bk = t->bkx[j];
    const double bl = t->blx[j], bu = t->bux[j];
    if (bk == KRV_BK_FR || bk == KRV_BK_UP) {
      if (generic)
        out(&o, " FR %-8s  x%-8d\n", "bound", (int)j + 1);
      else
        out(&o, " FR %-8s  %-8s\n", "bound", var);
    } else if (bk == KRV_BK_FX) {
      out(&o, " FX %-8s  %-8s  %-s\n", "bound", var, numtext(bl, p).s);
    } else if (bl != 0.0) {
      out(&o, " LO %-8s  %-8s  %-s\n", "bound", var, numtext(bl, p).s);
    }
    if (bk == KRV_BK_RA || bk == KRV_BK_UP)
      out(&o, " UP %-8s  %-8s  %-s\n", "bound", var, numtext(bu, p).s);
    /* an integer column starts with the upper bound 1, which a column
     * without an upper bound must lose */
    if (bk == KRV_BK_LO && isint(j)) out(&o, " PL %-8s  %-8s\n", "bound", var);
  }

  if (t->qoend > t->qobeg || t->qcbeg) {
    int32_t *iw = nullptr;
    double *rw = nullptr;
    bool ok = memman_alloc0(env->mm, &iw, 4 * (int64_t)n);
    ok = memman_alloc0(env->mm, &rw, n) && ok;
    if (!ok) {
      r = KRV_RES_ERR_SPACE;
    } else {
      int32_t *cw = iw + 3 * (int64_t)n;
      if (t->qoend > t->qobeg)
        writeqsec(&o, &nm, t, nm.obj(), true, t->qobeg, &t->qoend, iw, cw, rw, p);
      if (t->qcbeg)
        for (int32_t i = 0; i < m; ++i) {
          if (t->qcend[i] <= t->qcbeg[i] || skiprow(i)) continue;
          writeqsec(&o, &nm, t, nm.of(2, KRV_PI_CON, i), false, t->qcbeg[i], &t->qcend[i], iw, cw, rw,
                    p);
        }
    }
    memman_freep(env->mm, &iw);
    memman_freep(env->mm, &rw);
  }

  for (int32_t k = 0; k < t->numcone; ++k) {
    out(&o, "%-14s%-8s", "CSECTION", nm.of(0, KRV_PI_CONE, k));
    const numtext par = conepar(t->conepar[k], p);
    out(&o, "  %s%*s%s\n", par.s, CONEPAR_COLS + 1 - (int)strlen(par.s), "",
        t->conetype[k] == KRV_CT_RQUAD ? "RQUAD" : "QUAD");
    for (int32_t q = t->conebeg[k]; q < t->coneend[k]; ++q)
      out(&o, "    %-8s\n", nm.of(1, KRV_PI_VAR, t->conemem[q]));
  }
  out(&o, "ENDATA\n");

  if (ip[KRV_IPAR_WRITE_DATA_PARAM] == 1) {
    out(&o, "*\n*BEGIN KORVA\n*\n");
    for (int k = 0; k < KRV_IPAR_MAX; ++k)
      if (env->iparnam[k][0]) out(&o, "*%-33s %-18d\n", env->iparnam[k], (int)t->iparval[k]);
    out(&o, "*\n");
    for (int k = 0; k < KRV_DPAR_MAX; ++k)
      if (env->dparnam[k][0]) out(&o, "*%-33s %-18.8e\n", env->dparnam[k], t->dparval[k]);
    out(&o, "*\n");
    for (int k = 0; k < KRV_SPAR_MAX; ++k) {
      out(&o, "*%-33s ", env->sparnam[k]);
      out(&o, "%s\n", t->sparval[k] ? t->sparval[k] : "");
    }
    out(&o, "*END KORVA\n*\n");
  }
  return r ? r : o.err;
}
