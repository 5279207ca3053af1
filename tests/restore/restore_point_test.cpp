// The restore point's manifest: what is written reads back the same, and every line that
// is not plq's own form, or names a path outside, stops the reading.
#include <gtest/gtest.h>

#include "restore/restore_point.h"

namespace plq {
namespace {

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
  saved.path = "/opt/hr/a\tb\nc\\d.exe";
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
  const auto at = text.find(c.from);
  ASSERT_NE(at, std::string::npos) << c.from;
  text.replace(at, c.from.size(), c.to);
  EXPECT_THROW(ParseRestorePoint(text, "x"), RestorePointDamaged);
}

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

}  // namespace
}  // namespace plq
