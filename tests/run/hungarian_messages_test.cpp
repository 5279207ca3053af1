// What the user reads when something fails: every block of the log, and every message of the
// parts below it, is a Hungarian sentence that names what failed, with the system's or
// library's own text kept after it for support to search.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "docwriter/document_builder.h"
#include "installation_fixture.h"
#include "packages/catalogue.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/registry_store.h"
#include "support/temp_dir.h"
#include "transfer/curl_easy.h"
#include "transfer/net_error.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

// A failing run: what to break, the block's headline, and the line below it that must hold
// the Hungarian sentence and the system's detail.
struct RunFailure {
  // Becomes the last part of the test's name through the generator below, so it must be unique in
  // its suite and hold only letters, digits and underscores.
  const char* name;
  std::function<void(TestInstallation&)> setup;
  const char* headline;
  // A function rather than a text, because the paths in it are known only once the test's own
  // installation exists.
  std::function<std::string(TestInstallation&)> sentence;  // part of the message line
  const char* detail;                                      // the system's text, or ""
};

// GoogleTest finds this overload by the type's namespace and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const RunFailure& c, std::ostream* os) {
  *os << c.name;
}

class HungarianRunFailureTest : public ::testing::TestWithParam<RunFailure> {};

// Breaks a fresh installation, runs the updater on it in this process and looks in the log for two
// things in order: the headline as a whole line, then a line that holds both the sentence and the
// detail.
TEST_P(HungarianRunFailureTest, LogsAHungarianBlockWithTheSystemsDetail) {
  const RunFailure& c = GetParam();
  TestInstallation t;
  c.setup(t);
  const RunResult r = t.Run();
  std::string all;
  for (const auto& l : r.lines) all += "\n  | " + l;

  // Matches the whole line, so a headline with anything before or after it does not count.
  const auto head = std::find(r.lines.begin(), r.lines.end(), c.headline);
  ASSERT_NE(head, r.lines.end()) << all;
  const std::string sentence = c.sentence(t);
  // The search starts at the headline and may run to the end of the log. Sentence and detail must
  // share one line; an empty detail is found in every string and so adds no condition.
  const auto message = std::find_if(head, r.lines.end(), [&](const std::string& l) {
    return l.find(sentence) != std::string::npos && l.find(c.detail) != std::string::npos;
  });
  ASSERT_NE(message, r.lines.end()) << sentence << " ... " << c.detail << all;
  // The sentence comes first; the system's own text follows it.
  EXPECT_TRUE(message->starts_with(sentence)) << *message;
}

