// Which catalogue sources are at home, by the display name their rows carry, from the
// configuration as it is now.
#include "program/home_sources.h"

#include <gtest/gtest.h>

#include "support/scoped_program_directory.h"
#include "util/encoding.h"

namespace mm::test {
namespace {

TEST(HomeSourcesTest, ASourceIsAtHomeWhenItsHostIs) {
  ScopedProgramDirectory directory;
  ASSERT_TRUE(directory.WriteFile(u8"源站配置.ini",
                                  Gbk("[源站配置]\r\n数量=8\r\n[源站]\r\n"
                                      "1=http://127.0.0.1:8080/api.php?wd=|本机\r\n"
                                      "2=http://192.168.1.20/api.php?wd=|家里\r\n"
                                      "3=http://203.0.113.5/api.php?wd=|公网\r\n"
                                      "4=http://localhost:9/api.php?wd=|本机名\r\n"
                                      "5=http://no-such-host.invalid/api.php?wd=|解析不了\r\n"
                                      "6=http://10.0.0.2/x?wd=|同名\r\n"
                                      "7=http://203.0.113.9/x?wd=|同名\r\n"
                                      "8=api.php?wd=|无主机\r\n")));
  struct Row {
    const char* name;
    bool atHome;
  };
  const Row rows[] = {
      {"本机", true},       {"家里", true},  {"公网", false}, {"本机名", true}, {"解析不了", false},
      {"同名", false},      // one of two sites of that name is out on the internet
      {"无主机", false},    {"改了名", false},  // not in the file (renamed since the search)
      {"", false},
  };
  HomeSources sources;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sources.AtHome(Gbk(row.name)), row.atHome);
  }
  // An edit takes effect: the file is read at every question.
  ASSERT_TRUE(directory.WriteFile(u8"源站配置.ini", Gbk("[源站配置]\r\n数量=1\r\n[源站]\r\n1=http://203.0.113.7/?wd=|本机\r\n")));
  EXPECT_FALSE(sources.AtHome(Gbk("本机")));
}

}  // namespace
}  // namespace mm::test
