/* Second pass over an MPS file: builds the problem in a task that was sized
 * from the first pass, section by section, and then assembles objective,
 * free rows, variable types and read statistics.
 *
 * While reading, the objective row and every other N row are constraints
 * like the rest; A is written column by column at the first free slot of
 * the task's element store.  The assembly moves the objective row into c
 * and drops the free rows. */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "cpub/timeext.h"
#include "korva/korvaio.h"
#include "korva/readmps.h"

namespace {

bool haslower(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
bool hasupper(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

constexpr int64_t PROGRESS_STEP = 1000000;

/* A growable copy of a name. */
struct textcopy {
  char *s = nullptr;
  size_t cap = 0;
};

bool setcopy(memman *mm, textcopy *t, const char *src) {
  const size_t n = strlen(src) + 1;
  if (t->cap < n) {
    memman_freep(mm, &t->s);
    t->s = memman_allocn<char>(mm, n);
    t->cap = t->s ? n : 0;
    if (!t->s) return false;
  }
  memcpy(t->s, src, n);
  return true;
}

/* Work state of the second pass. */
struct mpsread {
  krvenv *env;
  krvtask *task;
  rm_state *rm;
  memman *mm;
  double tolinf, tolwrn, tolaij, tolx; /* task tolerances at the start */
  int32_t rowcap, colcap;              /* rows and columns the work arrays hold */
  int32_t objrow;                      /* first N row, -1 before ROWS */
  double cfix;                         /* objective constant: minus the RHS of the objective row */
  int32_t col;                         /* current column, -1 before the first */
  int32_t inblock;                     /* 1 inside an 'INTORG' block */
  int64_t numanz;                      /* A entries stored */
  /* entries of the current column: rows in order of first occurrence, with
   * their summed values; rowin[i] is 1 while row i is listed */
  int32_t *rowlist; /* rowlist[rowcap] */
  int32_t *rowin;   /* rowin[rowcap] */
  double *rowval;   /* rowval[rowcap] */
  int32_t nlist;
  int32_t *colint; /* colint[colcap]: 1 for a column marked integer */
  /* terms of the current quadratic section */
  int32_t *qi, *qj; /* [qcap] */
  double *qv;       /* [qcap] */
  int64_t qcap, nq;
  /* cones: conemark[j] = 1 + the cone (in file order) holding column j, 0
   * for none; members of the current cone */
  int32_t *conemark; /* conemark[colcap] */
  int32_t *members;  /* members[colcap] */
  int32_t nmem, ncone;
  textcopy vecname, name;
};

/* Echoes code with its arguments and the line of fault; returns code. */
template <typename... A> int fail(mpsread *s, int code, A... args) {
  KRV_echocode(s->env, s->task, code, args...);
  KRV_mpserrline(s->env, s->task, s->rm);
  return code;
}

void echousing(mpsread *s, const char *name, const char *what) {
  char text[KRV_MAX_STR_LEN];
  snprintf(text, sizeof text, "Using '%s' as %s vector\n", name, what);
  KRV_echo(s->env, KRV_STREAM_MSG, "%s", text);
}

/* Index of the item named name (-1 when none); the lookup's own error
 * (1070 for an empty name) in *r. */
int32_t lookup(mpsread *s, int kind, const char *name, int *r) {
  int found = 0, index = -1;
  *r = KRV_getnameindex(s->env, s->task, kind, name, &found, &index);
  return *r == 0 && found ? index : -1;
}

void progress(mpsread *s, int64_t count, const cputimer *start) {
  cputimer t;
  char text[TIMEEXT_STRLEN];
  timeext_elapsed(&t, nullptr, start);
  timeext_tostr(&t, text);
  KRV_echo(s->env, KRV_STREAM_MSG, "Read %d number of %s in %s seconds.\n", (int)count,
           "A nonzeros", text);
}

int rows_line(mpsread *s, const char *type, const char *name) {
  krvtask *t = s->task;
  if (!name[0]) return fail(s, KRV_RES_ERR_MPS_NULL_CON_NAME);
  /* every COLUMNS line naming this row would be a marker line */
  if (strcmp(name, "'MARKER'") == 0) return fail(s, KRV_RES_ERR_MPS_INV_FIELD, 2);
  int bk;
  switch (type[0]) {
    case 'N': bk = KRV_BK_FR; break;
    case 'G': bk = KRV_BK_LO; break;
    case 'L': bk = KRV_BK_UP; break;
    case 'E': bk = KRV_BK_FX; break;
    default: return fail(s, KRV_RES_ERR_MPS_INV_CON_KEY, type, name);
  }
  int r;
  if (lookup(s, KRV_PI_CON, name, &r) >= 0) return fail(s, KRV_RES_ERR_MPS_MUL_CON_NAME, name);
  if (r) return r;
  /* more rows than the first pass counted: the file changed under us */
  if (t->numcon >= s->rowcap) return fail(s, KRV_RES_ERR_MPS_FILE);
  r = KRV_append(s->env, t, 1, 1);
  const int32_t i = t->numcon - 1;
  if (!r) r = KRV_putbound(s->env, t, 1, i, bk, 0.0, 0.0);
  if (!r) r = KRV_putname(s->env, t, KRV_PI_CON, i, name);
  if (!r && bk == KRV_BK_FR && s->objrow < 0) s->objrow = i;
  return r;
}

/* Appends the entries of the current column above the drop tolerance to
 * the task's element store. */
int closecolumn(mpsread *s) {
  krvtask *t = s->task;
  if (s->col < 0) return KRV_RES_OK;
  if (s->nlist > t->asurpnz) {
    int r = KRV_expandanz(t, s->nlist);
    if (r) return r;
  }
  const int32_t b = t->maxnumanz - t->asurpnz;
  int32_t n = 0;
  for (int32_t k = 0; k < s->nlist; ++k) {
    const int32_t i = s->rowlist[k];
    const double v = s->rowval[i];
    s->rowin[i] = 0;
    s->rowval[i] = 0.0;
    if (std::fabs(v) > s->tolaij) {
      t->asub[b + n] = i;
      t->aval[b + n] = v;
      ++n;
    }
  }
  t->aptrb[s->col] = b;
  t->aptre[s->col] = b + n;
  t->asurpnz -= n;
  s->numanz += n;
  s->nlist = 0;
  return KRV_RES_OK;
}

int columns_line(mpsread *s, const char *colname, const char *r3, double v4, const char *r5,
                 double v6, int64_t *pairs) {
  krvtask *t = s->task;
  int r = KRV_RES_OK;
  if (strcmp(r3, "'MARKER'") == 0) {
    if (!s->inblock) {
      if (strcmp(r5, "'INTORG'") == 0) s->inblock = 1;
    } else if (strcmp(r5, "'INTEND'") == 0) {
      s->inblock = 0;
    } else {
      return fail(s, KRV_RES_ERR_MPS_INV_MARKER);
    }
    return KRV_RES_OK;
  }
  if (!colname[0]) return fail(s, KRV_RES_ERR_MPS_NULL_VAR_NAME);
  if (s->col < 0 || strcmp(colname, KRV_nameof(t, KRV_PI_VAR, s->col)) != 0) {
    r = closecolumn(s);
    if (r) return r;
    if (lookup(s, KRV_PI_VAR, colname, &r) >= 0)
      return fail(s, KRV_RES_ERR_MPS_SPLITTED_VAR, colname);
    if (r) return r;
    if (t->numvar >= s->colcap) return fail(s, KRV_RES_ERR_MPS_FILE);
    r = KRV_append(s->env, t, 0, 1);
    const int32_t j = t->numvar - 1;
    if (!r) {
      if (s->inblock)
        r = KRV_putbound(s->env, t, 0, j, KRV_BK_RA, 0.0, 1.0);
      else
        r = KRV_putbound(s->env, t, 0, j, KRV_BK_LO, 0.0, KRV_INFINITY);
    }
    if (!r) r = KRV_putname(s->env, t, KRV_PI_VAR, j, colname);
    if (r) return r;
    s->colint[j] = s->inblock;
    s->col = j;
  }
  const char *rowname[2] = {r3, r5};
  const double value[2] = {v4, v6};
  for (int p = 0; p < 2; ++p) {
    if (!rowname[p][0] && value[p] == 0.0) continue;
    const int32_t i = lookup(s, KRV_PI_CON, rowname[p], &r);
    if (r) return r;
    if (i < 0) return fail(s, KRV_RES_ERR_MPS_UNDEF_CON_NAME, rowname[p]);
    if (!s->rowin[i]) {
      s->rowin[i] = 1;
      s->rowlist[s->nlist++] = i;
      s->rowval[i] = value[p];
    } else {
      s->rowval[i] += value[p];
      /* an infinite sum would be written as a number no reader takes */
      if (!std::isfinite(s->rowval[i])) return fail(s, KRV_RES_ERR_MPS_INV_FIELD, 4 + 2 * p);
    }
    ++*pairs;
  }
  return KRV_RES_OK;
}

/* Keeps the vector name of the first data line of a section; false for a
 * line of another vector. */
bool firstvector(mpsread *s, bool first, const char *vec, const char *what, int *r) {
  *r = KRV_RES_OK;
  if (first) {
    if (!setcopy(s->mm, &s->vecname, vec)) {
      *r = KRV_RES_ERR_SPACE;
      return false;
    }
    echousing(s, vec, what);
    return true;
  }
  return strcmp(vec, s->vecname.s) == 0;
}

void warnlarge(mpsread *s, double v, const char *what, const char *name, int32_t index) {
  if (std::fabs(v) >= s->tolwrn)
    KRV_echocode(s->env, s->task, KRV_RES_WRN_LARGE_BOUND, v, what, name, (int)index);
}

int rhs_line(mpsread *s, const char *r3, double v4, const char *r5, double v6) {
  krvtask *t = s->task;
  if (!r3[0]) return fail(s, KRV_RES_ERR_MPS_NULL_CON_NAME);
  const char *rowname[2] = {r3, r5};
  const double value[2] = {v4, v6};
  for (int p = 0; p < 2; ++p) {
    if (p == 1 && !r5[0]) {
      if (v6 == 0.0) break;
      return fail(s, KRV_RES_ERR_MPS_NULL_CON_NAME);
    }
    int r;
    const int32_t i = lookup(s, KRV_PI_CON, rowname[p], &r);
    if (r) return r;
    if (i < 0) return fail(s, KRV_RES_ERR_MPS_UNDEF_CON_NAME, rowname[p]);
    const double v = value[p];
    switch (t->bkc[i]) {
      case KRV_BK_FR:
        if (i == s->objrow) s->cfix = -v;
        continue;
      case KRV_BK_LO:
        warnlarge(s, v, "constraint", rowname[p], i);
        t->blc[i] = v;
        break;
      case KRV_BK_UP:
        warnlarge(s, v, "constraint", rowname[p], i);
        t->buc[i] = v;
        break;
      default:
        warnlarge(s, v, "constraint", rowname[p], i);
        t->blc[i] = t->buc[i] = v;
        break;
    }
  }
  return KRV_RES_OK;
}

int ranges_line(mpsread *s, const char *r3, double v4, const char *r5, double v6) {
  krvtask *t = s->task;
  const char *rowname[2] = {r3, r5};
  const double value[2] = {v4, v6};
  for (int p = 0; p < 2; ++p) {
    if (!rowname[p][0] && value[p] == 0.0) continue;
    int r;
    const int32_t i = lookup(s, KRV_PI_CON, rowname[p], &r);
    if (r) return r;
    if (i < 0) return fail(s, KRV_RES_ERR_MPS_UNDEF_CON_NAME, rowname[p]);
    const double R = value[p], a = std::fabs(R);
    switch (t->bkc[i]) {
      case KRV_BK_LO:
        t->bkc[i] = a > s->tolx ? KRV_BK_RA : KRV_BK_FX;
        t->buc[i] = t->blc[i] + (a > s->tolx ? a : 0.0);
        break;
      case KRV_BK_UP:
        t->bkc[i] = a > s->tolx ? KRV_BK_RA : KRV_BK_FX;
        t->blc[i] = t->buc[i] - (a > s->tolx ? a : 0.0);
        break;
      case KRV_BK_FX:
        /* the sign says on which side of the right-hand side the range lies */
        if (R > s->tolx) {
          t->bkc[i] = KRV_BK_RA;
          t->buc[i] = t->blc[i] + R;
        } else if (R < -s->tolx) {
          t->bkc[i] = KRV_BK_RA;
          t->blc[i] = t->buc[i] + R;
        }
        break;
      default: break; /* free rows and rows with a range already */
    }
    /* a side beyond the range of a double could not be written back */
    if (!std::isfinite(t->blc[i]) || !std::isfinite(t->buc[i]))
      return fail(s, KRV_RES_ERR_MPS_INV_FIELD, 4 + 2 * p);
  }
  return KRV_RES_OK;
}

int bounds_line(mpsread *s, const char *type, const char *colname, double v) {
  krvtask *t = s->task;
  int r;
  const int32_t j = lookup(s, KRV_PI_VAR, colname, &r);
  if (r) return r;
  if (j < 0) return fail(s, KRV_RES_ERR_MPS_UNDEF_VAR_NAME, colname);
  if (strcmp(type, "BV") != 0 && strcmp(type, "FR") != 0 && strcmp(type, "MI") != 0 &&
      strcmp(type, "PL") != 0)
    warnlarge(s, v, "variable", colname, j);
  int32_t &bk = t->bkx[j];
  double &bl = t->blx[j], &bu = t->bux[j];
  const bool up = strcmp(type, "UP") == 0, ui = strcmp(type, "UI") == 0;
  const bool lo = strcmp(type, "LO") == 0, li = strcmp(type, "LI") == 0;
  if (up || ui) {
    if (v >= s->tolinf) {
      /* an infinite upper bound takes the upper side away */
      if (bk == KRV_BK_FX || bk == KRV_BK_RA) bk = KRV_BK_LO;
      else if (bk == KRV_BK_UP) bk = KRV_BK_FR;
      bu = KRV_INFINITY;
    } else {
      bk = haslower(bk) ? KRV_BK_RA : KRV_BK_UP;
      bu = v;
    }
    if (ui) {
      s->colint[j] = 1;
      if (hasupper(bk)) bu = std::floor(bu);
    }
  } else if (lo || li) {
    const bool finite = v > -s->tolinf;
    if (hasupper(bk))
      bk = finite ? KRV_BK_RA : KRV_BK_UP;
    else
      bk = finite ? KRV_BK_LO : KRV_BK_FR;
    bl = finite ? v : -KRV_INFINITY;
    if (li) {
      s->colint[j] = 1;
      if (haslower(bk)) bl = std::ceil(bl);
    }
  } else if (strcmp(type, "FX") == 0) {
    bk = KRV_BK_FX;
    bl = bu = v;
  } else if (strcmp(type, "FR") == 0) {
    bk = KRV_BK_FR;
    bl = -KRV_INFINITY;
    bu = KRV_INFINITY;
  } else if (strcmp(type, "MI") == 0) {
    if (bk == KRV_BK_LO) bk = KRV_BK_FR;
    else if (bk == KRV_BK_FX || bk == KRV_BK_RA) bk = KRV_BK_UP;
    bl = -KRV_INFINITY;
  } else if (strcmp(type, "PL") == 0) {
    if (bk == KRV_BK_UP) bk = KRV_BK_FR;
    else if (bk == KRV_BK_FX || bk == KRV_BK_RA) bk = KRV_BK_LO;
    bu = KRV_INFINITY;
  } else if (strcmp(type, "BV") == 0) {
    s->colint[j] = 1;
    bk = KRV_BK_RA;
    bl = 0.0;
    bu = 1.0;
  } else {
    return fail(s, KRV_RES_ERR_MPS_INV_BOUND_KEY, type);
  }
  return KRV_RES_OK;
}

int addterm(mpsread *s, int32_t i, int32_t j, double v) {
  if (s->nq == s->qcap) {
    /* more terms than the first pass counted */
    const int64_t cap = 2 * s->qcap + 16;
    int32_t *qi = memman_allocn<int32_t>(s->mm, (size_t)cap);
    int32_t *qj = memman_allocn<int32_t>(s->mm, (size_t)cap);
    double *qv = memman_allocn<double>(s->mm, (size_t)cap);
    if (!qi || !qj || !qv) {
      memman_freep(s->mm, &qi);
      memman_freep(s->mm, &qj);
      memman_freep(s->mm, &qv);
      return KRV_RES_ERR_SPACE;
    }
    if (s->nq > 0) {
      memcpy(qi, s->qi, (size_t)s->nq * sizeof(int32_t));
      memcpy(qj, s->qj, (size_t)s->nq * sizeof(int32_t));
      memcpy(qv, s->qv, (size_t)s->nq * sizeof(double));
    }
    memman_freep(s->mm, &s->qi);
    memman_freep(s->mm, &s->qj);
    memman_freep(s->mm, &s->qv);
    s->qi = qi;
    s->qj = qj;
    s->qv = qv;
    s->qcap = cap;
  }
  s->qi[s->nq] = i;
  s->qj[s->nq] = j;
  s->qv[s->nq] = v;
  ++s->nq;
  return KRV_RES_OK;
}

int quad_line(mpsread *s, const char *f1, const char *c2, const char *c3, double v4,
              const char *c5, double v6) {
  if (f1[0]) return fail(s, KRV_RES_ERR_MPS_INV_BOUND_KEY, f1);
  const double tolq = s->task->dparval[KRV_DPAR_DATA_TOL_QIJ];
  int r;
  const int32_t i = lookup(s, KRV_PI_VAR, c2, &r);
  if (r) return r;
  if (i < 0) return fail(s, KRV_RES_ERR_MPS_UNDEF_VAR_NAME, c2);
  const int32_t j = lookup(s, KRV_PI_VAR, c3, &r);
  if (r) return r;
  if (j < 0) return fail(s, KRV_RES_ERR_MPS_UNDEF_VAR_NAME, c3);
  if (std::fabs(v4) > tolq && (r = addterm(s, i, j, v4)) != 0) return r;
  if (!c5[0] && v6 == 0.0) return KRV_RES_OK;
  const int32_t j5 = lookup(s, KRV_PI_VAR, c5, &r);
  if (r) return r;
  if (j5 < 0) return fail(s, KRV_RES_ERR_MPS_UNDEF_VAR_NAME, c5);
  if (std::fabs(v6) > tolq) r = addterm(s, i, j5, v6);
  return r;
}

/* The writer merges the terms of each pair (i, j), in either order: their
 * sums must stay within the range of a double.  The first nq terms are
 * checked.  0, 1051, or 1101 (echoed; no single line holds the fault). */
int check_sums(mpsread *s, int64_t nq) {
  if (nq == 0) return KRV_RES_OK;
  int64_t *order = memman_allocn<int64_t>(s->mm, (size_t)nq);
  if (!order) return KRV_RES_ERR_SPACE;
  for (int64_t k = 0; k < nq; ++k) order[k] = k;
  auto key = [s](int64_t k) {
    const int32_t i = s->qi[k], j = s->qj[k];
    return std::make_pair(i > j ? i : j, i > j ? j : i);
  };
  std::sort(order, order + nq, [&](int64_t a, int64_t b) { return key(a) < key(b); });
  bool finite = true;
  for (int64_t k = 0; finite && k < nq;) {
    double sum = 0.0;
    int64_t l = k;
    for (; l < nq && key(order[l]) == key(order[k]); ++l) sum += s->qv[order[l]];
    finite = std::isfinite(sum);
    k = l;
  }
  memman_free(s->mm, order);
  if (finite) return KRV_RES_OK;
  KRV_echocode(s->env, s->task, KRV_RES_ERR_MPS_INV_FIELD, 4);
  return KRV_RES_ERR_MPS_INV_FIELD;
}

/* Stores the terms of a finished section as the terms of row target. */
int quad_end(mpsread *s, int32_t target) {
  krvtask *t = s->task;
  const int mode = t->iparval[KRV_IPAR_READ_Q_MODE];
  int64_t kept = 0;
  for (int64_t k = 0; k < s->nq; ++k) {
    const bool keep = mode == KRV_Q_READ_DROP_LOWER ? s->qi[k] < s->qj[k]
                      : mode == KRV_Q_READ_DROP_UPPER ? s->qi[k] > s->qj[k]
                                                       : true;
    if (!keep) continue;
    s->qi[kept] = s->qi[k];
    s->qj[kept] = s->qj[k];
    s->qv[kept] = s->qv[k];
    ++kept;
  }
  const int r = check_sums(s, kept);
  if (r) return r;
  if (kept < s->nq && target == s->objrow)
    KRV_echocode(s->env, t, KRV_RES_WRN_DROPPED_NZ_QOBJ, (int)(s->nq - kept));
  return KRV_putqconk(s->env, t, target, (int)kept, s->qi, s->qj, s->qv);
}

int cone_line(mpsread *s, const char *f1, const char *colname) {
  if (f1[0]) return fail(s, KRV_RES_ERR_MPS_INV_BOUND_KEY, f1);
  int r;
  const int32_t j = lookup(s, KRV_PI_VAR, colname, &r);
  if (r) return r;
  if (j < 0) return fail(s, KRV_RES_ERR_MPS_UNDEF_VAR_NAME, colname);
  if (s->conemark[j] == s->ncone)
    return fail(s, KRV_RES_ERR_MPS_CONE_REPEAT, colname, s->name.s);
  if (s->conemark[j] != 0)
    return fail(s, KRV_RES_ERR_MPS_CONE_OVERLAP, colname, s->name.s,
                KRV_nameof(s->task, KRV_PI_CONE, s->conemark[j] - 1));
  s->conemark[j] = s->ncone;
  s->members[s->nmem++] = j;
  return KRV_RES_OK;
}

/* Reads the data lines of one section up to the next header; arg3, arg4
 * and arg5 are the header's arguments (QSECTION and CSECTION). */
int readsection(mpsread *s, int section, const char *arg3, double arg4, const char *arg5) {
  krvtask *t = s->task;
  int r = KRV_RES_OK;
  int64_t pairs = 0, step = PROGRESS_STEP;
  cputimer start;
  timeext_start(&start);
  int32_t qtarget = -1;
  int conetype = KRV_CT_QUAD;
  if (section == RM_SEC_QUADOBJ || section == RM_SEC_QSECTION) {
    qtarget = s->objrow;
    if (section == RM_SEC_QSECTION) {
      qtarget = lookup(s, KRV_PI_CON, arg3, &r);
      if (r) return r;
      if (qtarget < 0) return fail(s, KRV_RES_ERR_MPS_UNDEF_CON_NAME, arg3);
    }
    if (t->qcbeg && t->qcend[qtarget] > t->qcbeg[qtarget])
      return fail(s, KRV_RES_ERR_MPS_MUL_QSEC, KRV_nameof(t, KRV_PI_CON, qtarget));
    s->nq = 0;
  } else if (section == RM_SEC_CSECTION) {
    if (lookup(s, KRV_PI_CONE, arg3, &r) >= 0) return fail(s, KRV_RES_ERR_MPS_MUL_CSEC, arg3);
    if (r) return r;
    if (strcmp(arg5, "QUAD") == 0)
      conetype = KRV_CT_QUAD;
    else if (strcmp(arg5, "RQUAD") == 0)
      conetype = KRV_CT_RQUAD;
    else
      return fail(s, KRV_RES_ERR_MPS_CONE_TYPE, arg5);
    if (!setcopy(s->mm, &s->name, arg3)) return KRV_RES_ERR_SPACE;
    ++s->ncone;
    s->nmem = 0;
  }
  bool first = true;
  for (;;) {
    const char *t1, *t2, *t3, *t5;
    double n4, n6;
    int st = section == RM_SEC_ROWS ? rm_readrow(s->rm, &t1, &t2)
                                    : rm_read(s->rm, section, &t1, &t2, &t3, &n4, &t5, &n6);
    if (st == RM_EMPTY) continue;
    if (st == RM_HEADER) break;
    if (st) {
      r = KRV_mpscheck(s->env, t, s->rm, section, st);
      break;
    }
    switch (section) {
      case RM_SEC_ROWS: r = rows_line(s, t1, t2); break;
      case RM_SEC_COLUMNS:
        r = columns_line(s, t2, t3, n4, t5, n6, &pairs);
        if (!r && pairs >= step) {
          progress(s, pairs, &start);
          step += PROGRESS_STEP;
        }
        break;
      case RM_SEC_RHS:
      case RM_SEC_RANGES:
      case RM_SEC_BOUNDS: {
        const char *what = section == RM_SEC_RHS ? "rhs" : section == RM_SEC_RANGES ? "range"
                                                                                   : "bound";
        if (!firstvector(s, first, t2, what, &r)) break;
        if (section == RM_SEC_RHS)
          r = rhs_line(s, t3, n4, t5, n6);
        else if (section == RM_SEC_RANGES)
          r = ranges_line(s, t3, n4, t5, n6);
        else
          r = bounds_line(s, t1, t3, n4);
        break;
      }
      case RM_SEC_QUADOBJ:
      case RM_SEC_QSECTION: r = quad_line(s, t1, t2, t3, n4, t5, n6); break;
      case RM_SEC_CSECTION: r = cone_line(s, t1, t2); break;
      default: break; /* SETS: read and ignored */
    }
    first = false;
    if (r) break;
  }
  switch (section) {
    case RM_SEC_ROWS:
      if (r) break;
      if (s->objrow < 0) {
        KRV_echocode(s->env, t, KRV_RES_ERR_MPS_NO_OBJECTIVE);
        r = KRV_RES_ERR_MPS_NO_OBJECTIVE;
      } else {
        echousing(s, KRV_nameof(t, KRV_PI_CON, s->objrow), "objective");
      }
      break;
    case RM_SEC_COLUMNS:
      if (!r) r = closecolumn(s);
      if (!r && pairs > 0) progress(s, pairs, &start);
      break;
    case RM_SEC_QUADOBJ:
    case RM_SEC_QSECTION:
      t->iinf[KRV_IINF_RD_NUMQNZ] += (int32_t)s->nq;
      t->iinf[KRV_IINF_RD_NUMQSEC] += 1;
      if (!r) r = quad_end(s, qtarget);
      break;
    case RM_SEC_CSECTION:
      if (r) break;
      r = KRV_appendcone(s->env, t, conetype, arg4, s->nmem, s->members);
      if (!r) r = KRV_putname(s->env, t, KRV_PI_CONE, t->numcone - 1, s->name.s);
      break;
    default: break;
  }
  return r;
}

/* Moves the objective row into c and the objective, drops the free rows
 * unless they are kept, and renumbers the entries of A. */
int assemble(mpsread *s) {
  krvtask *t = s->task;
  memman *mm = s->mm;
  const int32_t m = t->numcon, obj = s->objrow;
  const bool keepfree = t->iparval[KRV_IPAR_READ_KEEP_FREE_CON] != 0;
  int r = KRV_RES_OK;
  if (t->qcbeg && t->qcend[obj] > t->qcbeg[obj]) {
    if (!keepfree) {
      /* the row goes away, so its run becomes the objective's */
      t->qobeg = t->qcbeg[obj];
      t->qoend = t->qcend[obj];
    } else {
      /* both keep their terms; the store may move, so copy them out first */
      const int32_t b = t->qcbeg[obj], n = t->qcend[obj] - b;
      int32_t *qi = memman_allocn<int32_t>(mm, (size_t)n);
      int32_t *qj = memman_allocn<int32_t>(mm, (size_t)n);
      double *qv = memman_allocn<double>(mm, (size_t)n);
      if (qi && qj && qv) {
        memcpy(qi, t->qsubi + b, (size_t)n * sizeof(int32_t));
        memcpy(qj, t->qsubj + b, (size_t)n * sizeof(int32_t));
        memcpy(qv, t->qval + b, (size_t)n * sizeof(double));
        r = KRV_putqobj(s->env, t, n, qi, qj, qv);
      } else {
        r = KRV_RES_ERR_SPACE;
      }
      memman_freep(mm, &qi);
      memman_freep(mm, &qj);
      memman_freep(mm, &qv);
      if (r) return r;
    }
  }
  /* KRV_putobjname may move the name buffer, so the name is copied first */
  if (!setcopy(mm, &s->name, KRV_nameof(t, KRV_PI_CON, obj))) return KRV_RES_ERR_SPACE;
  r = KRV_putobjname(s->env, t, s->name.s);
  if (r) return r;
  /* newrow[i]: the new index of row i, -1 for a dropped one */
  int32_t *newrow = memman_allocn<int32_t>(mm, m > 0 ? (size_t)m : 1);
  if (!newrow) return KRV_RES_ERR_SPACE;
  int32_t k = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (!keepfree && t->bkc[i] == KRV_BK_FR) {
      newrow[i] = -1;
      continue;
    }
    newrow[i] = k;
    if (k != i) {
      t->bkc[k] = t->bkc[i];
      t->blc[k] = t->blc[i];
      t->buc[k] = t->buc[i];
      t->cc[k] = t->cc[i];
      t->nameidx[KRV_PI_CON][k] = t->nameidx[KRV_PI_CON][i];
      if (t->qcbeg) {
        t->qcbeg[k] = t->qcbeg[i];
        t->qcend[k] = t->qcend[i];
      }
    }
    ++k;
  }
  for (int32_t i = k; i < m; ++i) {
    t->bkc[i] = 0;
    t->blc[i] = t->buc[i] = t->cc[i] = 0.0;
    t->nameidx[KRV_PI_CON][i] = 0;
    if (t->qcbeg) t->qcbeg[i] = t->qcend[i] = 0;
  }
  t->numcon = k;
  t->cfix = s->cfix;
  for (int32_t j = 0; j < t->numvar; ++j) {
    const int32_t b = t->aptrb[j];
    int32_t e = b;
    for (int32_t q = b; q < t->aptre[j]; ++q) {
      const int32_t i = t->asub[q];
      if (i == obj) t->c[j] = t->aval[q];
      if (newrow[i] < 0) continue;
      t->asub[e] = newrow[i];
      t->aval[e] = t->aval[q];
      ++e;
    }
    t->aptre[j] = e;
  }
  memman_freep(mm, &newrow);
  return KRV_RES_OK;
}

/* Every ranged or fixed item whose sides lie within tolx becomes fixed. */
void fixnarrow(int32_t n, int32_t *bk, const double *bl, const double *bu, double tolx) {
  for (int32_t i = 0; i < n; ++i)
    if ((bk[i] == KRV_BK_RA || bk[i] == KRV_BK_FX) && std::fabs(bu[i] - bl[i]) <= tolx)
      bk[i] = KRV_BK_FX;
}

void freework(mpsread *s) {
  memman *mm = s->mm;
  memman_freep(mm, &s->rowlist);
  memman_freep(mm, &s->rowin);
  memman_freep(mm, &s->rowval);
  memman_freep(mm, &s->colint);
  memman_freep(mm, &s->qi);
  memman_freep(mm, &s->qj);
  memman_freep(mm, &s->qv);
  memman_freep(mm, &s->conemark);
  memman_freep(mm, &s->members);
  memman_freep(mm, &s->vecname.s);
  memman_freep(mm, &s->name.s);
}

}  // namespace

int KRV_readmpsfile(krvenv *env, krvtask *task, rm_state *rm, int64_t maxqsec) {
  mpsread s{};
  s.env = env;
  s.task = task;
  s.rm = rm;
  s.mm = env->mm;
  s.tolinf = task->dparval[KRV_DPAR_DATA_TOL_BOUND_INF];
  s.tolwrn = task->dparval[KRV_DPAR_DATA_TOL_BOUND_WRN];
  s.tolaij = task->dparval[KRV_DPAR_DATA_TOL_AIJ];
  s.tolx = task->dparval[KRV_DPAR_DATA_TOL_X];
  s.rowcap = task->maxnumcon;
  s.colcap = task->maxnumvar;
  s.objrow = -1;
  s.col = -1;
  task->iinf[KRV_IINF_RD_NUMQSEC] = 0;
  task->iinf[KRV_IINF_RD_NUMQNZ] = 0;
  memman *mm = s.mm;
  s.qcap = maxqsec;
  bool ok = memman_alloc0(mm, &s.rowlist, s.rowcap);
  ok = memman_alloc0(mm, &s.rowin, s.rowcap) && ok;
  ok = memman_alloc0(mm, &s.rowval, s.rowcap) && ok;
  ok = memman_alloc0(mm, &s.colint, s.colcap) && ok;
  ok = memman_alloc0(mm, &s.qi, s.qcap) && ok;
  ok = memman_alloc0(mm, &s.qj, s.qcap) && ok;
  ok = memman_alloc0(mm, &s.qv, s.qcap) && ok;
  if (task->maxnumcone > 0) {
    ok = memman_alloc0(mm, &s.conemark, s.colcap) && ok;
    ok = memman_alloc0(mm, &s.members, s.colcap) && ok;
  }
  int r = ok ? KRV_RES_OK : KRV_RES_ERR_SPACE;
  int last = -1;
  while (r == 0) {
    int section;
    const char *a3, *a5;
    double a4, a6;
    r = KRV_mpssection(env, task, rm, &last, &section, &a3, &a4, &a5, &a6);
    if (r) break;
    /* everything after the rows refers to the objective row */
    if (section >= RM_SEC_COLUMNS && section != RM_SEC_SETS && s.objrow < 0) {
      KRV_echocode(env, task, r = KRV_RES_ERR_MPS_NO_OBJECTIVE);
      break;
    }
    if (section == RM_SEC_ENDATA) break;
    if (section == RM_SEC_CSECTION && !s.conemark) {
      /* a cone the first pass did not count */
      r = fail(&s, KRV_RES_ERR_MPS_FILE);
      break;
    }
    if (section == RM_SEC_NAME) {
      const char *name;
      const int st = rm_readname(rm, &name);
      r = st ? KRV_mpscheck(env, task, rm, section, st) : KRV_puttaskname(env, task, name);
      continue;
    }
    /* the header's arguments are used before the section's first read */
    r = readsection(&s, section, a3, a4, a5);
  }

  /* assembly */
  if (r) task->numcon = task->numvar = 0;
  if (!r) {
    fixnarrow(task->numcon, task->bkc, task->blc, task->buc, s.tolx);
    fixnarrow(task->numvar, task->bkx, task->blx, task->bux, s.tolx);
  }
  if (task->iparval[KRV_IPAR_MPS_READ_KEEP_INT])
    for (int32_t j = 0; j < task->numvar && r == 0; ++j)
      r = KRV_putvartype(env, task, j, s.colint[j] ? KRV_VAR_TYPE_INT : KRV_VAR_TYPE_CONT);
  task->iinf[KRV_IINF_RD_NUMCON] = task->numcon;
  task->iinf[KRV_IINF_RD_NUMVAR] = task->numvar;
  task->iinf[KRV_IINF_RD_NUMINTVAR] = task->numintvar;
  task->iinf[KRV_IINF_RD_NUMANZ] = (int32_t)s.numanz;
  if (!r) r = assemble(&s);
  if (task->asurpnz < 0) KRV_fatalerror(env, task, "korvaio", __func__, __LINE__, "t->asurpnz<0");
  int probtype = KRV_PROBTYPE_LO;
  KRV_getprobtype(env, task, &probtype);
  task->iinf[KRV_IINF_RD_PROTYPE] = probtype;
  for (int kind = 0; kind < KRV_PI_MAX; ++kind) KRV_dropnamemap(task, kind);
  freework(&s);
  return r;
}
