/*
 * Checks how the place to download from is chosen and written down, and which file names may be
 * joined to it. SelectSource turns the user's choice into a kind, and BuildSourceLocation makes a
 * base address or folder from that kind. EncodeUrl then makes a full address fit to request, while
 * CheckRelativeName refuses names that would lead out of the base. The tests are plain calls on
 * values, with no server, files or shared state.
 */
#include "transfer/source_location.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace plq {
namespace {

struct SelectCase {
  bool useNet;
  const char* transferType;
  SourceKind expected;
};

class SelectSourceTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectSourceTest, PicksTheSource) {
  const auto& c = GetParam();
  EXPECT_EQ(SelectSource(c.useNet, c.transferType), c.expected) << c.transferType;
}

// Letter case does not matter and an empty type means HTTP. With useNet false the type is ignored
// and the source is a folder.
INSTANTIATE_TEST_SUITE_P(TransferTypes, SelectSourceTest,
                         ::testing::Values(SelectCase{true, "HTTP", SourceKind::Http},
                                           SelectCase{true, "http", SourceKind::Http},
                                           SelectCase{true, "Http", SourceKind::Http},
                                           SelectCase{true, "", SourceKind::Http},
                                           SelectCase{true, "ftp", SourceKind::Ftp},
                                           SelectCase{true, "FTP", SourceKind::Ftp},
                                           SelectCase{false, "HTTP", SourceKind::Folder},
                                           SelectCase{false, "FTP", SourceKind::Folder}));

// Inputs for one base; fields that the kind does not use hold values that must leave no trace in
// the result, such as "/x" for Http.
struct LocationCase {
  SourceKind kind;
  const char* domain;
  const char* version;
  const char* srcPath;
  const char* expected;
};

class SourceLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SourceLocationTest, BuildsTheBase) {
  const auto& c = GetParam();
  EXPECT_EQ(BuildSourceLocation(c.kind, c.domain, c.version, c.srcPath), c.expected);
}

// Network forms put "plq." before the host, lower the version too, and drop a slash after the
// domain. The HTTP and folder forms end in a slash, the FTP form does not, and FTP keeps its own
// scheme even when the domain names https. A folder path is trimmed of spaces and gets one closing
// slash, not two.
INSTANTIATE_TEST_SUITE_P(
    Forms, SourceLocationTest,
    ::testing::Values(
        // A to Z only are lowered; "É" (UTF-8) passes unchanged.
        LocationCase{SourceKind::Http, "Kalvora.HU", "5.2.A", "/x", "http://plq.kalvora.hu/5.2.a/"},
        LocationCase{SourceKind::Http, "ÉPÍTŐ.hu", "5.2", "", "http://plq.ÉpÍtŐ.hu/5.2/"},
        LocationCase{SourceKind::Ftp, "Kalvora.HU", "5.2.A", "", "ftp://plq.kalvora.hu/5.2.a"},
        // A domain may name its scheme: "https://" makes the server verified over TLS.
        LocationCase{SourceKind::Http, "HTTPS://Kalvora.hu/", "5.2", "",
                     "https://plq.kalvora.hu/5.2/"},
        LocationCase{SourceKind::Http, "http://kalvora.hu", "5.2", "",
                     "http://plq.kalvora.hu/5.2/"},
        LocationCase{SourceKind::Ftp, "https://kalvora.hu", "5.2", "", "ftp://plq.kalvora.hu/5.2"},
        // A folder keeps its case: the file system here tells cases apart.
        LocationCase{SourceKind::Folder, "x", "5.2.A", "/Media/Src", "/Media/Src/5.2.A/"},
        LocationCase{SourceKind::Folder, "x", "5.2.A", "/Media/Src/", "/Media/Src/5.2.A/"},
        LocationCase{SourceKind::Folder, "x", "5.2", "  /Media/Src  ", "/Media/Src/5.2/"}));

TEST(EncodeUrlTest, EncodesThePathOnly) {
  EXPECT_EQ(EncodeUrl("http://plq.localhost:8080/5.2/regnum/a b.zip"),
            "http://plq.localhost:8080/5.2/regnum/a%20b.zip");
  // Characters that would change what is requested stay part of the name.
  EXPECT_EQ(EncodeUrl("http://h/a?b#c%d"), "http://h/a%3Fb%23c%25d");
  // Encoding works byte by byte: "É" is two bytes in UTF-8 and becomes %C3%89. The colon before
  // the port and the slashes stay as they are.
  EXPECT_EQ(EncodeUrl("ftp://h:21/server/Kalvora/5.2.A/csomagÉ.zip"),
            "ftp://h:21/server/Kalvora/5.2.A/csomag%C3%89.zip");
}

TEST(CheckRelativeNameTest, RefusesNamesOutsideTheBase) {
  for (const char* good : {"update.mod", "RegNum\\a.zip", "RegNum/a.zip", "a..b.zip"})
    EXPECT_NO_THROW(CheckRelativeName(good)) << good;
  // Both slash styles count as separators, and ".." is refused as a whole path part, so "a..b.zip"
  // above passes. An empty name, a leading separator and a drive prefix are refused as well.
  for (const char* bad :
       {"", "..\\x.zip", "RegNum\\..\\..\\x.zip", "a/../../b", "/etc/passwd", "\\x", "C:x", ".."})
    EXPECT_THROW(CheckRelativeName(bad), Error) << bad;
}

}  // namespace
}  // namespace plq
