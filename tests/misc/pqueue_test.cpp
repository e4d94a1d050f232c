/*
 * Checks a priority queue over elements 0 to n-1. Priorities below nb have a list each, larger
 * ones share an overflow list, and an inserted element goes to the front of its list. One random
 * test repeats each operation on a simple model and compares the two after every step; another
 * runs a plain and a graded queue side by side and expects the same selections. The rest walk
 * through overflow and the stored minimum by hand and check the fatal reports. The queue works in
 * arrays owned by the test, which must outlive it.
 */
#include "misc/pqueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace {

/* Reference: each list (buckets and overflow) as a deque, latest first. */
struct Model {
  int n, nb;
  std::vector<std::deque<int>> bucket;
  std::deque<int> overflow;
  std::vector<int> prio; /* -1: not queued */
  Model(int n_, int nb_) : n(n_), nb(nb_), bucket(nb_), prio(n_, -1) {}
  std::deque<int> &list(int p) { return p < nb ? bucket[p] : overflow; }
  // Needs e to be queued, since a priority of -1 would pick a bucket before the first.
  void remove(int e) {
    auto &l = list(prio[e]);
    l.erase(std::find(l.begin(), l.end(), e));
    prio[e] = -1;
  }
  // A queued element is taken out first, so it moves to the front even if its priority stays the
  // same. The random test mirrors decreases and increases with this call too, and so expects the
  // same of a change by 0.
  void ins(int e, int p) {
    if (prio[e] >= 0) remove(e);
    list(p).push_front(e);
    prio[e] = p;
  }
  /* lowest priority; among equals the one nearest the head of its list */
  bool min(int *e, int *p) const {
    // A bucket's number is its priority, so the first bucket in use decides. The overflow list
    // mixes priorities and is searched whole; the strict comparison keeps the earlier of two
    // equals, so 11 11 12 gives the first 11.
    for (int b = 0; b < nb; ++b)
      if (!bucket[b].empty()) {
        *e = bucket[b].front();
        *p = b;
        return true;
      }
    if (overflow.empty()) return false;
    *e = overflow.front();
    for (int x : overflow)
      if (prio[x] < prio[*e]) *e = x;
    *p = prio[*e];
    return true;
  }
};

// The fill of 77 in heads shows whether pqueue_init sets them to nil; the other arrays go in
// zeroed.
struct Arrays {
  std::vector<int32_t> heads, inq, p, prev, next;
  Arrays(int n, int nb) : heads(nb, 77), inq(n, 0), p(n, 0), prev(n, 0), next(n, 0) {}
};

// Compares all lists from head to tail, then the priority and membership of each element. A failed
// ASSERT leaves just this function, so the caller has to ask HasFatalFailure.
void expectSame(const pqueue &q, const Model &m) {
  auto walk = [&](int head) {
    std::vector<int> got;
    for (int e = head; e != q.nil; e = q.next[e]) {
      if (!got.empty()) {
        EXPECT_EQ(q.prev[e], got.back());
      }
      got.push_back(e);
    }
    return got;
  };
  for (int b = 0; b < m.nb; ++b) {
    int h;
    int r = pqueue_bucket(&q, b, &h);
    ASSERT_EQ(r, !m.bucket[b].empty());
    ASSERT_EQ(walk(q.heads[b]), std::vector<int>(m.bucket[b].begin(), m.bucket[b].end())) << b;
    if (r) {
      // The walk checks back links from the second element on, so the head's own is checked here.
      EXPECT_EQ(q.prev[h], q.nil);
    }
  }
  ASSERT_EQ(walk(q.overflow), std::vector<int>(m.overflow.begin(), m.overflow.end()));
  int lowest = 1 << 30;
  for (int e = 0; e < m.n; ++e) {
    int p;
    ASSERT_EQ(pqueue_getp(&q, e, &p), m.prio[e] >= 0 ? 1 : 0);
    ASSERT_EQ(pqueue_inqueue(&q, e), m.prio[e] >= 0 ? 1 : 0);
    if (m.prio[e] >= 0) {
      ASSERT_EQ(p, m.prio[e]);
      lowest = std::min(lowest, p);
    }
  }
  // The minimum may be too low after a removal, but it must not pass the lowest queued priority;
  // FatalReports shows pqueue_tomin giving up when it does.
  ASSERT_LE(q.minimum, lowest); /* a lower bound */
}

