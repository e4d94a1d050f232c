/* Output capture for tests: what a call prints on standard output, and a
 * host stream function that records every line it receives. */
#ifndef KORVA_TESTS_CAPTURE_H
#define KORVA_TESTS_CAPTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "korva.h"

/* What f prints on standard output. */
inline std::string captured(const std::function<void()> &f) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct LineSink {
  std::vector<std::string> lines;
  std::string all() const {
    std::string s;
    for (const auto &l : lines) s += l;
    return s;
  }
  static int func(void *h, const char *line) {
    static_cast<LineSink *>(h)->lines.push_back(line);
    return 0;
  }
};

/* Records which stream delivered each line, in order. */
struct OrderSink {
  std::vector<std::pair<int, std::string>> *events;
  int stream;
  static int func(void *h, const char *line) {
    auto *s = static_cast<OrderSink *>(h);
    s->events->push_back({s->stream, line});
    return 0;
  }
};

#endif
