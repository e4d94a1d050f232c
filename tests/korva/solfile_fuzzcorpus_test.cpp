/* The solution reader's fuzz property over its seeds and a fixed set of
 * mutations of them, in every build. */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz/solution_target.h"

namespace {

/* Every selector: three solutions, token or width names, the solution
 * read into defined beforehand or not. */
std::vector<std::string> seeds() {
  std::vector<std::string> out;
  // Of the 32 values, those that leave 0, 1 or 2 modulo 8 are used, as there are three solutions
  // to choose from; that gives 12 seeds: 0-2, 8-10, 16-18 and 24-26.
  for (int sel = 0; sel < 32; ++sel)
    if (sel % 8 < 3) out.push_back(solfuzz::seed((uint8_t)sel));
  return out;
}

// Gives the target's report on one input: an empty text means that the property held, any other
// text describes the fault.
std::string run(const std::string &input) {
  return solfuzz::solution_one_input(reinterpret_cast<const uint8_t *>(input.data()),
                                     input.size());
}

TEST(SolutionFuzzTarget, Seeds) {
  for (const std::string &s : seeds()) {
    ASSERT_GT(s.size(), 200u) << (int)s[0];
    EXPECT_EQ(run(s), "") << "selector " << (int)s[0];
  }
}

/* Mutations that reach the reader's paths: bytes changed, inserted and
 * removed, lines dropped, repeated and cut, fields replaced by tokens of
 * every kind, line ends made CRLF. */
TEST(SolutionFuzzTarget, Mutations) {
  // The seed is fixed and the draws use gen() directly, whose sequence the C++ standard
  // prescribes, so a failing round comes back on the next run.
  std::mt19937 gen(20260101u);
  const std::vector<std::string> base = seeds();
  const char *tokens[] = {"UN", "**", "XY", "BS", "1.2.3", ".", "-0", "nan", "inf", "1e999",
                          "0x1p3", "", " ", "*", "\t", "CONSTRAINTS", "VARIABLES", "obj", "c3",
                          "x9", "99999999999", "-1", "a constraint"};
  const int ntok = (int)(sizeof tokens / sizeof *tokens);
  int fails = 0;
  for (int round = 0; round < 1500 && fails < 5; ++round) {
    std::string s = base[gen() % base.size()];
    const int edits = 1 + (int)(gen() % 4);
    for (int e = 0; e < edits && s.size() > 1; ++e) {
      // The position starts at 1, which spares the selector byte; the size test in the loop head
      // keeps the modulus from being 0.
      const size_t at = 1 + gen() % (s.size() - 1);
      switch (gen() % 7) {
        case 0: s[at] = (char)(gen() % 256); break;
        case 1: s.insert(at, 1, (char)(gen() % 256)); break;
        case 2: s.erase(at, 1 + gen() % 8); break;
        case 3: s.resize(at); break;
        case 4: {
          // The range runs from the newline before the position up to the one after it, so one
          // line end goes or comes with the line. On a newline itself both are equal and nothing
          // changes.
          const size_t b = s.rfind('\n', at), end = s.find('\n', at);
          if (b != std::string::npos && end != std::string::npos) {
            if (gen() % 2) s.erase(b, end - b);
            else s.insert(b, s.substr(b, end - b));
          }
          break;
        }
        case 5: {
          size_t b = s.find(' ', at);
          if (b == std::string::npos) break;
          b = s.find_first_not_of(' ', b);
          if (b == std::string::npos) break;
          const size_t end = s.find_first_of(" \n", b);
          s.replace(b, (end == std::string::npos ? s.size() : end) - b, tokens[gen() % ntok]);
          break;
        }
        case 6: {
          std::string crlf(1, s[0]);
          // The selector is copied as it is: selector 10 has the code of a newline and would
          // otherwise get a CR before it.
          for (size_t k = 1; k < s.size(); ++k) {
            if (s[k] == '\n') crlf += '\r';
            crlf += s[k];
          }
          s = crlf;
          break;
        }
      }
    }
    const std::string fault = run(s);
    if (!fault.empty()) {
      ++fails;
      ADD_FAILURE() << fault << " on input (selector " << (int)(uint8_t)s[0] << "):\n"
                    << s.substr(1);
    }
  }
}

TEST(SolutionFuzzTarget, EdgeInputs) {
  // The last input is built with its length, because its leading zero byte would end a plain C
  // string.
  for (const std::string &s :
       {std::string(), std::string(1, '\0'), std::string("\x01"), std::string("\x02\n\n\n"),
        std::string("\x09") + std::string(5000, 'x'),
        std::string("\x0a\nCONSTRAINTS\nh\n") + std::string(3000, ' ') + "1 cap UL 8\n",
        std::string("\x11VARIABLES\nh\n1 alpha LL 0 0 0 0 0 0 0 0\n"),
        std::string("\x00\x1f\x8b\x08\x00", 5)})
    EXPECT_EQ(run(s), "") << s;
}

}  // namespace