TEST(Pqueue, RandomOperationsAgreeWithAModel) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 1 + (int)(rng() % 25), nb = 1 + (int)(rng() % 10);
    Arrays a(n, nb);
    pqueue q;
    pqueue_init(nullptr, n, nb, a.heads.data(), a.inq.data(), a.p.data(), a.prev.data(), a.next.data(), &q);
    Model m(n, nb);
    for (int step = 0; step < 400; ++step) {
      int e = (int)(rng() % n);
      int p = (int)(rng() % (nb + 6)); /* a few beyond the buckets */
      switch (rng() % 7) {
        case 0:
        case 1:
        case 2:
          pqueue_ins(&q, e, p);
          m.ins(e, p);
          break;
        case 3:
          if (m.prio[e] >= 0) {
            pqueue_remove(&q, e);
            m.remove(e);
            EXPECT_EQ(q.p[e] + q.next[e] + q.prev[e], 0);
          }
          break;
        case 4:
          if (m.prio[e] >= 0) {
            // Draws 0 up to the current priority, so the result can reach 0 but not fall below it,
            // which pqueue_decp treats as fatal.
            int d = (int)(rng() % (m.prio[e] + 1));
            pqueue_decp(&q, e, d);
            m.ins(e, m.prio[e] - d);
          }
          break;
        case 5:
          if (m.prio[e] >= 0) {
            int d = (int)(rng() % 4);
            pqueue_incp(&q, e, d);
            m.ins(e, m.prio[e] + d);
          }
          break;
        case 6: {
          int ge = -1, gp = -1, we, wp;
          bool want = m.min(&we, &wp);
          ASSERT_EQ(pqueue_tomin(&q, &ge, &gp), want ? 1 : 0);
          if (want) {
            EXPECT_EQ(ge, we);
            EXPECT_EQ(gp, wp);
            // A successful pqueue_tomin also turns the stored lower bound into the exact minimum.
            EXPECT_EQ(q.minimum, wp);
          }
          break;
        }
      }
      expectSame(q, m);
      if (HasFatalFailure()) return;
    }
    /* extract everything in order of priority */
    int ge, gp, we, wp, last = -1;
    while (m.min(&we, &wp)) {
      ASSERT_EQ(pqueue_tomin(&q, &ge, &gp), 1);
      EXPECT_EQ(ge, we);
      EXPECT_EQ(gp, wp);
      EXPECT_GE(gp, last);
      last = gp;
      pqueue_remove(&q, ge);
      m.remove(ge);
    }
    EXPECT_EQ(pqueue_tomin(&q, &ge, &gp), 0);
  }
}

/* A queue that turns graded selects exactly what the single overflow list
 * does: the two run the same operations side by side over priorities of
 * all sizes, before and after the grades begin. */
