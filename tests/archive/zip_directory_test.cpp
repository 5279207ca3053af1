// The central directory read from raw bytes, against archives written by Python's zipfile
// (ZIP64, comments, stored and deflated entries) and bytes that are no archive.
#include "archive/zip_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "archive/zip_reader.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using namespace std::string_literals;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Runs Python's zipfile with `body` (the archive is `z`, opened for writing at `path`).
void PythonZip(const std::string& path, const std::string& body) {
  const std::string command =
      std::string(test::kSystemPython) +
      " -c 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], \"w\")\n" + body +
      "\nz.close()' '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct DirectoryCase {
  const char* name;
  const char* body;  // Python lines that fill the archive
};

class ZipDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(ZipDirectoryTest, AgreesWithLibzip) {
  TempDir dir;
  const std::string path = (dir / "a.zip");
  PythonZip(path, GetParam().body);
  ZipDirectoryPlace place;
  const auto entries = ReadZipDirectoryOf(path, &place);
  ZipReader reader(path);
  ASSERT_EQ(entries.size(), reader.Entries().size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, reader.Entries()[i].name);
    EXPECT_EQ(entries[i].size, reader.Entries()[i].size);
    // The local header starts where the directory says.
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.substr(entries[i].localOffset, 4), std::string("PK\3\4"));
  }
  EXPECT_LT(place.offset, std::filesystem::file_size(path));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ZipDirectoryTest,
    ::testing::Values(DirectoryCase{"Deflated",
                                    "z.writestr(zipfile.ZipInfo(\"a/b.txt\"), b\"x\" * 5000, "
                                    "compress_type=zipfile.ZIP_DEFLATED)\n"
                                    "z.writestr(\"c.bin\", bytes(range(256)))"},
                      DirectoryCase{"LongComment",
                                    "z.writestr(\"c.bin\", b\"PK\\x05\\x06\" * 10)\n"
                                    "z.comment = b\"PK\\x05\\x06\" + b\"c\" * 65000"},
                      // Limits lowered so that small entries take the ZIP64 fields and end records.
                      DirectoryCase{"Zip64",
                                    "zipfile.ZIP64_LIMIT = 1000\nzipfile.ZIP_FILECOUNT_LIMIT = 1\n"
                                    "z.writestr(\"big.txt\", b\"y\" * 7000)\n"
                                    "z.writestr(\"more.txt\", b\"z\" * 3000)"},
                      DirectoryCase{"Empty", "pass"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZipDirectoryErrors, BytesThatAreNoArchiveAreRefused) {
  TempDir dir;
  const std::string path = (dir / "a.zip");
  PythonZip(path, "z.writestr(\"c.bin\", b\"data\" * 100)");
  const std::string archive = ReadFile(path);
  const std::string cases[] = {
      std::string(500, 'x'),                          // no end record
      archive.substr(0, archive.size() - 1),          // cut in the end record
      archive.substr(archive.size() - 40),            // the directory lies before the bytes
      std::string("PK\5\6") + std::string(18, '\0'),  // an end record alone, claiming nothing
      // A ZIP64 locator naming the very last offset a 64-bit number holds.
      "PK\3\4\24\0\0\0PK\6\7\0\0\0\0\377\377\377\377\377\377\377\377\1\0\0\0"
      "PK\5\6\0\0\0\0\1\0\1\0/\0\0\0 \0\0\0\14\0PK\5\6 comment"s,
  };
  for (const std::string& bytes : cases) {
    WriteFile(dir / "b.zip", bytes);
    try {
      const auto entries = ReadZipDirectoryOf(dir / "b.zip");
      EXPECT_TRUE(entries.empty()) << bytes.size();
    } catch (const ZipDirectoryError&) {
    }
  }
  // The directory's place from a tail of the archive that is too short for it.
  const ZipDirectoryPlace place =
      FindZipDirectory(archive.substr(archive.size() - 22), archive.size());
  EXPECT_THROW(ReadZipDirectory(archive.substr(archive.size() - 22), place), ZipDirectoryError);
}

}  // namespace
}  // namespace plq
