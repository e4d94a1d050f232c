/*
 * Drives a bucket priority queue against a plain model and against cases worked out by hand. The
 * first test applies each random operation to both and then compares the complete state, links and
 * cursor included, so a mistake shows at the step that makes it. The second fixes the order inside
 * a bucket and the cursor moves; the last two cover short buffers, failed allocations and fatal
 * reports. Elements run from 0 to maxe - 1 and priorities from 0 to maxp; the queue writes maxe
 * and maxp + 1 for nil.
 */
#include "misc/prque.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "support/memman_fixture.h"

namespace {

/* Reference: one deque per priority, the latest inserted at the front, and
 * a cursor that follows the rules of the queue. */
struct Model {
  int maxe, maxp;
  std::vector<std::deque<int>> bucket;
  std::vector<int> prio; /* -1: not queued */
  int cursor;            /* -1: nil */
  Model(int e, int p) : maxe(e), maxp(p), bucket(p + 1), prio(e, -1), cursor(-1) {}
  int count() const {
    int c = 0;
    for (auto &b : bucket) c += (int)b.size();
    return c;
  }
  int minimum() const {
    for (int p = 0; p <= maxp; ++p)
      if (!bucket[p].empty()) return p;
    return maxp + 1;
  }
  int after(int e, int last) const {
    // e must be queued, since a prio[e] of -1 would index before the first bucket. The search
    // takes the next element in e's own bucket, or else the front of the next filled bucket up to
    // last.
    auto &b = bucket[prio[e]];
    auto it = std::find(b.begin(), b.end(), e);
    if (it + 1 != b.end()) return *(it + 1);
    for (int p = prio[e] + 1; p <= last; ++p)
      if (!bucket[p].empty()) return bucket[p].front();
    return -1;
  }
  void remove(int e) {
    if (prio[e] < 0) return;
    // The successor has to be found while e still stands in its bucket, so this comes before the
    // erase. With 7, 5 in bucket 2, 1 in bucket 4 and the cursor on 5, removing 5 puts the cursor
    // on 1.
    if (cursor == e) cursor = count() == 1 ? -1 : after(e, maxp);
    auto &b = bucket[prio[e]];
    b.erase(std::find(b.begin(), b.end(), e));
    prio[e] = -1;
  }
  void put(int e, int p) {
    // Putting the cursor's own element, even at its old priority, therefore moves the cursor to
    // the successor first; the element then returns at the front of its bucket without the cursor.
    remove(e);
    bucket[p].push_front(e);
    prio[e] = p;
  }
};

class PrqueTest : public testalloc::MemmanFixture {};

/* The queue's full state agrees with the model, walked with the cursor
 * (which is left where the model says it is). */
void expectSame(prque *q, const Model &m) {
  ASSERT_EQ(q->count, m.count());
  ASSERT_EQ(q->minimum, m.minimum());
  for (int e = 0; e < m.maxe; ++e) ASSERT_EQ(q->priority[e], m.prio[e] < 0 ? m.maxp + 1 : m.prio[e]);
  for (int p = 0; p <= m.maxp; ++p) {
    std::vector<int> got;
    for (int e = q->heads[p]; e != m.maxe; e = q->next[e]) got.push_back(e);
    ASSERT_EQ(got, std::vector<int>(m.bucket[p].begin(), m.bucket[p].end())) << "bucket " << p;
    for (size_t t = 0; t < got.size(); ++t) /* back links too */
      ASSERT_EQ(q->prev[got[t]], t == 0 ? m.maxe : got[t - 1]);
  }
  ASSERT_EQ(q->cursor, m.cursor < 0 ? m.maxe : m.cursor);
}

TEST_F(PrqueTest, RandomOperationsAgreeWithAModel) {
  std::mt19937 rng(42);
  for (int trial = 0; trial < 40; ++trial) {
    const int maxe = 1 + (int)(rng() % 30), maxp = (int)(rng() % 12);
    // Room for maxp + 1 heads and three arrays of maxe entries, plus 0 to 2 spare places to show
    // that a longer buffer is accepted too.
    std::vector<int32_t> buf(maxp + 3 * maxe + 1 + (trial % 3));
    prque *q;
    // Odd trials let the queue allocate its arrays; even ones lay them out in buf, which has to
    // live until pq_free at the end of the trial.
    if (trial % 2) {
      q = pq_make(mm, nullptr, maxe, maxp);
    } else {
      q = pq_makebare(mm, nullptr);
      ASSERT_EQ(pq_setup(q, maxe, maxp, (int)buf.size(), buf.data()), 1);
    }
    ASSERT_NE(q, nullptr);
    Model m(maxe, maxp);
    for (int step = 0; step < 400; ++step) {
      int e = (int)(rng() % maxe), p = (int)(rng() % (maxp + 1));
      switch (rng() % 9) {
        case 0:
        case 1:
        case 2:
          pq_putp(q, e, p);
          m.put(e, p);
          break;
        case 3:
          pq_remove(q, e);
          m.remove(e);
          break;
        case 4:
          if (m.prio[e] >= 0) {
            // d goes up to the current priority, so the result stays at 0 or above. A d of 0
            // matters as well: it still moves e to the front of its bucket.
            int d = (int)(rng() % (m.prio[e] + 1));
            pq_decp(q, e, d);
            m.put(e, m.prio[e] - d);
          }
          break;
        case 5:
          if (m.prio[e] >= 0) {
            int d = (int)(rng() % (maxp - m.prio[e] + 1));
            pq_incp(q, e, d);
            m.put(e, m.prio[e] + d);
          }
          break;
        case 6: {
          int r = pq_tomin(q);
          m.cursor = m.count() ? m.bucket[m.minimum()].front() : -1;
          EXPECT_EQ(r, m.cursor >= 0);
          break;
        }
        case 7: {
          int ge = -1, gp = -1;
          int r = pq_get(q, &ge, &gp);
          ASSERT_EQ(r, m.cursor >= 0);
          if (r) {
            EXPECT_EQ(ge, m.cursor);
            EXPECT_EQ(gp, m.prio[m.cursor]);
          }
          // pq_next reports whether there was an element to leave, not whether one follows: from
          // the last element it answers 1 and the cursor becomes nil.
          EXPECT_EQ(pq_next(q), r);
          if (r) m.cursor = m.after(m.cursor, maxp);
          break;
        }
        case 8: {
          int r = pq_toe(q, e);
          EXPECT_EQ(r, m.prio[e] >= 0);
          if (r) m.cursor = e;
          break;
        }
      }
      expectSame(q, m);
      // A failed ASSERT inside expectSame returns from that helper alone, so the test has to stop
      // itself here.
      if (HasFatalFailure()) return;
    }
    /* a full walk from the minimum visits every element by rising priority */
    std::vector<int> walk, want;
    for (int p = 0; p <= maxp; ++p) want.insert(want.end(), m.bucket[p].begin(), m.bucket[p].end());
    int ge, gp;
    if (pq_tomin(q))
      while (pq_getnext(q, maxp, &ge, &gp)) walk.push_back(ge);
    EXPECT_EQ(walk, want);
    EXPECT_EQ(pq_next(q), 0);
    pq_free(&q);
    EXPECT_EQ(q, nullptr);
  }
}

TEST_F(PrqueTest, BucketOrderAndCursorWalks) {
  prque *q = pq_make(mm, nullptr, 10, 6);
  ASSERT_NE(q, nullptr);
  int e = -1, p = -1;
  EXPECT_EQ(pq_tomin(q), 0);
  EXPECT_EQ(pq_get(q, &e, &p), 0);
  EXPECT_EQ(q->cursor, 10);
  EXPECT_EQ(q->minimum, 7);
  pq_putp(q, 3, 2);
  pq_putp(q, 5, 2);
  pq_putp(q, 7, 2);
  // Each put goes to the front, so bucket 2 reads 7, 5, 3.
  ASSERT_EQ(pq_tomin(q), 1);
  ASSERT_EQ(pq_get(q, &e, &p), 1);
  EXPECT_EQ(e, 7);
  EXPECT_EQ(p, 2);
  ASSERT_EQ(pq_nextsame(q, &e), 1);
  EXPECT_EQ(e, 5);
  ASSERT_EQ(pq_nextsame(q, &e), 1);
  EXPECT_EQ(e, 3);
  EXPECT_EQ(pq_nextsame(q, &e), 0);
  EXPECT_EQ(q->cursor, 3);
  /* the same priority again moves the element to the front; the count stays */
  pq_putp(q, 3, 2);
  EXPECT_EQ(q->count, 3);
  EXPECT_EQ(q->heads[2], 3);
  /* getsame runs down one bucket and stops at its end */
  pq_putp(q, 1, 4);
  ASSERT_EQ(pq_top(q, 2), 1);
  std::vector<int> same;
  while (pq_getsame(q, &e, 2)) same.push_back(e);
  // Element 3 was put again last, so it now leads. The cursor ends as nil although 1 waits in
  // bucket 4, since pq_getsame does not cross into another bucket.
  EXPECT_EQ(same, (std::vector<int>{3, 7, 5}));
  EXPECT_EQ(q->cursor, 10);
  EXPECT_EQ(pq_getsame(q, &e, 2), 0);
  /* getnext with a limit does not look past it */
  ASSERT_EQ(pq_top(q, 2), 1);
  pq_toe(q, 5);
  ASSERT_EQ(pq_getnext(q, 3, &e, &p), 1);
  EXPECT_EQ(e, 5);
  EXPECT_EQ(q->cursor, 10); /* bucket 4 lies beyond the limit */
  pq_toe(q, 5);
  ASSERT_EQ(pq_getnext(q, 100, &e, &p), 1); /* limit above maxp is cut to maxp */
  EXPECT_EQ(q->cursor, 1);
  /* top of an empty bucket leaves the cursor */
  EXPECT_EQ(pq_top(q, 6), 0);
  EXPECT_EQ(q->cursor, 1);
  EXPECT_EQ(pq_toe(q, 0), 0);
  EXPECT_EQ(q->cursor, 1);
  /* removing the cursor element: successor, next bucket, nil */
  pq_toe(q, 7);
  pq_remove(q, 7);
  // Bucket 2 held 3, 7, 5: the cursor goes from 7 to 5, then to 1 in bucket 4, then to nil.
  // Element 3 stays queued but lies before the cursor.
  EXPECT_EQ(q->cursor, 5);
  pq_remove(q, 5);
  EXPECT_EQ(q->cursor, 1);
  pq_remove(q, 1);
  EXPECT_EQ(q->cursor, 10);
  /* removing the only element of the minimum bucket */
  EXPECT_EQ(q->minimum, 2);
  pq_putp(q, 0, 5);
  pq_remove(q, 3);
  EXPECT_EQ(q->minimum, 5);
  pq_remove(q, 3); /* not queued: nothing */
  EXPECT_EQ(q->count, 1);
  pq_remove(q, 0);
  EXPECT_EQ(q->minimum, 7);
  EXPECT_EQ(q->count, 0);
  pq_free(&q);
}

TEST_F(PrqueTest, SetupAndMakeFailures) {
  prque *q = pq_makebare(mm, nullptr);
  ASSERT_NE(q, nullptr);
  const int maxe = 4, maxp = 3, need = maxp + 3 * maxe + 1;
  // need is 3 + 12 + 1 = 16; the seventeenth entry keeps its -5 unless setup writes beyond the
  // length it asked for.
  std::vector<int32_t> buf(need + 1, -5);
  EXPECT_EQ(pq_setup(q, maxe, maxp, need - 1, buf.data()), 0);
  EXPECT_EQ(q->heads, nullptr);
  EXPECT_EQ(pq_setup(q, maxe, maxp, need, buf.data()), 1);
  EXPECT_EQ(q->owned, 0);
  EXPECT_EQ(buf[need], -5); /* nothing past the layout */
  EXPECT_EQ(buf[0], maxe);
  EXPECT_EQ(buf[maxp + 1], maxp + 1); /* priorities follow the heads */
  pq_putp(q, 2, 1);
  EXPECT_EQ(buf[maxp + 1 + 2], 1);
  pq_free(&q);
  EXPECT_EQ(buf[0], maxe); /* the caller's buffer is not released */

  const long base = testalloc::live();
  // Each round moves the failing allocation one further, until pq_make gets through. A failed make
  // must give back what it had already taken, so the live count returns to base.
  for (long k = 1;; ++k) {
    testalloc::fail_at() = testalloc::calls() + k;
    prque *r = pq_make(mm, nullptr, 6, 3);
    testalloc::fail_at() = 0;
    EXPECT_EQ(testalloc::live(), base + (r ? 5 : 0)); /* the record and its four arrays */
    if (r) {
      pq_free(&r);
      break;
    }
    ASSERT_LT(k, 8);
  }
  /* setup over owned arrays releases them */
  prque *r = pq_make(mm, nullptr, 6, 3);
  EXPECT_EQ(pq_setup(r, maxe, maxp, need, buf.data()), 1);
  pq_free(&r);
}

TEST_F(PrqueTest, FatalReports) {
  prque *q = pq_make(mm, nullptr, 4, 3);
  struct Case {
    void (*f)(prque *);
    const char *msg;
  } cases[] = {
      {[](prque *q) { pq_putp(q, 1, 4); }, "Proc.: pq_putp\n.*Mes. : 0 <= e=1 <= maxe=4  && 0 <= p=4 <= maxp=3\n$"},
      {[](prque *q) { pq_putp(q, 4, 0); }, "Mes. : 0 <= e=4 <= maxe=4  && 0 <= p=0 <= maxp=3"},
      {[](prque *q) { pq_putp(q, -1, 0); }, "Mes. : 0 <= e=-1 <= maxe=4"},
      {[](prque *q) { pq_putp(q, 0, -1); }, "p=-1 <= maxp=3"},
      {[](prque *q) { pq_putp(q, 1, 0); q->count = 0; pq_remove(q, 1); }, "Modul: prque\nProc.: pq_remove\n.*Mes. : Neg. ele"},
      {[](prque *q) { pq_putp(q, 1, 0); q->count = 0; pq_putp(q, 1, 2); }, "Proc.: pq_remove\n.*Mes. : Neg. ele"},
      {[](prque *q) { q->count = 1; pq_tomin(q); }, "Proc.: pq_tomin\nLine : [0-9]+\nMes. : $"},
      {[](prque *q) { pq_putp(q, 1, 0); q->count = 0; pq_tomin(q); }, "Proc.: pq_tomin\n"},
      {[](prque *q) { pq_top(q, 4); }, "Proc.: pq_top\n"},
      {[](prque *q) { pq_top(q, -1); }, "Proc.: pq_top\n"},
      {[](prque *q) { pq_toe(q, 4); }, "Proc.: pq_toe\n"},
      {[](prque *q) { int e, p; q->cursor = 5; pq_get(q, &e, &p); }, "Proc.: pq_get\n"},
      {[](prque *q) { pq_putp(q, 1, 0); pq_incp(q, 1, 4); }, "Proc.: pq_putp\n.*p=4 <= maxp=3"},
      {[](prque *q) { pq_decp(q, 1, 0); }, "p=4 <= maxp=3"}, /* not queued: the nil priority */
      {[](prque *q) { pq_decp(q, 4, 1); }, "Proc.: pq_decp\n.*e=4 <= maxe=4"},
  };
  // Each case runs in a child process, so a count or cursor spoiled there does not reach the next
  // case or the pq_free below. Stdout is joined to stderr because the death test matches its
  // pattern against stderr.
  for (const Case &c : cases)
    EXPECT_EXIT(
        {
          dup2(2, 1);
          c.f(q);
        },
        ::testing::ExitedWithCode(1), c.msg);
  int32_t one = 0;
  prque *b = pq_makebare(mm, nullptr);
  // Length 100 is above the 16 needed, so the null buffer is what sets off the report.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pq_setup(b, 4, 3, 100, nullptr);
      },
      ::testing::ExitedWithCode(1), "Proc.: pq_setup\n.*Mes. : ibuf==NULL");
  EXPECT_EQ(pq_setup(b, 4, 3, 1, &one), 0); /* too short: not a failure */
  pq_free(&b);
  pq_free(&q);
}

}  // namespace
