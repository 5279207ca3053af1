#include "run/line_buffer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace plq {
namespace {

// The output goes to a file, read through a stream of its own as a reader of the pipe would.
class LineBufferTest : public ::testing::Test {
 protected:
  std::string Written() const { return test::ReadFile(file_); }

  test::TempDir dir_;
  const std::string file_ = (dir_.path() / "out.txt").string();
  std::ofstream out_{file_, std::ios::binary};
};

TEST_F(LineBufferTest, KeepsLinesUntilABlockEndsOrAFlush) {
  {
    // An interval no test waits for: only the block end, Flush and the end write.
    LineBuffer buffer(out_, std::chrono::hours(1));
    buffer.Add("Csomagok letöltése...", false);
    buffer.Add(" - upd.0001.mod", false);
    EXPECT_EQ(Written(), "");
    buffer.Add("", true);
    EXPECT_EQ(Written(), "Csomagok letöltése...\n - upd.0001.mod\n\n");
    buffer.Add("Telepítés...", false);
    buffer.Flush();
    EXPECT_EQ(Written(), "Csomagok letöltése...\n - upd.0001.mod\n\nTelepítés...\n");
    buffer.Add("Befejezés", false);
  }
  EXPECT_EQ(Written(), "Csomagok letöltése...\n - upd.0001.mod\n\nTelepítés...\nBefejezés\n");
}

TEST_F(LineBufferTest, WritesKeptLinesWithoutBeingAsked) {
  LineBuffer buffer(out_, std::chrono::milliseconds(10));
  buffer.Add("egy sor", false);
  // However slow the machine: the line comes without a block end or a flush.
  for (int i = 0; i < 1000 && Written().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Written(), "egy sor\n");
}

}  // namespace
}  // namespace plq
