/*
 * Tests the graph store and the single steps of the ordering built on it. A node's list starts at
 * subi[ifir], uses iuse of its isze entries and begins with nnoe elements, followed by variables;
 * the slots are chained through rnex and rpre, with n as the end mark. A graph is made, given its
 * degrees by symord_init, filled with edges and rewound before its lists are read. The later
 * fixtures set node states and lists by hand, call one step such as compaction, repair or a pivot,
 * and compare the whole outcome.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "order/order_support.h"
#include "support/memman_fixture.h"

namespace {

using namespace ordtest;

// Copies the used part of v's slot, elements first; spare entries behind iuse are left out.
std::vector<int> list(const symord *g, int v) {
  return std::vector<int>(g->subi + g->ifir[v], g->subi + g->ifir[v] + g->iuse[v]);
}

class SymordTest : public testalloc::MemmanFixture {};

TEST_F(SymordTest, MakeReleasesEverythingWhenAnAllocationFails) {
  struct Case {
    int n, extra, blocks;
  } cases[] = {{5, 10, 8}, {1, 0, 8}, {0, 0, 1}, {0, 4, 2}};
  for (const Case &c : cases) {
    const long live0 = testalloc::live();
    int failures = 0;
    // Round k makes the k-th allocation fail, until k exceeds the number needed and the call
    // succeeds. With 8 blocks, rounds 1 to 8 fail and round 9 returns a graph, so the failures
    // count the blocks.
    for (long k = 1;; ++k) {
      // The failing call is given by its absolute number, hence the offset by the calls already
      // made.
      testalloc::fail_at() = testalloc::calls() + k;
      symord *g = symord_make(mm, nullptr, c.n, c.extra);
      if (g) {
        // The armed call has not been reached yet; left armed, it would hit a later allocation.
        testalloc::fail_at() = 0;
        EXPECT_EQ(testalloc::live(), live0 + c.blocks) << c.n << " " << c.extra;
        EXPECT_EQ(g->n, c.n);
        EXPECT_EQ(g->subsze, c.n + c.extra);
        EXPECT_EQ(g->nzoff, 0);
        EXPECT_EQ(g->flopcnt, 0.0);
        EXPECT_EQ(g->log, 0);
        EXPECT_EQ(g->score, 0);
        // An array of length zero stays null and costs no block, which is why n = 0 with 4 extra
        // entries needs just 2 blocks.
        EXPECT_EQ(g->ifir == nullptr, c.n == 0);
        EXPECT_EQ(g->subi == nullptr, c.n + c.extra == 0);
        for (int i = 0; i < c.n + c.extra; ++i) EXPECT_EQ(g->subi[i], 0);
        symord_free(&g);
        EXPECT_EQ(g, nullptr);
        symord_free(&g); /* a second free does nothing */
        break;
      }
      EXPECT_EQ(testalloc::live(), live0) << "failure at allocation " << k;
      ++failures;
    }
    EXPECT_EQ(failures, c.blocks) << c.n << " " << c.extra;
  }
  /* A store that does not fit an int is refused without allocating. */
  const long calls0 = testalloc::calls();
  // 10 + (INT_MAX - 5) is 5 beyond the largest int.
  EXPECT_EQ(symord_make(mm, nullptr, 10, INT_MAX - 5), nullptr);
  EXPECT_EQ(testalloc::calls(), calls0);
}

