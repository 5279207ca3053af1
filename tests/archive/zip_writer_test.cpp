/*
 * Builds archives in memory with ZipWriter and checks them from two independent sides: the
 * project's own ZipReader and the system's unzip, run through a shell pipe. The first test writes
 * one archive to a temporary folder and compares names, contents and compression methods. The
 * second covers the calls the writer must refuse.
 */
#include "archive/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "archive/zip_reader.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

// The standard output of a command.
std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

TEST(ZipWriter, WritesAnArchiveThatUnzipAndTheReaderAgreeOn) {
  // The empty entry is asked to be compressed and must still be listed as deflated, not stored.
  const struct {
    std::string name;
    std::string data;
    bool compress;
    const char* method;  // as `unzip -v` names it (deflate with its level)
  } entries[] = {
      {"[Content_Types].xml", std::string(5000, 'x'), true, "Defl:"},
      {"word/media/kép 1.png", std::string(3000, '\x89'), false, "Stored"},
      {"üres.txt", "", true, "Defl:"},
  };
  ZipWriter writer;
  for (const auto& e : entries) writer.Add(e.name, e.data, e.compress);
  test::TempDir dir;
  test::WriteFile(dir / "a.zip", writer.Finish());

  const std::string listing = Output("unzip -v '" + (dir / "a.zip") + "'");
  ZipReader reader(dir / "a.zip");
  ASSERT_EQ(reader.Entries().size(), std::size(entries));
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    const auto& e = entries[i];
    EXPECT_EQ(reader.Entries()[i].name, e.name);
    std::string data;
    reader.ReadEntry(reader.Entries()[i], [&](const char* p, std::size_t n) { data.append(p, n); });
    EXPECT_EQ(data, e.data) << e.name;
    std::string pattern;  // unzip takes names as wildcards
    // A bracket would open a character class, so "[Content_Types].xml" is passed as
    // "[[]Content_Types].xml"; the lone "]" then stands for itself.
    for (char c : e.name) pattern += c == '[' ? std::string("[[]") : std::string(1, c);
    EXPECT_EQ(Output("unzip -p '" + (dir / "a.zip") + "' '" + pattern + "'"), e.data) << e.name;
    const std::size_t at = listing.find(e.name);
    ASSERT_NE(at, std::string::npos) << listing;
    // The search covers only the part of the listing line before the name. On a first line rfind
    // gives npos, and adding 1 wraps it to 0.
    const std::size_t start = listing.rfind('\n', at) + 1;
    EXPECT_NE(listing.substr(start, at - start).find(e.method), std::string::npos) << e.name << "\n"
                                                                                   << listing;
  }
}

TEST(ZipWriter, RefusesADuplicateNameAndUseAfterFinishing) {
  ZipWriter writer;
  writer.Add("a.xml", "<a/>");
  EXPECT_THROW(writer.Add("a.xml", "<b/>"), Error);
  // The refused duplicate leaves the writer usable, so it can still be finished.
  EXPECT_FALSE(writer.Finish().empty());
  EXPECT_THROW(writer.Add("b.xml", "<b/>"), Error);
  EXPECT_THROW(writer.Finish(), Error);
}

}  // namespace
}  // namespace plq
