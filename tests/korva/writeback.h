/* The write-back property of the MPS and LP formats: a task read from a
 * file, written in the same format and read back into a second task, holds
 * the same problem as the first.
 *
 * MPS values are written with 17 significant digits and must come back
 * exactly; LP values within 1e-10 relative (its exponent form carries ten
 * digits after the point).  Where a format cannot hold a task as it stands,
 * the two tasks are compared through the mapping that the writer and the
 * reader document:
 *   - both formats: a fixed item is its lower bound (a range narrowed to a
 *     fixed value keeps its upper bound in the task but the file holds one
 *     value); quadratic terms are compared as the summed entries of the
 *     lower triangle, sums at or below KRV_DPAR_DATA_TOL_QIJ being absent;
 *     A is compared column by column, ignoring the order of the entries;
 *   - MPS: a ranged row [l, u] is written as l with the range u - l, so it
 *     reads back as [l, l + (u - l)] in doubles; a cone parameter has 14
 *     columns, so one that needs more digits than fit comes back within
 *     1e-6 relative;
 *   - LP: items are matched by name (variables are created in the order
 *     their names first occur); a row without a name (an empty label) reads
 *     back under the name the writer makes for it (c<i>, or c<i>_<k> when
 *     that is taken), an objective without one as "obj"; a ranged row is a
 *     fixed row l with a slack in [0, u - l], the objective constant a
 *     fixed variable of objective coefficient 1: both are folded back
 *     before comparing, the folded upper side within 1e-10 relative to the
 *     larger of |l| and |u|; bounds are compared after the normalization
 *     that KRV_putbound applies (a side beyond KRV_DPAR_DATA_TOL_BOUND_INF
 *     is open, so a free row written as ">= -1e+30" is free again); LP
 *     holds no task name, and a task without
 *     constraints or variables, with cones, or with a name that LP cannot
 *     hold (a double quote, a backslash, a control character) is not
 *     written (the writer's 1500, 1150 and 1151), so the property does not
 *     apply to it. */
#ifndef KORVA_TESTS_KORVA_WRITEBACK_H
#define KORVA_TESTS_KORVA_WRITEBACK_H

#include <string>

#include "korva/korva_int.h"

namespace writeback {

/* "" when a and b hold the same problem, else the first difference: b is
 * the write-back of a in format (KRV_DATA_FORMAT_MPS or _LP, compared
 * through the mappings above, or _KBT, which must give back every stored
 * value exactly). */
std::string compare(const krvtask *a, const krvtask *b, int format);

/* Writes task (read from a file of format KRV_DATA_FORMAT_MPS or _LP) to
 * path in that format at full precision, reads path into a new task of the
 * same environment (MPS in layout readmode) and compares the two.  "" when
 * the property holds or does not apply (*applied false: an LP limit above,
 * or no memory for the write or the second task), else the fault: a failed
 * write or read-back, or the first difference. */
std::string check(krvtask *task, int format, int readmode, const std::string &path,
                  bool *applied);

}  // namespace writeback

#endif