TEST_F(SymordTest, InitLaysOutSlotsInNodeOrderWithOneSpareEntry) {
  const int deg[] = {2, 0, 3, 1};
  symord *g = symord_make(mm, nullptr, 4, 10);
  ASSERT_NE(g, nullptr);
  // Stale counts are planted to show that symord_init clears them.
  g->nzoff = 9;
  g->flopcnt = 4.0;
  symord_init(g, deg);
  // A slot takes deg + 1 entries, here 3, 1, 4 and 2, so the starts are 0, 3, 4 and 8 and the end
  // is 10. In the links, 4 is n and marks both ends of the chain.
  EXPECT_EQ(std::vector<int>(g->ifir, g->ifir + 4), (std::vector<int>{0, 3, 4, 8}));
  EXPECT_EQ(std::vector<int>(g->isze, g->isze + 4), (std::vector<int>{3, 1, 4, 2}));
  EXPECT_EQ(std::vector<int>(g->iuse, g->iuse + 4), (std::vector<int>{2, 0, 3, 1}));
  EXPECT_EQ(std::vector<int>(g->rpre, g->rpre + 4), (std::vector<int>{4, 0, 1, 2}));
  EXPECT_EQ(std::vector<int>(g->rnex, g->rnex + 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(g->frow, 0);
  EXPECT_EQ(g->lrow, 3);
  EXPECT_EQ(g->subend, 10);
  EXPECT_EQ(symord_getnnzl(g), 0);
  EXPECT_EQ(symord_getflops(g), 0.0);
  symord_free(&g);
}

TEST_F(SymordTest, EdgesInAnyOrderGiveTheSameSlotsAndListsInCallOrder) {
  const std::vector<std::pair<int, int>> e1 = {{0, 2}, {2, 3}, {0, 1}, {1, 2}, {3, 3}};
  // The same edges as e1, in another order and partly with swapped ends; the self edge sits on
  // another node, which must make no difference either.
  const std::vector<std::pair<int, int>> e2 = {{1, 2}, {3, 2}, {1, 0}, {2, 0}, {1, 1}};
  const int deg[] = {2, 2, 3, 1};
  std::vector<int> ifir1;
  for (int pass = 0; pass < 2; ++pass) {
    symord *g = symord_make(mm, nullptr, 4, 8);
    ASSERT_NE(g, nullptr);
    symord_init(g, deg);
    const int subend = g->subend;
    for (auto e : pass == 0 ? e1 : e2) symord_inij(g, e.first, e.second);
    // The lists are compared only after the rewind, which closes the phase of entering edges.
    symord_rewind(g);
    EXPECT_EQ(g->subend, subend);
    std::vector<int> ifir(g->ifir, g->ifir + 4);
    if (pass == 0) {
      ifir1 = ifir;
      // Node 0 gets 2 from {0, 2} and then 1 from {0, 1}; the entries are not sorted.
      EXPECT_EQ(list(g, 0), (std::vector<int>{2, 1}));
      EXPECT_EQ(list(g, 1), (std::vector<int>{0, 2}));
      EXPECT_EQ(list(g, 2), (std::vector<int>{0, 3, 1}));
      EXPECT_EQ(list(g, 3), (std::vector<int>{2}));
    } else {
      EXPECT_EQ(ifir, ifir1);
      EXPECT_EQ(list(g, 0), (std::vector<int>{1, 2}));
      EXPECT_EQ(list(g, 1), (std::vector<int>{2, 0}));
      EXPECT_EQ(list(g, 2), (std::vector<int>{1, 3, 0}));
      EXPECT_EQ(list(g, 3), (std::vector<int>{2}));
    }
    /* The self edge wrote nothing: every spare entry is still zero. */
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g->subi[g->ifir[i] + g->iuse[i]], 0) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g->nnoe[i], 0);
    symord_free(&g);
  }
}

TEST_F(SymordTest, StoreExactlyFullAfterInit) {
  Pattern p = grid(4, 5);
  symord *g = build(mm, p, 2, 1);
  ASSERT_NE(g, nullptr);
  // An edge is stored at both of its ends and a node has one spare entry, so extra = 2 * edges
  // leaves no free entry at the end.
  EXPECT_EQ(g->subend, g->subsze);
  EXPECT_EQ(g->subsze, p.n + 2 * (int)p.edges.size());
  symord_free(&g);
}

TEST_F(SymordTest, EmptyGraph) {
  symord *g = symord_make(mm, nullptr, 0, 0);
  ASSERT_NE(g, nullptr);
  g->nzoff = 3;
  symord_init(g, nullptr);
  symord_rewind(g);
  EXPECT_EQ(symord_getnnzl(g), 0);
  EXPECT_EQ(symord_getflops(g), 0.0);
  symord_free(&g);
}

