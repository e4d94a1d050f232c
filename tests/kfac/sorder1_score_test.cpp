/* Fill scores of a variable whose neighbours weigh so much that the pair
 * counts pass 2^53: the sums are those of doubles added in list order. */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kfac/sorder1.h"

namespace {

/* Node 0 (weight 1) lists the variables 1..3 of weights t[] and the
 * element 4 of size f, untouched (w[4] = 1: no members in later stages). */
struct Star {
  std::vector<int32_t> adj, len, start, nv, size, next, last, elen, stage, w;
  sordgraph g{};
  Star(const int64_t t[3], int32_t f) {
    adj = {~0, 1, 2, 3, 4, ~1, ~2, ~3, ~4, 0};
    len = {5, 1, 1, 1, 2};
    start = {0, 5, 6, 7, 8};
    nv = {0, (int32_t)t[0] - 1, (int32_t)t[1] - 1, (int32_t)t[2] - 1, -2};
    size = {0, 0, 0, 0, f};
    next = {0, 1, 2, 3, 4};
    last = {0, 1, 2, 3, 4};
    elen = {1, 0, 0, 0, 0};
    stage = {0, 0, 0, 0, 0};
    w = {0, 0, 0, 0, 1};
    g.adj = adj.data();
    g.adjcap = (int32_t)adj.size();
    g.len = len.data();
    g.start = start.data();
    g.nv = nv.data();
    g.size = size.data();
    g.next = next.data();
    g.last = last.data();
    g.elen = elen.data();
    g.stage = stage.data();
    g.n = 5;
  }
};

}  // namespace

TEST(SordScore, PairSumsAreThoseOfDoublesInListOrder) {
  struct Case {
    int64_t t[3];
    int32_t f;
  };
  /* The large weights give a double sum 8 below the exact one; the next
   * two lie on either side of the weight up to which the pairs are summed
   * in an integer. */
  const Case cases[] = {{{2, 3, 4}, 6},
                        {{82935644, 133605035, 127438533}, 1},
                        {{1 << 25, (1 << 25) - 2, 1}, 3},
                        {{1 << 25, (1 << 25) - 1, 1}, 3}};
  for (const Case &c : cases) {
    Star s(c.t, c.f);
    double acc = 0.0;
    int64_t deg = 1;
    for (int64_t t : c.t) {
      acc += (double)t * (double)(t - 1);
      deg += t;
    }
    const int64_t x = c.f - 1;
    acc += (double)x * (double)(x - 1);
    deg += x;
    const double d = (double)(deg - 1);
    int prio = -1;
    double score = -1.0;
    EXPECT_EQ(sord_plainscore(0, &s.g, &prio, &score, s.w.data()), deg);
    EXPECT_EQ(score, (d * (d - 1.0) - acc) / 2.0) << c.t[0];
    EXPECT_EQ(sord_stagedscore(0, &s.g, &prio, &score, s.w.data()), deg);
    EXPECT_EQ(score, d * (d - 1.0) - acc) << c.t[0];
  }
}
