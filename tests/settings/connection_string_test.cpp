/*
 * Checks how one connection text is split into a server and a file path. A table of texts goes
 * through the overload that returns the two parts, and a separate test covers the overload that
 * writes them into SharedSettings. The parts are compared as plain text, so no row needs a real
 * server or database file.
 */
#include <gtest/gtest.h>

#include "settings/connection_string.h"
#include "settings/shared_settings.h"

namespace plq {
namespace {

struct ConnectionCase {
  const char* text;
  const char* server;
  const char* path;
};

class ConnectionStringTest : public testing::TestWithParam<ConnectionCase> {};

TEST_P(ConnectionStringTest, Splits) {
  ConnectionParts parts = ParseConnectionString(GetParam().text);
  EXPECT_EQ(parts.server, GetParam().server) << GetParam().text;
  EXPECT_EQ(parts.filePath, GetParam().path) << GetParam().text;
}

// A colon does not always end a server name: "c:\db\ibsys.fdb" keeps its drive letter in the path
// and has no server, while "x:c:\db\ibsys.fdb" gives the one-letter server "x" and a path that
// starts at the drive.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStringTest,
    testing::Values(ConnectionCase{"srv:c:\\db\\ibsys.fdb", "srv", "c:\\db\\ibsys.fdb"},
                    ConnectionCase{"c:\\db\\ibsys.fdb", "", "c:\\db\\ibsys.fdb"},
                    ConnectionCase{"x:c:\\db\\ibsys.fdb", "x", "c:\\db\\ibsys.fdb"},
                    ConnectionCase{"\\\\srv\\share\\ibsys.fdb", "srv", "share\\ibsys.fdb"},
                    ConnectionCase{"srv@c:\\db\\ibsys.fdb", "srv", "c:\\db\\ibsys.fdb"},
                    ConnectionCase{"ibsys.fdb", "", "ibsys.fdb"},
                    // Blanks.
                    ConnectionCase{"", "", ""}, ConnectionCase{"  \t ", "", ""},
                    ConnectionCase{"  srv:c:\\db\\ibsys.fdb  ", "srv", "c:\\db\\ibsys.fdb"},
                    // This platform's forms.
                    ConnectionCase{"localhost:/var/lib/db/ibsys.fdb", "localhost",
                                   "/var/lib/db/ibsys.fdb"},
                    ConnectionCase{"/var/lib/db/ibsys.fdb", "", "/var/lib/db/ibsys.fdb"},
                    ConnectionCase{"db.example.org/3051:/data/IBSYS.FDB", "db.example.org/3051",
                                   "/data/IBSYS.FDB"},
                    // A named pipe without a share; a bare server.
                    ConnectionCase{"\\\\srv", "", "srv"}, ConnectionCase{"srv:", "srv", ""}));

TEST(ConnectionStringTest, FillsTheSharedSettings) {
  SharedSettings s;
  s.dbServer = "old";
  ParseConnectionString("localhost:/var/lib/db/ibsys.fdb", s);
  EXPECT_EQ(s.dbServer, "localhost");
  EXPECT_EQ(s.dbFilePath, "/var/lib/db/ibsys.fdb");
  // A blank text must overwrite both fields; otherwise "localhost" and its path would survive from
  // the call before.
  ParseConnectionString(" ", s);
  EXPECT_EQ(s.dbServer, "");
  EXPECT_EQ(s.dbFilePath, "");
}

}  // namespace
}  // namespace plq
