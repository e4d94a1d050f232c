/* The infeasibility report: the constraints and variables that a primal
 * or dual infeasibility certificate involves. */
#include <cmath>

#include "korva/korva_optimize.h"
#include "korva/korvalog.h"

namespace {

/* An entry belongs to the certificate above this value. */
constexpr double REPORT_TOL = 1.0e-6;

// Printf-style output to one stream of the task. A table row is put together from several calls
// and none of the helpers ends it, so the caller must write the closing newline.
struct report {
  krvtask *task;
  int stream;
  // The format attribute counts the hidden this pointer as argument 1, hence 2 and 3.
  void line(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    char text[KRV_MAX_STR_LEN];
    va_list ap;
    va_start(ap, fmt);
    // Text longer than the buffer is cut, not overrun.
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The finished text goes through "%s" so that a percent sign in a constraint or variable name
    // is not read as a format again.
    KRV_echotask(task, stream, "%s", text);
  }
  /* The lower and upper bound that key bk carries, "NONE" for a side it
   * leaves open. */
  void bounds(int bk, double bl, double bu) {
    if (bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA)
      line(" %-16.6e", bl);
    else
      line(" %-16s", "NONE");
    if (bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA)
      line(" %-16.6e", bu);
    else
      line(" %-16s", "NONE");
  }
  void conline(int i) {
    line("%-8d %-16s", i, KRV_nameof(task, KRV_PI_CON, i));
    bounds(task->bkc[i], task->blc[i], task->buc[i]);
  }
  // Same widths as conline, 8 and 16, so both tables line up with their headings.
  void varline(int j) {
    line("%-*d %-*s", 8, j, 16, KRV_nameof(task, KRV_PI_VAR, j));
    bounds(task->bkx[j], task->blx[j], task->bux[j]);
  }
};

const char *const CONTITLE = "\nThe following constraints are involved in the infeasbility.\n\n";
const char *const VARTITLE = "\nThe following variables are involved in the infeasibility.\n\n";

}  // namespace

int KRV_infeasreport(krvtask *task, int whichstream, int whichsol) {
  int r = KRV_checktask(task);
  if (r) return r;
  // 3 asks for whichever solution is defined, the basic one before the interior one; with neither,
  // -1 makes the next test return without output.
  if (whichsol == 3)
    whichsol = task->soldef[KRV_SOL_BAS]   ? KRV_SOL_BAS
               : task->soldef[KRV_SOL_ITR] ? KRV_SOL_ITR
                                           : -1;
  // Any other solution has no report, and that is not an error.
  if (whichsol != KRV_SOL_ITR && whichsol != KRV_SOL_BAS) return KRV_RES_OK;
  int exists = 0;
  KRV_havesolution(task, whichsol, &exists);
  if (!exists) return KRV_RES_OK;
  int prosta, solsta;
  double *xc, *xx, *slc, *suc, *slx, *sux, *snx = nullptr;
  r = KRV_getsolptrs(task, whichsol, &prosta, &solsta, nullptr, nullptr, nullptr, &xc, &xx,
                     nullptr, &slc, &suc, &slx, &sux, whichsol == KRV_SOL_ITR ? &snx : nullptr);
  if (r) return r;
  const bool interior = whichsol == KRV_SOL_ITR;
  // At level 0 the headings and the problem status are still printed, only the tables are left
  // out.
  const bool tables = task->iparval[KRV_IPAR_INFEAS_REPORT_LEVEL] != 0;
  /* the stored duals of a maximization carry its signs */
  const double sign = KRV_objsign(task);
  report out{task, whichstream};
  const int m = task->numcon, n = task->numvar;

  // A status of both primal and dual infeasible prints both sections. As solsta names a single
  // certificate, at least one of them then says that none is available.
  if (prosta == KRV_PRO_STA_PRIM_INFEAS || prosta == KRV_PRO_STA_PRIM_AND_DUAL_INFEAS) {
    out.line("\nKORVA PRIMAL INFEASIBILITY REPORT.\n");
    out.line("\nProblem status: The problem is primal infeasible\n");
    if (solsta != KRV_SOL_STA_PRIM_INFEAS_CER) {
      out.line("A certificate of the infeasibility is not available.\n");
    } else if (tables) {
      out.line("%s", CONTITLE);
      out.line("%-*s %-*s %-16s %-16s %-16s %-16s\n", 8, "Index", 16, "Name", "Lower bound",
               "Upper bound", "slc", "suc");
      // With sign -1, a stored slc of -0.5 is tested as 0.5 and listed, but the row prints it as
      // stored, -0.5.
      for (int i = 0; i < m; ++i)
        if (sign * slc[i] > REPORT_TOL || sign * suc[i] > REPORT_TOL) {
          out.conline(i);
          out.line(" %-16.6e %-16.6e\n", slc[i], suc[i]);
        }
      out.line("%s", VARTITLE);
      out.line("%-*s %-*s %-16s %-16s %-16s %-16s %-16s %-16s\n", 8, "Index", 16, "Name",
               "Lower bound", "Upper bound", "c", "slx", "sux", interior ? "snx" : "");
      // snx is tested by magnitude, since it belongs to both bounds of a variable and may have
      // either sign.
      for (int j = 0; j < n; ++j)
        if (sign * slx[j] > REPORT_TOL || sign * sux[j] > REPORT_TOL ||
            (interior && std::fabs(snx[j]) > REPORT_TOL)) {
          out.varline(j);
          out.line(" %-16.6e %-16.6e %-16.6e", task->c[j], slx[j], sux[j]);
          if (interior) out.line(" %-16.6e", snx[j]);
          out.line("\n");
        }
    }
    out.line("\n\n");
  }

  if (prosta == KRV_PRO_STA_DUAL_INFEAS || prosta == KRV_PRO_STA_PRIM_AND_DUAL_INFEAS) {
    out.line("\nKORVA DUAL INFEASIBILITY REPORT.\n");
    out.line("\nProblem status: The problem is dual infeasible\n");
    if (solsta != KRV_SOL_STA_DUAL_INFEAS_CER) {
      out.line("A certificate of the infeasibility is not available.\n");
    } else if (tables) {
      out.line("%s", CONTITLE);
      out.line("%-*s %-*s %-16s %-16s\n", 8, "Index", 16, "Name", "Lower bound", "Upper bound");
      // The dual certificate lies in the primal values xc and xx, which may have either sign, so
      // magnitude decides and no objective sign is applied: -3 is listed, 1e-7 is not.
      for (int i = 0; i < m; ++i)
        if (std::fabs(xc[i]) > REPORT_TOL) {
          out.conline(i);
          out.line("\n");
        }
      out.line("%s", VARTITLE);
      out.line("%-*s %-*s %-16s %-16s\n", 8, "Index", 16, "Name", "Lower bound", "Upper bound");
      for (int j = 0; j < n; ++j)
        if (std::fabs(xx[j]) > REPORT_TOL) {
          out.varline(j);
          out.line("\n");
        }
    }
  }
  return KRV_RES_OK;
}
