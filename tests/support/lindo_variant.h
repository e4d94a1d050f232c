/* Which stand-in of the branch-and-bound library a test run loads: CTest
 * names its directory in LD_LIBRARY_PATH, whose last component is the
 * variant ("full", "nomipslacks", "none", "notalib"); "absent" without. */
#ifndef KORVA_TESTS_LINDO_VARIANT_H
#define KORVA_TESTS_LINDO_VARIANT_H

#include <cstdlib>
#include <string>

inline std::string lindo_variant() {
  const char *p = std::getenv("LD_LIBRARY_PATH");
  if (!p || !*p) return "absent";
  std::string s = p;
  while (!s.empty() && s.back() == '/') s.pop_back();
  const size_t k = s.find_last_of('/');
  return k == std::string::npos ? s : s.substr(k + 1);
}

#endif