void initOverfull() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  const int deg[] = {1, 2, 1};
  /* sum(deg + 1) = 7 = n + extra + 1 */
  symord *g = symord_make(mm, nullptr, 3, 3);
  symord_init(g, deg);
}

void initFull() {
  memman *mm = memman_make(malloc, free);
  const int deg[] = {1, 2, 1};
  // The slots need 2 + 3 + 2 = 7 entries and the store has 3 + 4 = 7, the tightest case that must
  // pass.
  symord *g = symord_make(mm, nullptr, 3, 4);
  symord_init(g, deg);
  // The text and the exit code let EXPECT_EXIT tell a normal end from the fatal error, which exits
  // with 1.
  fprintf(stderr, "fits");
  exit(0);
}

void edgeOutOfRange(int i, int j) {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  const int deg[] = {1, 1, 0};
  symord *g = symord_make(mm, nullptr, 3, 4);
  symord_init(g, deg);
  symord_inij(g, i, j);
}

#ifndef NDEBUG
// The degree check is an assertion, so this function and its test exist only in builds that keep
// assertions. The first two edges use up the single entries announced for nodes 0 and 1, so the
// third finds no announced room.
void edgeBeyondDegree() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  const int deg[] = {1, 1, 2};
  symord *g = symord_make(mm, nullptr, 3, 10);
  symord_init(g, deg);
  symord_inij(g, 0, 2);
  symord_inij(g, 2, 1);
  symord_inij(g, 1, 0); /* node 0 announced one edge */
}
#endif

TEST(SymordDeath, InitChecksTheStore) {
  EXPECT_EXIT(initFull(), ::testing::ExitedWithCode(0), "fits");
  EXPECT_EXIT(initOverfull(), ::testing::ExitedWithCode(1),
              "Modul: symord\nProc\\.: symord_init\nLine : [0-9]+\nMes\\. : Out of internal space\\.$");
}

TEST(SymordDeath, EdgeOutsideTheNodes) {
  // The two calls try the nearest values outside [0, 3), once as the first and once as the second
  // node.
  EXPECT_EXIT(edgeOutOfRange(-1, 1), ::testing::ExitedWithCode(1),
              "Proc\\.: symord_inij\nLine : [0-9]+\nMes\\. : $");
  EXPECT_EXIT(edgeOutOfRange(0, 3), ::testing::ExitedWithCode(1),
              "Proc\\.: symord_inij\nLine : [0-9]+\nMes\\. : $");
}

#ifndef NDEBUG
TEST(SymordDeath, EdgeBeyondTheAnnouncedDegreeAssertsBeforeWriting) {
  EXPECT_EXIT(edgeBeyondDegree(), ::testing::ExitedWithCode(1),
              "Proc\\.: symord_inij\nLine : [0-9]+\nMes\\. : Assertion failed");
}
#endif

/* ---- storage ---- */

/* A path 0-1-2-3-4 with room to spare and every node a variable. */
class StoreTest : public SymordTest {
 protected:
  // The slots take 2, 3, 3, 3 and 2 entries and start at 0, 2, 5, 8 and 11. So 13 of the 21
  // entries are in use and 8 are free at the end.
  void SetUp() override {
    SymordTest::SetUp();
    g = build(mm, path(5), 4, 1);
    ASSERT_NE(g, nullptr);
    state.assign(5, SYMORD_VAR);
  }
  void TearDown() override {
    symord_free(&g);
    SymordTest::TearDown();
  }
  // Follows the chain from frow up to the end mark n, giving the nodes by the position of their
  // slots and not by number.
  std::vector<int> order() const {
    std::vector<int> o;
    for (int t = g->frow; t != g->n; t = g->rnex[t]) o.push_back(t);
    return o;
  }
  symord *g = nullptr;
  std::vector<int> state;
};

