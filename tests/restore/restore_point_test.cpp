// The restore point's manifest: what is written reads back the same, and every line that
// is not plq's own form, or names a path outside, stops the reading.
#include <gtest/gtest.h>

#include "restore/restore_point.h"

namespace plq {
namespace {

// BadManifest's cases replace pieces of this sample's text, so its values are fixed points for
// them: with a mode other than 0755, for example, "\t755\t" would not be found. The paths lie
// under both named folders, /opt/hr/ and /opt/plq/.
RestorePoint Sample() {
  RestorePoint p;
  p.installation = "/opt/hr/";
  p.updater = "/opt/plq/";
  p.created = 1767225600;
  p.modules = {"0001", "0002"};
  p.history = {{"LastUpd", true, "0000"}, {"LastReg", false, ""}};
  RestoreEntry saved;
  saved.kind = RestoreEntry::Kind::Saved;
  saved.file = "p12";
  saved.mode = 0755;
  saved.mtimeSec = 1700000000;
  saved.mtimeNsec = 123456789;
  saved.after = std::string(64, 'a');
  // Tab, newline and backslash are what the line format itself uses to part fields, end lines and
  // start an escape, so an unescaped path would come apart here.
  saved.path = "/opt/hr/a\tb\nc\\d.exe";
  // kind is left at its default, which the reading test expects back as New.
  RestoreEntry made;
  made.path = "/opt/plq/extra/x.txt";
  made.after = std::string(64, 'b');
  RestoreEntry folder;
  folder.kind = RestoreEntry::Kind::Folder;
  folder.path = "/opt/hr/docs";
  p.entries = {saved, made, folder};
  return p;
}

TEST(RestorePointText, ReadsBackWhatWasWritten) {
  const RestorePoint p = Sample();
  const RestorePoint q = ParseRestorePoint(RestorePointText(p), "x");
  EXPECT_EQ(q.installation, p.installation);
  EXPECT_EQ(q.updater, p.updater);
  EXPECT_EQ(q.created, p.created);
  EXPECT_EQ(q.modules, p.modules);
  ASSERT_EQ(q.history.size(), 2u);
  EXPECT_TRUE(q.history[0].present);
  EXPECT_EQ(q.history[0].value, "0000");
  // An absent key and an empty value are different things to put back, so the flag must survive by
  // itself and not be inferred from the value.
  EXPECT_FALSE(q.history[1].present);
  ASSERT_EQ(q.entries.size(), 3u);
  EXPECT_EQ(q.entries[0].path, p.entries[0].path);
  EXPECT_EQ(q.entries[0].mode, 0755u);
  EXPECT_EQ(q.entries[0].mtimeNsec, 123456789);
  EXPECT_EQ(q.entries[0].after, p.entries[0].after);
  EXPECT_EQ(q.entries[1].kind, RestoreEntry::Kind::New);
  EXPECT_EQ(q.entries[2].kind, RestoreEntry::Kind::Folder);
}

struct BadCase {
  const char* name;
  std::string from, to;  // replaced in the sample's text
};

class BadManifest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadManifest, IsRefused) {
  std::string text = RestorePointText(Sample());
  const BadCase& c = GetParam();
  // Takes the first match, so a case's text must first occur in the field it means. The ASSERT
  // stops a case that no longer matches anything; otherwise it would go on to parse the unaltered
  // sample.
  const auto at = text.find(c.from);
  ASSERT_NE(at, std::string::npos) << c.from;
  text.replace(at, c.from.size(), c.to);
  EXPECT_THROW(ParseRestorePoint(text, "x"), RestorePointDamaged);
}

// Several cases look nearly right: "/opt/hr/../etc" begins with the installation's folder, so
// comparing beginnings would pass it; "9" is a number but no octal digit; CutShort leaves "en",
// like a write that stopped midway.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadManifest,
    ::testing::Values(
        BadCase{"LaterFormat", "plq-restore\t1", "plq-restore\t2"}, BadCase{"NoEnd", "end\n", ""},
        BadCase{"CutShort", "end\n", "en"},
        BadCase{"AfterTheEnd", "end\n", "end\nnew\t-\t/opt/hr/x\n"},
        BadCase{"PathOutside", "/opt/hr/docs", "/etc/passwd"},
        BadCase{"DotDot", "/opt/hr/docs", "/opt/hr/../etc"},
        BadCase{"DotPart", "/opt/hr/docs", "/opt/hr/./docs"},
        BadCase{"TheFolderItself", "folder\t/opt/hr/docs", "folder\t/opt/hr/"},
        BadCase{"PlqsOwnName", "/opt/hr/docs", "/opt/hr/.plq-journal/1"},
        BadCase{"UpdatersRestoreFolder", "/opt/plq/extra/x.txt", "/opt/plq/restore/x/000001/point"},
        BadCase{"RelativeInstallation", "installation\t/opt/hr/", "installation\topt/hr/"},
        BadCase{"BadHash", std::string(64, 'b'), "xyz"}, BadCase{"BadMode", "\t755\t", "\t9\t"},
        BadCase{"SavedNameWithSlash", "\tp12\t", "\t../1\t"},
        BadCase{"UnknownLine", "folder\t", "chmod\t"}),
    [](const auto& info) { return std::string(info.param.name); });

