#include "smalltools/about_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace tralbex {
namespace {

struct TempFile {
  std::string path;
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/tralbex-about-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    std::ofstream(path) << content;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

TEST(GroupDigits, Table) {
  struct Case {
    uint64_t v;
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
               // More than 4 GB of kilobytes keeps every digit.
               {5368709120ull, "5,368,709,120"}};
  for (const auto& c : cases) EXPECT_EQ(GroupDigits(c.v), c.text);
}

TEST(AvailableMemory, PrefersMemAvailable) {
  TempFile both("MemTotal:       16000000 kB\nMemFree:          100000 kB\nMemAvailable:    2000000 kB\n");
  EXPECT_EQ(AvailableMemoryKb(both.path), 2000000u);
  TempFile old("MemTotal:       16000000 kB\nMemFree:          100000 kB\n");
  EXPECT_EQ(AvailableMemoryKb(old.path), 100000u);
  EXPECT_EQ(AvailableMemoryKb("/nonexistent/meminfo"), 0u);
}

TEST(LocalFileSystems, OnlyLocalDisksOncePerDevice) {
  TempFile mounts(
      "/dev/vda / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/vda /var/lib/bind ext4 rw 0 0\n"
      "/dev/vdb /srv/with\\040blank xfs rw 0 0\n"
      "server:/x /mnt/nfs nfs4 rw 0 0\n");
  auto list = LocalFileSystems(mounts.path);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mountPoint, "/");
  EXPECT_TRUE(list[0].available);
  EXPECT_EQ(list[1].mountPoint, "/srv/with blank");
  EXPECT_FALSE(list[1].available);  // no such mount here: "Unavailable"
}

TEST(AboutReport, LabelTabValueLines) {
  std::string r = BuildAboutReport();
  EXPECT_NE(r.find("Winsock Version:\t1.1 / 2.2\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("Local Hostname:\t"), std::string::npos);
  EXPECT_NE(r.find("Free memory:\t"), std::string::npos);
  EXPECT_NE(r.find("Disk space on /:\t"), std::string::npos);
  // Every line is "Label:<TAB>value" and ends in CR LF; no empty lines.
  std::size_t pos = 0;
  while (pos < r.size()) {
    std::size_t end = r.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = r.substr(pos, end - pos);
    EXPECT_NE(line.find(":\t"), std::string::npos) << line;
    pos = end + 2;
  }
}

}  // namespace
}  // namespace tralbex