TEST_F(StoreTest, EnlargingTheLastSlotGivesItsSpaceToThePredecessor) {
  const int oldsze = g->isze[4], oldend = g->subend, predsze = g->isze[3];
  // Slot 4 moves from 11 to the free end at 13. Its 2 old entries go to slot 3, which grows from 3
  // to 5, so no hole opens between the slots; the new end is 13 + 6 = 19.
  symord_incrowsze(g, state.data(), 4, 6);
  EXPECT_EQ(g->isze[3], predsze + oldsze);
  EXPECT_EQ(g->ifir[4], oldend);
  EXPECT_EQ(g->isze[4], 6);
  EXPECT_EQ(g->subend, oldend + 6);
  EXPECT_EQ(list(g, 4), (std::vector<int>{3}));
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(g->lrow, 4);
  /* A slot already large enough stays. */
  symord_incrowsze(g, state.data(), 4, 2);
  EXPECT_EQ(g->isze[4], 6);
}

TEST_F(StoreTest, EnlargingTheFirstSlotLeavesAGapThatCompactionReclaims) {
  // The first slot has no predecessor to take over its entries 0 and 1, so the chain now starts at
  // entry 2 with node 1. The compaction below moves it to 0.
  symord_incrowsze(g, state.data(), 0, 4);
  EXPECT_EQ(g->frow, 1);
  EXPECT_EQ(g->lrow, 0);
  EXPECT_EQ(g->rpre[1], 5);
  EXPECT_EQ(g->rnex[4], 0);
  EXPECT_EQ(g->rpre[0], 4);
  EXPECT_EQ(g->rnex[0], 5);
  EXPECT_EQ(g->ifir[1], 2);
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4, 0}));
  EXPECT_EQ(list(g, 0), (std::vector<int>{1}));
  symord_garcol(g, state.data());
  EXPECT_EQ(g->ifir[1], 0);
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4, 0}));
  /* Variables shrink to their lists: 2 + 2 + 2 + 1 + 1. */
  EXPECT_EQ(g->subend, 8);
  EXPECT_EQ(list(g, 0), (std::vector<int>{1}));
  EXPECT_EQ(list(g, 2), (std::vector<int>{1, 3}));
}

TEST_F(StoreTest, EnlargingMovesAMiddleSlotToTheEnd) {
  symord_incrowsze(g, state.data(), 2, 5);
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 4, 2}));
  // The neighbours of the moved slot must be linked to each other in both directions.
  EXPECT_EQ(g->rnex[1], 3);
  EXPECT_EQ(g->rpre[3], 1);
  EXPECT_EQ(list(g, 2), (std::vector<int>{1, 3}));
}