TEST(Pqueue, GradedQueueSelectsAsTheSingleList) {
  std::mt19937 rng(7);
  /* priority ranges: within the first grades, across many, near the cap */
  const int ranges[] = {100, 5000, 1 << 20, 2147483645};
  int graded = 0; /* trials whose queue turned graded, part way */
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + (int)(rng() % 60), nb = 1 + (int)(rng() % 20);
    const int range = ranges[trial % 4];
    Arrays a(n, nb), b(n, nb);
    // The entry after the last grade keeps its 77 unless something writes beyond the array; it is
    // checked at the end of the trial.
    std::vector<int32_t> grades(PQUEUE_NGRADES + 1, 77);
    pqueue q, r;
    pqueue_init(nullptr, n, nb, a.heads.data(), a.inq.data(), a.p.data(), a.prev.data(),
                a.next.data(), &q);
    pqueue_init(nullptr, n, nb, b.heads.data(), b.inq.data(), b.p.data(), b.prev.data(),
                b.next.data(), &r);
    // Handing over the array does not by itself begin the grades: r.grades tells after the steps
    // whether they are in use.
    pqueue_grade(&r, grades.data());
    auto prio = [&]() {
      /* clusters of equal and nearby priorities, so that ties and shared
       * grades are common */
      const int base = (int)(rng() % (uint32_t)range);
      // One draw in three gives 0 to nb + 2, in or just past the buckets. The others are rounded
      // down to a multiple of 7, so that 98 to 104 all give 98 and ties are frequent.
      return rng() % 3 == 0 ? (int)(rng() % (uint32_t)(nb + 3)) : base - base % 7;
    };
    for (int step = 0; step < 600; ++step) {
      const int e = (int)(rng() % n);
      switch (rng() % 6) {
        case 0:
        case 1:
        case 2: {
          const int p = prio();
          pqueue_ins(&q, e, p);
          pqueue_ins(&r, e, p);
          break;
        }
        case 3:
          if (q.inq[e]) {
            pqueue_remove(&q, e);
            pqueue_remove(&r, e);
          }
          break;
        case 4:
        case 5: {
          int qe = -1, qp = -1, re = -1, rp = -1;
          const int got = pqueue_tomin(&q, &qe, &qp);
          ASSERT_EQ(pqueue_tomin(&r, &re, &rp), got) << trial << " " << step;
          if (!got) break;
          ASSERT_EQ(re, qe) << trial << " " << step;
          ASSERT_EQ(rp, qp);
          // About half the time the selected element stays queued, so later calls also meet a
          // queue that has already been searched.
          if (rng() % 2) {
            pqueue_remove(&q, qe);
            pqueue_remove(&r, re);
          }
          break;
        }
      }
      for (int x = 0; x < n; ++x) {
        int pq = 0, pr = 0;
        ASSERT_EQ(pqueue_getp(&r, x, &pr), pqueue_getp(&q, x, &pq));
        ASSERT_EQ(pr, pq);
      }
    }
    graded += r.grades != nullptr;
    int qe, qp, re, rp, last = -1;
    // Emptying both queues compares the whole remaining order; the check after the loop then needs
    // r to run out together with q.
    while (pqueue_tomin(&q, &qe, &qp)) {
      ASSERT_EQ(pqueue_tomin(&r, &re, &rp), 1);
      ASSERT_EQ(re, qe);
      EXPECT_GE(rp, last);
      last = rp;
      pqueue_remove(&q, qe);
      pqueue_remove(&r, re);
    }
    EXPECT_EQ(pqueue_tomin(&r, &re, &rp), 0);
    EXPECT_EQ(grades[PQUEUE_NGRADES], 77) << "wrote past the grades";
  }
  // At least 40 of the 60 trials must have turned graded, or the test would too often compare the
  // single list with itself.
  EXPECT_GE(graded, 40);
  /* grades grow with the priority and stay inside the array */
  int last = 0;
  // The step is 1 below 50 and later about a fiftieth of p, which spans the int range in about a
  // thousand calls. The 64-bit p can step past 2147483647 without overflow, and so the loop ends.
  for (int64_t p = 0; p <= 2147483647; p += 1 + p / 50) {
    const int c = pqueue_gradeof((int)p);
    ASSERT_GE(c, last) << p;
    ASSERT_LT(c, PQUEUE_NGRADES) << p;
    last = c;
  }
  EXPECT_EQ(pqueue_gradeof(2147483647), PQUEUE_NGRADES - 1);
}