// Each case breaks a different stage of a run. In the first, a plain file named update stands
// where the run needs a folder of that name.
INSTANTIATE_TEST_SUITE_P(
    Cases, HungarianRunFailureTest,
    ::testing::Values(
        RunFailure{"FolderThatCannotBeCreated",
                   [](TestInstallation& t) { WriteFile(t.updater() + "update", "not a folder"); },
                   "Hiba! A frissítés megszakadt!",
                   [](TestInstallation& t) { return "A(z) " + t.updater() + "update"; },
                   "(Not a directory)"},
        RunFailure{"BrokenPackageInTheSource",
                   [](TestInstallation& t) {
                     // Of the published size, so that only the unpacking finds it broken.
                     const std::string package = t.versionFolder() + "upd.0001.mod";
                     // The size is an argument, so it is read before WriteFile opens the package
                     // and replaces what it measured.
                     WriteFile(package, std::string(fs::file_size(package), 'x'));
                   },
                   "Hiba! Sikertelen kibontás!",
                   [](TestInstallation& t) {
                     // The path is that of the copy in the updater's own update folder, not of the
                     // package in the source that the setup overwrote.
                     return "A(z) " + t.updater() + "update/upd.0001.mod csomag nem olvasható!";
                   },
                   "(Not a zip archive)"},
        RunFailure{"DatabaseThatIsNoDatabase",
                   [](TestInstallation& t) { WriteFile(t.database(), std::string(8192, 'x')); },
                   "Hiba az adatbázis megnyitása közben !",
                   [](TestInstallation&) { return "Az adatbázis-kezelő hibát jelzett! ("; },
                   "not a valid database"},
        RunFailure{"CatalogueSizeBeyondOneTebibyte",
                   [](TestInstallation& t) {
                     auto modules = TestInstallation::DefaultModules();
                     // Publish adds this to the real package size in a signed 64-bit number. The
                     // largest such number is 9223372036854775807, which leaves room for a package
                     // of up to 775807 bytes before the sum would overflow.
                     modules[1].sizeError = 9223372036854000000LL;
                     t.Publish(modules);
                   },
                   "Hibás leíró állomány! (update.ini)", [](TestInstallation&) { return "A(z) "; },
                   "byte méret nem 0 és 1 TiB közé esik!"}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged line of the registry store costs only itself: a warning among the run's lines,
// with the file, the line and why.
TEST(HungarianRunWarningTest, DamagedStoreLineNamesTheFileAndLine) {
  TestInstallation t;
  // The first line is the header, the second is empty and the third opens a key name without its
  // closing bracket, hence the ":3:" expected below.
  WriteFile(t.root() / "registry/machine.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\r\n");
  const RunResult r = t.Run();
  const auto warning = std::find_if(r.lines.begin(), r.lines.end(), [](const std::string& l) {
    return l.starts_with("Figyelmeztetés! Sérült sor a rendszerleíró adatbázisban (kihagyva): ");
  });
  ASSERT_NE(warning, r.lines.end());
  // Searched for anywhere in the line, because the folder of the file stands before its name and
  // differs with each run.
  EXPECT_NE(warning->find("machine.reg:3: lezáratlan kulcsnév"), std::string::npos) << *warning;
}

// Failures of the parts below the run, each caught as its caller would catch it.
struct PartFailure {
  const char* name;
  // Must throw something derived from std::exception; a normal return fails the test.
  std::function<void(const TempDir&)> fail;
  // Where the message goes on with a temporary path, only the fixed words before the path stand
  // here, and the words after it go into the detail.
  const char* sentence;  // the Hungarian message starts so
  const char* detail;    // the system's or library's text in it, or ""
};

void PrintTo(const PartFailure& c, std::ostream* os) {
  *os << c.name;
}

class HungarianPartFailureTest : public ::testing::TestWithParam<PartFailure> {};

// FAIL returns from the test body, so the checks after the try block are reached only with the
// text of a caught exception.
TEST_P(HungarianPartFailureTest, SaysWhatFailedInHungarianAndKeepsTheDetail) {
  const PartFailure& c = GetParam();
  TempDir dir;
  std::string message;
  try {
    c.fail(dir);
    FAIL() << "nothing failed";
  } catch (const std::exception& e) {
    // MessageOf, not what(), gives the text: the case with a plain filesystem_error expects a
    // Hungarian opening that the standard library does not supply.
    message = MessageOf(e);
  }
  // One case points this variable at a folder inside its own TempDir. Later tests in the same
  // process must not inherit it; where it was never set, the call does nothing.
  unsetenv("PLQ_REGISTRY_DIR");
  EXPECT_TRUE(message.starts_with(c.sentence)) << message;
  if (*c.detail) {
    EXPECT_NE(message.find(c.detail), std::string::npos) << message;
  }
}

// A port of 127.0.0.1 bound by this test but not listening: a connection is refused.
class RefusingPort {
 public:
  // The port in the zeroed address is 0, so the system picks a free one at bind. getsockname then
  // reads back which one it was, in network byte order. A failed socket call gives -1, which makes
  // bind fail and ends in the same exception.
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname takes this as the size of the buffer and writes the used length back, so it must
    // be set before the call.
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no port");
    port_ = ntohs(address.sin_port);
  }
  // Gives the port back, after which another program may listen on it. The object must therefore
  // outlive the connection attempt.
  ~RefusingPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

INSTANTIATE_TEST_SUITE_P(
    Cases, HungarianPartFailureTest,
    ::testing::Values(
        PartFailure{"FolderBelowAFile",
                    [](const TempDir& d) {
                      // A regular file as the parent makes the system refuse the subfolder with
                      // "Not a directory", whatever rights the user running the test has.
                      WriteFile(d / "file", "x");
                      MakeFolders(d / "file/sub");
                    },
                    "A(z) ", "mappa nem hozható létre! (Not a directory)"},
        PartFailure{"FileThatIsAFolder", [](const TempDir& d) { ReadWholeFile(d / ""); }, "A(z) ",
                    "állomány nem olvasható! (Is a directory)"},
        PartFailure{"StoreFileInAMissingFolder",
                    [](const TempDir& d) { WriteFileAtomic(d / "missing/machine.reg", "x"); },
                    "A(z) ", "állomány nem írható! (No such file or directory)"},
        PartFailure{"RegistryValueWithALineBreak",
                    [](const TempDir& d) {
                      // Has to be set before the store is opened on the next line, so that the
                      // test works on a registry folder of its own.
                      setenv("PLQ_REGISTRY_DIR", (d / "registry").c_str(), 1);
                      auto key = OpenMachineRegistryStore()->OpenKey("Software\\Kalvora", true);
                      // On failure this leaves only the lambda, without an exception, and the test
                      // body then reports "nothing failed" as well.
                      ASSERT_TRUE(key);
                      key->WriteString("x", "two\nlines");
                    },
                    "A rendszerleíró adatbázis értéke nem tartalmazhat sortörést!", ""},
        PartFailure{"StandardLibraryFileSystemError",
                    [](const TempDir& d) {
                      // The same obstacle as in FolderBelowAFile, but met by std::filesystem
                      // directly, so the exception is the library's own and not one worded by
                      // MakeFolders.
                      WriteFile(d / "file", "x");
                      fs::create_directories(d / "file/sub");
                    },
                    "Hiba a(z) ", "(filesystem error: "},
        PartFailure{"ModulesTotalBeyond64Bits",
                    [](const TempDir&) {
                      ModuleList list;
                      // The total starts at 9223372036854775806, and a module of 2 bytes would
                      // take it to one more than 64 bits can hold. A size of 1 would still fit.
                      list.TotalSize = std::numeric_limits<std::int64_t>::max() - 1;
                      ModuleDescriptor module;
                      module.Size = 2;
                      list.Add(module);
                    },
                    "A modulok összmérete túl nagy", ""},
        PartFailure{"ZipEntryTwice",
                    [](const TempDir&) {
                      ZipWriter zip;
                      zip.Add("a.txt", "1");
                      zip.Add("a.txt", "2");
                    },
                    "A(z) 'a.txt' nem vehető fel a ZIP-állományba!", "(File already exists)"},
        PartFailure{"ZipAfterItsEnd",
                    [](const TempDir&) {
                      // The second entry has a new name, so the refusal can come only from the
                      // finished archive and not from a duplicate.
                      ZipWriter zip;
                      zip.Add("a.txt", "1");
                      zip.Finish();
                      zip.Add("b.txt", "2");
                    },
                    "A ZIP-állomány már lezárult", ""},
        PartFailure{"DocumentTableWithoutRows",
                    [](const TempDir&) { DocumentBuilder().AddTable(0, 2); },
                    "A táblázatnak legalább egy sora", ""},
        PartFailure{"DocumentPictureNotPng",
                    [](const TempDir&) { DocumentBuilder().InsertPicture({"GIF89a"}); },
                    "A kép nem PNG formátumú!", ""},
        PartFailure{"DocumentIntoAMissingFolder",
                    [](const TempDir& d) { DocumentBuilder().SaveAs(d / "missing/doc.docx"); },
                    "A(z) ", "állomány nem írható! (No such file or directory)"},
        PartFailure{"ServerThatRefuses",
                    [](const TempDir&) {
                      // Declared before the curl handle and so destroyed after it: the port stays
                      // bound, and refuses, for the whole of Perform.
                      RefusingPort port;
                      CurlEasy curl;
                      curl.Set(CURLOPT_URL,
                               "http://127.0.0.1:" + std::to_string(port.port()) + "/update.mod");
                      curl.Perform();
                    },
                    "A kiszolgáló nem érhető el! (", "127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq::test