TEST_F(StoreTest, CompactionKeepsDeferredSlotsAndDropsGoneEntries) {
  /* 1 is gone, 2 an element listing 1 and 3, 3 deferred (keeps the gone
   * entry 4 in its variable part), 0 a variable with an element part
   * holding a gone element (1) and an element (2). */
  state = {SYMORD_VAR, SYMORD_GONE, SYMORD_ELEMENT, SYMORD_DEFER, SYMORD_GONE};
  int32_t *l0 = g->subi + g->ifir[0];
  /* node 0 has one entry and one spare: element part {1, 2}, no variable */
  l0[0] = 1;
  l0[1] = 2;
  g->iuse[0] = 2;
  g->nnoe[0] = 2;
  int32_t *l2 = g->subi + g->ifir[2];
  l2[0] = 1;
  l2[1] = 3;
  g->iuse[2] = 2;
  int32_t *l3 = g->subi + g->ifir[3];
  l3[0] = 2;
  l3[1] = 4;
  g->iuse[3] = 2;
  g->nnoe[3] = 1;
  const int sze3 = g->isze[3];
  // Nodes 1 and 4 lose their slots. Node 0 keeps only element 2 and shrinks to one entry, and
  // element 2 keeps only 3 and follows at entry 1. The deferred node 3 is moved to entry 2
  // unfiltered and with its full size, because symord_repair may still add elements to it and
  // needs the room.
  symord_garcol(g, state.data());
  EXPECT_EQ(order(), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(list(g, 0), (std::vector<int>{2}));
  EXPECT_EQ(g->nnoe[0], 1);
  EXPECT_EQ(g->isze[0], 1);
  EXPECT_EQ(list(g, 2), (std::vector<int>{3}));
  EXPECT_EQ(g->isze[2], 1);
  EXPECT_EQ(g->ifir[2], 1);
  EXPECT_EQ(list(g, 3), (std::vector<int>{2, 4}));
  EXPECT_EQ(g->isze[3], sze3);
  EXPECT_EQ(g->ifir[3], 2);
  EXPECT_EQ(g->subend, 2 + sze3);
  EXPECT_EQ(g->lrow, 3);
}

TEST_F(StoreTest, EnlargingCompactsWhenTheFreeEndIsShort) {
  /* Store of the path: 5 + 4*4 = 21 entries, 13 used.  Nodes 0 and 1 gone:
   * compaction frees their slots and the spare entries. */
  state[0] = state[1] = SYMORD_GONE;
  const int free0 = g->subsze - g->subend;
  // One entry more than the 8 free ones forces a compaction first. It leaves the lists of 2, 3 and
  // 4 with 1 + 2 + 1 = 4 entries; slot 3 then moves to the end with 9, well within the 21.
  symord_incrowsze(g, state.data(), 3, free0 + 1);
  EXPECT_EQ(order(), (std::vector<int>{2, 4, 3}));
  EXPECT_EQ(g->ifir[2], 0);
  EXPECT_EQ(list(g, 2), (std::vector<int>{3})); /* gone 1 dropped */
  EXPECT_EQ(list(g, 3), (std::vector<int>{2, 4}));
  EXPECT_EQ(g->isze[3], free0 + 1);
  EXPECT_LE(g->subend, g->subsze);
}

TEST_F(StoreTest, RepairGivesEachVariableTheRoundsElementsOnce) {
  /* The round eliminated 1 (now an element over 0 and 2) and 3 (gone).  0
   * still lists 1 as a variable and 2 lists the gone 3: the compaction
   * drops both, and the element enters both element parts once. */
  state = {SYMORD_DEFER, SYMORD_ELEMENT, SYMORD_VAR, SYMORD_GONE, SYMORD_VAR};
  int32_t *l1 = g->subi + g->ifir[1];
  l1[0] = 0;
  l1[1] = 2;
  g->iuse[1] = 2;
  /* 2: [1 | 3] with nnoe 1 after its pivot step; 4: [3] */
  int32_t *l2 = g->subi + g->ifir[2];
  l2[0] = 1;
  l2[1] = 3;
  g->nnoe[2] = 1;
  g->iuse[2] = 2;
  std::vector<int> perm = {1, 3}, temp(5), tag(5, 0);
  // Node 0 loses 1 as a variable and gets it back as an element. Node 2 already has 1 in its
  // element part, so it must not appear twice. The tags are scratch marks and must be zero again
  // on return.
  symord_repair(g, state.data(), temp.data(), tag.data(), 0, 2, perm.data(), 0);
  EXPECT_EQ(list(g, 0), (std::vector<int>{1}));
  EXPECT_EQ(g->nnoe[0], 1);
  EXPECT_EQ(list(g, 2), (std::vector<int>{1}));
  EXPECT_EQ(g->nnoe[2], 1);
  // Node 4 still names the gone node 3, since the repair visits only the variables listed in the
  // round's elements.
  EXPECT_EQ(list(g, 4), (std::vector<int>{3})); /* not in the element: untouched */
  EXPECT_EQ(tag, std::vector<int>(5, 0));
}

TEST_F(StoreTest, RepairMovesTheFirstVariableEntryToTheEnd) {
  /* 2 is deferred with the variables [4, 3] and no element; element 1
   * lists it. */
  state = {SYMORD_VAR, SYMORD_ELEMENT, SYMORD_DEFER, SYMORD_VAR, SYMORD_VAR};
  int32_t *l2 = g->subi + g->ifir[2];
  l2[0] = 4;
  l2[1] = 3;
  g->iuse[2] = 2;
  g->nnoe[2] = 0;
  int32_t *l1 = g->subi + g->ifir[1];
  l1[0] = 2;
  g->iuse[1] = 1;
  std::vector<int> perm = {1}, temp(5), tag(5, 0);
  // The new element has to stand before the variables. Entry 4 therefore moves from the front to
  // the free place at the end and 1 takes its place, so [4, 3] becomes [1, 3, 4] without shifting
  // the rest. This needs one free entry: the slot holds 3 and 2 are used.
  symord_repair(g, state.data(), temp.data(), tag.data(), 0, 1, perm.data(), 1);
  EXPECT_EQ(list(g, 2), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(g->nnoe[2], 1);
}

void repairOverflow() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  symord *g = build(mm, path(4), 2, 1);
  /* 0's slot (2 entries) is full with an older element 2 and the variable
   * 3; element 1 of the round lists 0. */
  std::vector<int> state = {SYMORD_VAR, SYMORD_ELEMENT, SYMORD_ELEMENT, SYMORD_VAR};
  g->subi[g->ifir[0]] = 2;
  g->subi[g->ifir[0] + 1] = 3;
  g->iuse[0] = 2;
  g->nnoe[0] = 1;
  g->subi[g->ifir[1]] = 0;
  g->iuse[1] = 1;
  std::vector<int> perm = {1}, temp(4), tag(4, 0);
  symord_repair(g, state.data(), temp.data(), tag.data(), 0, 1, perm.data(), 0);
}

TEST(StoreDeath, RepairChecksTheRoomBeforeWriting) {
  // Both entries of the slot are taken, so adding element 1 would need a third. The report still
  // shows iuse 2 and the list 2 3, which proves that the check comes before the write.
  EXPECT_EXIT(repairOverflow(), ::testing::ExitedWithCode(1),
              "\ny=0  x=1  iuse\\[y\\]=2  isze\\[y\\]=2subi\\[y\\]: 2 3\n\nFatal error\n.*"
              "Mes\\. : iuse\\[y\\]>isze\\[y\\]$");
}

void overlappingSlots() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  symord *g = build(mm, path(3), 2, 1);
  std::vector<int> state(3, SYMORD_VAR);
  // Slot 0 now claims entries 0 to 2 while slot 1 starts at 2. Compaction relies on slots that do
  // not overlap, as it moves lists towards the front in chain order.
  g->isze[0] += 1; /* runs into node 1's slot */
  symord_garcol(g, state.data());
}