TEST(Pqueue, OverflowAndStoredMinimum) {
  const int n = 6, nb = 10;
  Arrays a(n, nb);
  pqueue q;
  pqueue_init(nullptr, n, nb, a.heads.data(), a.inq.data(), a.p.data(), a.prev.data(), a.next.data(), &q);
  EXPECT_EQ(a.heads, std::vector<int32_t>(nb, n));
  EXPECT_EQ(q.minimum, 0);
  int e, p;
  EXPECT_EQ(pqueue_tomin(&q, &e, &p), 0);
  EXPECT_EQ(pqueue_overflow(&q, &e), 0);
  // The last bucket is 9, so all three go to the overflow list, which then reads 2 1 0 with
  // priorities 11 11 12.
  pqueue_ins(&q, 0, 12);
  pqueue_ins(&q, 1, 11);
  pqueue_ins(&q, 2, 11);
  ASSERT_EQ(pqueue_tomin(&q, &e, &p), 1);
  EXPECT_EQ(e, 2); /* of equal priorities the latest inserted */
  EXPECT_EQ(p, 11);
  EXPECT_EQ(q.minimum, 11);
  /* a bucket priority lowers the minimum again */
  pqueue_ins(&q, 3, 7);
  ASSERT_EQ(pqueue_tomin(&q, &e, &p), 1);
  EXPECT_EQ(e, 3);
  EXPECT_EQ(q.minimum, 7);
  // An insert below the stored minimum lowers it at once, here from 7 to 3, without waiting for
  // the next pqueue_tomin.
  pqueue_ins(&q, 4, 3);
  EXPECT_EQ(q.minimum, 3);
  ASSERT_EQ(pqueue_tomin(&q, &e, &p), 1);
  EXPECT_EQ(e, 4);
  /* removing the last of the minimum bucket leaves the bound */
  pqueue_remove(&q, 4);
  EXPECT_EQ(q.minimum, 3);
  ASSERT_EQ(pqueue_tomin(&q, &e, &p), 1);
  EXPECT_EQ(e, 3);
  EXPECT_EQ(q.minimum, 7);
  /* moving the overflow head into a bucket moves the head on */
  ASSERT_EQ(pqueue_overflow(&q, &e), 1);
  EXPECT_EQ(e, 2);
  pqueue_ins(&q, 2, 1);
  ASSERT_EQ(pqueue_overflow(&q, &e), 1);
  EXPECT_EQ(e, 1);
  int nx;
  ASSERT_EQ(pqueue_next(&q, 1, &nx), 1);
  EXPECT_EQ(nx, 0);
  EXPECT_EQ(pqueue_next(&q, 0, &nx), 0);
  ASSERT_EQ(pqueue_prev(&q, 0, &nx), 1);
  EXPECT_EQ(nx, 1);
  EXPECT_EQ(pqueue_prev(&q, 1, &nx), 0);
  /* a middle element of the overflow list */
  pqueue_ins(&q, 5, 20);
  // The list 5 1 0 loses its middle element to bucket 4, so 5 must now link straight to 0.
  pqueue_ins(&q, 1, 4);
  ASSERT_EQ(pqueue_overflow(&q, &e), 1);
  EXPECT_EQ(e, 5);
  ASSERT_EQ(pqueue_next(&q, 5, &nx), 1);
  EXPECT_EQ(nx, 0);
  // Bucket numbers end at nb - 1, so nb itself is answered with 0.
  EXPECT_EQ(pqueue_bucket(&q, nb, &e), 0);
  ASSERT_EQ(pqueue_bucket(&q, 1, &e), 1);
  EXPECT_EQ(e, 2);
  /* a decrease to exactly 0 */
  pqueue_decp(&q, 1, 4);
  // Element 1 had priority 4 and now heads bucket 0, which also brings the stored minimum down
  // from 1 to 0.
  ASSERT_EQ(pqueue_bucket(&q, 0, &e), 1);
  EXPECT_EQ(e, 1);
  EXPECT_EQ(q.minimum, 0);
}

TEST(Pqueue, FatalReports) {
  const int n = 3, nb = 2;
  Arrays a(n, nb);
  pqueue q;
  pqueue_init(nullptr, n, nb, a.heads.data(), a.inq.data(), a.p.data(), a.prev.data(), a.next.data(), &q);
  pqueue_ins(&q, 0, 1);
  // Each case runs in a child process, so all of them start from element 0 queued at priority 1.
  // The last one sets the minimum to 6 by hand, above the only priority 5, to break the lower
  // bound that pqueue_tomin relies on.
  struct Case {
    void (*f)(pqueue *);
    const char *msg;
  } cases[] = {
      {[](pqueue *q) { pqueue_ins(q, 2, -1); }, "Modul: pqueue\nProc.: pqueue_ins\n.*Mes. : e=2 p=-1<0$"},
      {[](pqueue *q) { pqueue_decp(q, 1, 0); }, "Proc.: pqueue_decp\n.*Mes. : !pque->inq\\[e\\]$"},
      {[](pqueue *q) { pqueue_decp(q, 0, 2); }, "Proc.: pqueue_decp\n.*Mes. : dec>pque->p\\[e\\]$"},
      {[](pqueue *q) { pqueue_incp(q, 1, 1); }, "Proc.: pqueue_incp\nLine : [0-9]+\nMes. : $"},
      {[](pqueue *q) { int e, p; pqueue_remove(q, 0); pqueue_ins(q, 0, 5); q->minimum = 6; pqueue_tomin(q, &e, &p); },
       "Proc.: pqueue_tomin\n.*Mes. : p error$"},
  };
  for (const Case &c : cases)
    EXPECT_EXIT(
        {
          dup2(2, 1);
          c.f(&q);
        },
        ::testing::ExitedWithCode(1), c.msg);
}

}  // namespace