// A manifest as plq has always written it: it reads, and is written again byte for byte.
const std::string kWrittenBefore =
    std::string("plq-restore\t1\n") +
    "installation\t/opt/hr/\n"
    "updater\t/opt/plq/\n"
    "created\t1767225600\n"
    "module\t0001\n"
    "history\tLastUpd\t1\t0000\n"
    "history\tLastReg\t0\t\n"
    "saved\tp12\t755\t1700000000\t123456789\t" +
    std::string(64, 'a') +
    "\t/opt/hr/bin/a\\tb.exe\n"
    "new\t0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
    "\t/opt/plq/extra/x.dll\n"
    "saved\ts3\t644\t-5\t0\t-\t/opt/hr/gone.txt\n"
    "folder\t/opt/hr/docs\n"
    "end\n";

TEST(RestorePointText, AManifestOfTheCurrentFormReadsAndIsWrittenTheSame) {
  // files counts saved and new entries alike: p12, x.dll and s3 make 3. The third entry covers the
  // edges: "-" reads as an empty hash, -5 is a time before 1970, and 644 is octal.
  const RestorePoint p = ParseRestorePoint(kWrittenBefore, "x");
  ASSERT_EQ(p.entries.size(), 4u);
  EXPECT_EQ(p.files, 3u);
  EXPECT_EQ(p.folders, 1u);
  EXPECT_EQ(p.entries[0].path, "/opt/hr/bin/a\tb.exe");
  EXPECT_EQ(p.entries[0].file, "p12");
  EXPECT_EQ(p.entries[0].after.Hex(), std::string(64, 'a'));
  EXPECT_EQ(p.entries[1].after.Hex(),
            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(p.entries[2].after.empty());
  EXPECT_EQ(p.entries[2].mtimeSec, -5);
  EXPECT_EQ(p.entries[2].mode, 0644u);
  EXPECT_EQ(RestorePointText(p), kWrittenBefore);
}

// Read piece by piece, cut anywhere, a manifest gives what it gives whole.
class ManifestPieces : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ManifestPieces, ReadAsWhole) {
  RestorePoint read;
  RestorePointParser parser("x", [&](const RestorePoint& head, RestoreEntry& e) {
    EXPECT_EQ(head.installation, "/opt/hr/");
    read.entries.push_back(std::move(e));
  });
  const std::string_view text = kWrittenBefore;
  for (std::size_t at = 0; at < text.size(); at += GetParam())
    parser.Feed(text.substr(at, GetParam()));
  // End's result replaces read as a whole, so the entries gathered by the callback are moved out
  // first and put back after.
  std::vector<RestoreEntry> entries = std::move(read.entries);
  read = parser.End();
  read.entries = std::move(entries);
  EXPECT_EQ(RestorePointText(read), kWrittenBefore);
}

// Size 1 cuts inside every line and escape; 4096 is longer than the text and feeds it in one
// piece.
INSTANTIATE_TEST_SUITE_P(Sizes, ManifestPieces, ::testing::Values(1, 2, 7, 64, 4096));

TEST(RestorePointText, AHeadLineAfterTheEntriesIsRefused) {
  std::string text = kWrittenBefore;
  text.insert(text.find("folder\t"), "module\t0002\n");
  EXPECT_THROW(ParseRestorePoint(text, "x"), RestorePointDamaged);
}

TEST(RestorePointText, AnEntryBeforeTheFoldersAreNamedIsRefused) {
  std::string text = kWrittenBefore;
  const std::string updater = "updater\t/opt/plq/\n";
  // The updater line moves below the first three entries, so /opt/plq/extra/x.dll comes up before
  // its folder has been named.
  text.erase(text.find(updater), updater.size());
  text.insert(text.find("folder\t"), updater);
  EXPECT_THROW(ParseRestorePoint(text, "x"), RestorePointDamaged);
}

}  // namespace
}  // namespace plq
