/*
 * Turns integer status, type and key codes into short texts, and prints variable, constraint and
 * status lines through syspri. The converters write into a buffer the caller owns and must make
 * large enough; the print functions here use 8 bytes for a key and 64 for a status. A code outside
 * its table gets a substitute text instead of an error. The two bound tests judge a value against
 * the same kind of key that opt_bktostr names.
 */
#include <cstdio>

#include "cpub/maxmin.h"
#include "cpub/syspri.h"
#include "optimize/optdef.h"
#include "optimize/optext.h"

namespace {

// N is deduced from the array, so a table can grow without touching the range check. A null entry
// marks a gap and reads like a code out of range: termination code 7 gives "UNKNOWN ERROR".
template <int N> const char *pick(const char *const (&texts)[N], int code, const char *other) {
  return code >= 0 && code < N && texts[code] ? texts[code] : other;
}

}  // namespace

void opt_prostatostr(int status, char *buf) {
  static const char *const texts[] = {"UNKNOWN", "PDFEAS",  "PFEAS",  "DFEAS",
                                      "PINFEAS", "DINFEAS", "PDINFE", "ILLPOSED"};
  // This table does not go through pick, so the literal 8 must be kept equal to its number of
  // entries.
  if (status >= 0 && status < 8)
    sprintf(buf, "%s", texts[status]);
  else
    sprintf(buf, "UNKNOWN STATUS(%d)", status);
}

void opt_probtypetostr(int type, char *buf) {
  static const char *const texts[] = {"UNKNOWN", "LP", "QP", "QCQP", "LCCP", "GCCP"};
  sprintf(buf, "%s", pick(texts, type, "*"));
}

void opt_termcodetostr(int code, char *buf) {
  static const char *const texts[] = {"NORMAL",
                                      "OUT OF SPACE",
                                      "OUT OF REAL WORKSPACE",
                                      "OUT OF INTEGER WORK SPACE",
                                      "MAX ITERATIONS",
                                      "MAX TIME",
                                      "USER BREAK",
                                      nullptr,
                                      "STALLED",
                                      "NUMERICAL INSTABILITY",
                                      "FACTOR ERROR",
                                      "FUNCTION EVALUATION ERROR",
                                      "ERROR",
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      "OPTIMAL OBJECTIVE VALUE IS OUTSIDE ITS RANGE",
                                      "MODEL ERROR"};
  // The number follows known texts too: code 10 gives "FACTOR ERROR [10]". The longest result, for
  // code 17, takes 50 bytes with its terminator.
  sprintf(buf, "%s [%d]", pick(texts, code, "UNKNOWN ERROR"), code);
}

void opt_solstatostr(int status, char *buf) {
  static const char *const texts[] = {"UNKNOWN", "OPTIMAL", "PRIFEAS",     "DUAFEAS",
                                      nullptr,   "PRIINFEASCER", "DUAINFEASCER"};
  sprintf(buf, "%s", pick(texts, status, "UNDEFINED"));
}

void opt_bktostr(int key, char *buf) {
  static const char *const texts[] = {"LO", "UP", "FX", "FR", "BO", "LI", "UI", "BV"};
  sprintf(buf, "%s", pick(texts, key, "--"));
}

void opt_sktostr(int key, char *buf) {
  static const char *const texts[] = {"UN", "BS", "SB", "LO", "UP", "FX", nullptr, "ZF"};
  sprintf(buf, "%s", pick(texts, key, "@@"));
}

// Starting at zero clips negative differences, so a value inside its bounds yields 0. For a key
// with both bounds, bl 1, bu 3 and x 3.5 give max(0, -2.5) = 0, then max(0, 0.5) = 0.5.
double opt_boundviol(double x, int key, double bl, double bu) {
  double v = 0.0;
  if (key < 0 || key > 7) return v;
  if (opt_haslower(key)) v = maxmin_rmax(v, bl - x);
  if (opt_hasupper(key)) v = maxmin_rmax(v, x - bu);
  return v;
}

int opt_inrange(double x, int key, double bl, double bu, double tol) {
  switch (key) {
    case OPT_BK_FR: return 1;
    // The conditional is |x - bl| written out. For a fixed key bu is not consulted, so bl must
    // hold the value.
    case OPT_BK_FX: return (bl - x < 0 ? x - bl : bl - x) <= tol;
    case OPT_BK_LO:
    case OPT_BK_LI: return x >= bl - tol;
    case OPT_BK_UP: return x <= bu + tol;
    case OPT_BK_BO:
    case OPT_BK_UI:
    case OPT_BK_BV: return bl - tol <= x && x <= bu + tol;
    // An unknown key counts as out of range here, whereas opt_boundviol reports no violation for
    // it.
    default: return 0;
  }
}

void opt_printvar(const char *name, unsigned index, double x, int key, double bl, double bu) {
  char bk[8];
  opt_bktostr(key, bk);
  // Keeps opt_haslower and opt_hasupper from being asked about a key outside 0..7, for which bk
  // already holds "--".
  const bool okey = key >= 0 && key <= 7;
  syspri_printf(nullptr, "%-8s: %-6u ", name, index);
  syspri_printf(nullptr, "bk: %-2s bl: ", bk);
  if (okey && opt_haslower(key))
    syspri_printf(nullptr, "%-14.6e ", bl);
  else
    syspri_printf(nullptr, "%-14s ", "NONE");
  syspri_printf(nullptr, "x: %-14.6e ", x);
  syspri_printf(nullptr, "bu: ");
  if (okey && opt_hasupper(key))
    syspri_printf(nullptr, "%-14.6e ", bu);
  else
    syspri_printf(nullptr, "%-14s ", "NONE");
  syspri_printf(nullptr, "\n");
}

void opt_printcon(const char *name, unsigned index, int sk, double sl, double su) {
  char skt[8];
  opt_sktostr(sk, skt);
  syspri_printf(nullptr, "%-8s: %-6u ", name, index);
  syspri_printf(nullptr, "sk: %-2s sl: ", skt);
  syspri_printf(nullptr, "%-14.6e ", sl);
  // Eighteen blanks, the width of "x: " and its figure in opt_printvar, keep su in the column of
  // bu.
  syspri_printf(nullptr, "   %-14s ", "");
  syspri_printf(nullptr, "su: ");
  syspri_printf(nullptr, "%-14.6e ", su);
  syspri_printf(nullptr, "\n");
}

void opt_printstatus(int trmcode, int prosta, int solsta) {
  // One buffer serves the three texts in turn, so each is printed before the next converter
  // overwrites it.
  char txt[64];
  opt_termcodetostr(trmcode, txt);
  syspri_stritem(nullptr, 16, "Solver status", 10, txt);
  syspri_newline(nullptr);
  opt_prostatostr(prosta, txt);
  syspri_stritem(nullptr, 16, "Problem status", 10, txt);
  syspri_newline(nullptr);
  opt_solstatostr(solsta, txt);
  syspri_stritem(nullptr, 16, "Solution status", 10, txt);
  syspri_newline(nullptr);
}
