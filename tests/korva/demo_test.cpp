#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(HostExample, PrintsIntroConstantsAndAnEchoedCode) {
  FILE *p = popen(KORVA_DEMO_EXE, "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_NE(out.find("KORVA Version 2.1 (Revision: 18 Build: 4)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("KRV_INFINITY         = 1.0e30\n"), std::string::npos) << out;
  EXPECT_NE(out.find("KRV_IPAR_OPTIMIZER   = 6\n"), std::string::npos) << out;
  EXPECT_NE(out.find("KORVA Error 1062   -  4 is an invalid stream. \n"), std::string::npos)
      << out;
}

}  // namespace