void storeTooSmall() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  symord *g = build(mm, path(3), 2, 1);
  std::vector<int> state(3, SYMORD_VAR);
  // The store of 3 + 4 = 7 entries is full. Even compacted, the lists take 1 + 2 + 1 = 4 and leave
  // 3, fewer than the 5 asked for, so no further step can help.
  symord_incrowsze(g, state.data(), 1, 5);
}

TEST(StoreDeath, InvariantReports) {
  EXPECT_EXIT(overlappingSlots(), ::testing::ExitedWithCode(1),
              "\nt=0  rnex\\[t\\]=1\nifir\\[t\\]=0  isze\\[t\\]=3\nifir\\[rnex\\[t\\]\\]=2\n"
              "mes=begin\nFatal error\n.*Proc\\.: symord_garcol\n.*Mes\\. : Data violation$");
  EXPECT_EXIT(storeTooSmall(), ::testing::ExitedWithCode(1),
              "Proc\\.: symord_incrowsze\n.*Mes\\. : Internal space$");
}

/* ---- the pivot step ---- */

/* Work arrays of an ordering over a graph, set up by symord_setup. */
class PivotTest : public SymordTest {
 protected:
  // Builds the graph and brings the arrays to the state a pivot step expects. isize[v] counts the
  // nodes merged into v besides v itself, and snex chains them with n as the end, so the start
  // values describe single nodes. temp is filled with -1 because no step may rely on its content,
  // while tag has to start at zero.
  void prepare(const Pattern &p, int score = 1) {
    g = build(mm, p, 4, score);
    ASSERT_NE(g, nullptr);
    const int n = p.n;
    isize.assign(n, 0);
    snex.assign(n, n);
    state.assign(n, 0);
    seen.assign(n, 0);
    heads.assign(n, 0);
    inq.assign(n, 0);
    pr.assign(n, 0);
    prev.assign(n, 0);
    next.assign(n, 0);
    tag.assign(2 * n, 0);
    temp.assign(6 * n, -1);
    perm.assign(n, -1);
    pqueue_init(nullptr, n, n, heads.data(), inq.data(), pr.data(), prev.data(), next.data(), &q);
    int ndense, thr;
    symord_setup(g, &q, state.data(), isize.data(), snex.data(), &pos, &ndense, &thr);
  }
  // Eliminates x and returns how many variables the new element holds, deferred ones included; 0
  // means that nothing is left of it. pos moves on by the number of nodes ordered.
  int pivot(int x, int ndefer = 0) {
    return symord_x1pivot(g, ndefer, &q, state.data(), seen.data(), isize.data(), snex.data(), x,
                          &pos, perm.data(), (int)temp.size(), temp.data(), (int)tag.size(),
                          tag.data());
  }
  void TearDown() override {
    // Also runs after a test that has freed g itself; symord_free leaves a null pointer and does
    // nothing on one.
    symord_free(&g);
    SymordTest::TearDown();
  }
  symord *g = nullptr;
  pqueue q;
  int pos = 0;
  std::vector<int> isize, snex, state, seen, heads, inq, pr, prev, next, tag, temp, perm;
};

