/* The pivot rule on single columns: acceptance, shifts, unit columns and
 * the flags, without and with a Schur set (a stand-in set reached through
 * the record's hooks). */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chfac/chfac_support.h"

namespace {

/* A Schur set of at most cap positions that records every add. */
struct StandIn {
  // Positions beyond this count are refused; 0 makes a set that is full from the start.
  int cap = 10;
  std::map<int, double> shift;
  std::vector<std::pair<int, double>> adds;
};

// Returns 1 when the shift is taken and 0 when the set is full. The attempt is logged in adds
// before that decision, so a refused add still shows there. A position already present accumulates
// its shift even at full capacity.
int standin_add(symface *, symschur *s, int j, double x) {
  StandIn *S = reinterpret_cast<StandIn *>(s);
  S->adds.push_back({j, x});
  auto it = S->shift.find(j);
  if (it != S->shift.end()) {
    it->second += x;
    return 1;
  }
  if ((int)S->shift.size() >= S->cap) return 0;
  S->shift[j] = x;
  return 1;
}
double standin_diag(const symschur *s, int j) {
  const StandIn *S = reinterpret_cast<const StandIn *>(s);
  auto it = S->shift.find(j);
  return it == S->shift.end() ? 0.0 : it->second;
}
// Membership is the presence of the key, not a nonzero shift: a position whose shift has been
// brought back to 0 still counts.
int standin_member(const symschur *s, int j) {
  return reinterpret_cast<const StandIn *>(s)->shift.count(j) ? 1 : 0;
}

// Expected entries below the pivot. In check, same takes the division branch just like scaled:
// pivot 1 leaves the entries as they were, pivot -1 flips their signs.
enum class Col { unit, scaled, same };

struct Case {
  std::string name;
  unsigned char flags;
  double c0, d;
  int result;
  double piv;
  Col col;
  bool repl;     /* PF_REPL afterwards */
  // Column length with the pivot entry included, so 1 means nothing lies below it.
  int count = 3;
};

struct ChfacPivot : ::testing::Test {
  chtest::CountingMM cm;
  symface *f = nullptr;
  StandIn S;
  void SetUp() override {
    f = symface_make(1e-13, 1e-12, 0.5, 2, 32, 1024, 0, 0, 0, 4, nullptr, cm.mm, nullptr);
    ASSERT_NE(f, nullptr);
    f->pivtolx = 1e-13;
    f->pivtolsqrt = std::sqrt(1e-13);
    f->diagspread = 1.0;
  }
  void TearDown() override {
    // The set is a member of the fixture, not a block from cm, so it is detached before the record
    // is freed.
    f->schur = nullptr;
    symface_free(&f);
    EXPECT_EQ(cm.outstanding(), 0);
  }
  void withset(int cap) {
    S.cap = cap;
    // The hooks cast this pointer back to StandIn.
    f->schur = reinterpret_cast<symschur *>(&S);
    f->deferfn = standin_add;
    f->deferparfn = standin_add;
    f->schurdiagfn = standin_diag;
    f->schurmemfn = standin_member;
  }
  /* Runs the case at position 1 in the given mode and checks it. */
  void check(const Case &c, int mode = 0) {
    // An inner position, so both neighbours' flags can be checked for stray writes.
    const int j = 1;
    f->pivflag[j] = c.flags;
    // The pivot is formed from col[0] plus d: -1 and 4 give 3. The entries 2 and -4 are powers of
    // two in magnitude, so dividing by the pivot or multiplying by its reciprocal rounds alike and
    // exact comparison holds.
    double col[3] = {c.c0, 2.0, -4.0};
    double d = c.d;
    EXPECT_EQ(chfac_pivot(f, col, &d, j, c.count, mode), c.result) << c.name;
    EXPECT_EQ(d, c.piv) << c.name;
    EXPECT_EQ(col[0], 1.0) << c.name;
    if (c.count == 1) {
      EXPECT_EQ(col[1], 2.0) << c.name;
      EXPECT_EQ(col[2], -4.0) << c.name;
    } else if (c.col == Col::unit) {
      EXPECT_EQ(col[1], 0.0) << c.name;
      EXPECT_EQ(col[2], 0.0) << c.name;
    } else {
      EXPECT_EQ(col[1], 2.0 / c.piv) << c.name;
      EXPECT_EQ(col[2], -4.0 / c.piv) << c.name;
    }
    EXPECT_EQ((f->pivflag[j] & PF_REPL) != 0, c.repl) << c.name;
    // Only PF_REPL may change; the caller's other flags must survive.
    EXPECT_EQ(f->pivflag[j] & ~PF_REPL, c.flags & ~PF_REPL) << c.name;
  }
};

TEST_F(ChfacPivot, WithoutSchurSet) {
  const Case cases[] = {
      {"zero pivot", 0, 0.0, 0.0, 1, 1.0, Col::unit, true},
      {"singleton row", PF_SINGLE, 0.0, 0.0, 0, 1.0, Col::same, true},
      {"excluded", PF_EXCL, 0.0, 0.0, 0, 1.0, Col::same, false},
      {"positive expected, -50", PF_POS, -50.0, 0.0, 0, -50.0, Col::scaled, false},
      {"positive expected, -200", PF_POS, -200.0, 0.0, 0, 201.0, Col::scaled, true},
      {"positive expected, tiny negative", PF_POS, -1e-14, 0.0, 1, 1.0, Col::unit, true},
      {"negative expected, tiny positive", PF_NEG, 1e-20, 0.0, 1, -1.0, Col::unit, true},
      {"replaced before, fine now", PF_REPL, 0.0, 5.0, 0, 5.0, Col::scaled, false},
      {"no entries below", 0, 0.0, 3.0, 0, 3.0, Col::scaled, false, 1},
      {"plain pivot", 0, -1.0, 4.0, 0, 3.0, Col::scaled, false},
      {"negative expected, negative", PF_NEG, -2.0, 0.0, 0, -2.0, Col::scaled, false},
  };
  for (const Case &c : cases) check(c);
  // check rebuilds the column and flag for each case, so the second pass inherits nothing from the
  // first.
  for (const Case &c : cases) check(c, 1);
  EXPECT_EQ(f->pivflag[0], 0);
  EXPECT_EQ(f->pivflag[2], 0);
}

TEST_F(ChfacPivot, DefersIntoTheSchurSet) {
  withset(10);
  check({"deferred", 0, -1.0, 1.0, 0, 1.0, Col::same, false});
  EXPECT_EQ(S.adds, (std::vector<std::pair<int, double>>{{1, 1.0}}));
  EXPECT_EQ(standin_diag(f->schur, 1), 1.0);
}

TEST_F(ChfacPivot, FullSchurSetGivesAUnitColumn) {
  withset(0);
  check({"set full", 0, -1.0, 1.0, 1, 1.0, Col::unit, true});
  // The add was tried and refused, which leads to the unit column and result 1.
  EXPECT_EQ(S.adds, (std::vector<std::pair<int, double>>{{1, 1.0}}));
  EXPECT_TRUE(S.shift.empty());
}

TEST_F(ChfacPivot, NegativeExpectedIsDeferredNegatively) {
  withset(10);
  check({"negative expected", PF_NEG, 0.0, 0.0, 0, -1.0, Col::same, false});
  EXPECT_EQ(S.adds, (std::vector<std::pair<int, double>>{{1, -1.0}}));
}

TEST_F(ChfacPivot, MemberWithComfortablePivotIsWithdrawn) {
  withset(10);
  S.shift[1] = 2.0; /* the matrix diagonal 12 includes the old shift */
  check({"withdrawn", 0, 0.0, 12.0, 0, 10.0, Col::scaled, false});
  // Withdrawal adds the negated shift, and the pivot becomes 12 - 2 = 10.
  EXPECT_EQ(S.adds, (std::vector<std::pair<int, double>>{{1, -2.0}}));
  EXPECT_EQ(S.shift[1], 0.0);
}

TEST_F(ChfacPivot, WorkerModeUsesTheLockedHook) {
  withset(10);
  // With this hook null, the deferral in mode 1 can only arrive through deferparfn.
  f->deferfn = nullptr;
  check({"deferred by a worker", 0, -1.0, 1.0, 0, 1.0, Col::same, false}, 1);
  EXPECT_EQ(S.adds.size(), 1u);
  S.adds.clear();
  f->deferfn = standin_add;
  f->deferparfn = nullptr;
  // Without this, position 1 would still be a member from the first check.
  S.shift.clear();
  check({"no locked hook", 0, -1.0, 1.0, 1, 1.0, Col::unit, true}, 1);
  // deferfn is set again here, so an empty log shows that mode 1 does not fall back to it.
  EXPECT_TRUE(S.adds.empty());
}

}  // namespace