TEST_F(PivotTest, IsolatedSupervariableIsOrderedAlone) {
  prepare(Pattern{3, {}});
  /* 0 represents 0, 1, 2 (1 and 2 merged into it). */
  isize[0] = 2;
  snex[0] = 1;
  snex[1] = 2;
  state[1] = state[2] = SYMORD_GONE;
  seen[1] = seen[2] = 1;
  EXPECT_EQ(pivot(0), 0);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(perm, (std::vector<int>{0, 1, 2}));
  // The three merged nodes form a dense block with columns of 2, 1 and 0 entries: 2 + 1 = 3 and 4
  // + 1 = 5.
  EXPECT_EQ(g->nzoff, 3);
  EXPECT_EQ(g->flopcnt, 5.0);
  EXPECT_EQ(state[0], SYMORD_GONE);
  EXPECT_EQ(pqueue_inqueue(&q, 0), 0);
  EXPECT_EQ(tag, std::vector<int>(6, 0));
}

TEST_F(PivotTest, VariablesLeftWithOnlyThePivotAreMassEliminated) {
  prepare(star(5, 0));
  // Once the hub is gone, no leaf has a neighbour outside the new element. Ordering them right
  // away adds no further fill, so a single step finishes the graph with columns of 4, 3, 2, 1 and
  // 0 entries.
  EXPECT_EQ(pivot(0), 0);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(perm, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(g->nzoff, 4 + 3 + 2 + 1 + 0);
  EXPECT_EQ(g->flopcnt, 16.0 + 9 + 4 + 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(state[i], SYMORD_GONE);
}

TEST_F(PivotTest, ElementWithOneVariableIsDroppedAfterScoring) {
  prepare(path(3));
  EXPECT_EQ(pivot(0), 1);
  EXPECT_EQ(perm[0], 0);
  EXPECT_EQ(g->nzoff, 1);
  EXPECT_EQ(state[0], SYMORD_GONE);
  /* 1 sees the element {1} and the variable 2: no fill, score 0. */
  int p;
  EXPECT_EQ(pqueue_getp(&q, 1, &p), 1);
  EXPECT_EQ(p, 0);
  // Node 1 still lists 0 as an element although 0 is gone by now; a later compaction drops such
  // entries.
  EXPECT_EQ(list(g, 1), (std::vector<int>{0, 2}));
  EXPECT_EQ(g->nnoe[1], 1);
  // Between steps, seen is 1 exactly for the gone nodes, and a step has to restore this.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[i], state[i] == SYMORD_GONE ? 1 : 0);
}

TEST_F(PivotTest, CoveredElementIsAbsorbed) {
  /* 0 - {1, 2}, 3 - {1, 2}, 1 - 4.  After 0 the element {1, 2}; after 3
   * an element {1, 2} covers it. */
  prepare(Pattern{5, {{0, 1}, {0, 2}, {3, 1}, {3, 2}, {1, 4}}});
  EXPECT_EQ(pivot(0), 2);
  EXPECT_EQ(state[0], SYMORD_ELEMENT);
  EXPECT_EQ(g->nnoe[0], 2);
  // The element of 3 contains all variables of element 0, so element 0 carries no information any
  // more and goes. Both pivots had 2 entries, which makes nzoff 4.
  EXPECT_EQ(pivot(3), 2);
  EXPECT_EQ(state[0], SYMORD_GONE);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(state[3], SYMORD_ELEMENT);
  EXPECT_EQ(g->nzoff, 4);
  /* 2's neighbours all lie in the new element: local fill 0.  1 also sees
   * 4 outside it: floor(sqrt(2*2 - 2)) = 1. */
  int p1, p2;
  EXPECT_EQ(pqueue_getp(&q, 2, &p2), 1);
  EXPECT_EQ(p2, 0);
  EXPECT_EQ(pqueue_getp(&q, 1, &p1), 1);
  // Eliminating 1 next would join 2 and 4, the only pair of its neighbours not yet connected.
  EXPECT_EQ(p1, 1);
  EXPECT_EQ(tag, std::vector<int>(10, 0));
}

TEST_F(PivotTest, DeferredVariablesAreLeftAlone) {
  prepare(path(3));
  state[1] = SYMORD_DEFER;
  const std::vector<int> before = list(g, 1);
  int p0;
  pqueue_getp(&q, 1, &p0);
  // The element still counts the deferred node 1, but its list, element count and queued score
  // stay as they were. Bringing the list up to date is the task of symord_repair.
  EXPECT_EQ(pivot(0, 1), 1);
  EXPECT_EQ(list(g, 1), before);
  EXPECT_EQ(g->nnoe[1], 0);
  int p1;
  EXPECT_EQ(pqueue_getp(&q, 1, &p1), 1);
  EXPECT_EQ(p1, p0);
  EXPECT_EQ(state[1], SYMORD_DEFER);
}

TEST_F(PivotTest, ScoreFromScratchByMode) {
  /* After pivot 0, variable 1 sees the element {1, 2} and the variables 3
   * and 4.  With weights 2 for 1 and 4 for 2: reach weight deg = 4 + 1 + 1
   * = 6, largest clique without 1 m = 4. */
  Pattern p{5, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {1, 4}}};
  // Mode 0 gives the degree 6. Mode 1 takes the pairs of the reach less those inside the clique,
  // (36 - 12 - 6) / 2 = 9. Mode 2 gives 30 / 4, cut to 7.
  const int want[] = {6, (36 - 4 * 3 - 6) / 2, (36 - 6) / 4};
  for (int mode = 0; mode <= 2; ++mode) {
    prepare(p, mode);
    pivot(0);
    ASSERT_EQ(state[0], SYMORD_ELEMENT);
    // The weights are set after the pivot, so the elimination itself still runs on single nodes. A
    // weight is isize + 1.
    isize[1] = 1;
    isize[2] = 3;
    int xdeg;
    int s = symord_score(g, state.data(), seen.data(), isize.data(), 1, &xdeg, temp.data());
    // The reach of 6 plus the one other node merged into 1, as the first column of the
    // supervariable has it.
    EXPECT_EQ(xdeg, 7) << mode;
    EXPECT_EQ(s, want[mode]) << mode;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(seen[i], state[i] == SYMORD_GONE ? 1 : 0);
    symord_free(&g);
  }
}

}  // namespace
