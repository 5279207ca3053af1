/*
 * Tests the reading of an installation from a sample database opened with the embedded engine. The
 * fixture makes a new database for each test, Read() runs the reading with the fixture's settings
 * and host, and the tests compare the facts, the log lines and the error boxes. Many tests first
 * change the file with RunIsql, which has to happen while the connection is closed. The last group
 * tests the parsing of the application list on plain strings, without a database.
 */
#include "report/read_installation.h"

#include <gtest/gtest.h>

#include "db_fixture.h"
#include "platform/system_facts.h"
#include "report/compressed_value.h"
#include "report/installation_facts.h"
#include "settings/shared_settings.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using test::RecordingHost;

// The length is passed because the text starts with a NUL; built from the pointer alone, the
// string would be empty.
const std::string kMarker("\0ZIP\0", 5);
const std::string kPlainAppls =
    "Kalvora3=Bérszámfejtés 16.1\r\nKalvora5=Munkaügy, Ügyintézés\r\nPLQ0=Alaprendszer\r\n";

// A sample installation database opened the way the window does it: the compression
// filter registered on the connection before it opens.
class InstallationDbTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(false); }

  // May be called again in a test: OnlyTheRegisteredSubTypePassesTheFilter replaces the plain
  // database of SetUp with a compressed one at the same path.
  void Make(bool compressed) {
    database = dir / "ibsys.fdb";
    test::MakeSampleDb(database, compressed);
    settings.systemDatabase = database;
    service.dbPassword = "Sample1Pass";
    db.RegisterBlobFilter(kCompressedBlobSubType, EncodeBlob, DecodeBlob);
  }

  // For tests that open the connection themselves instead of going through Read(). The password is
  // left unset, as the embedded engine is used.
  ConnectionParams Params() const {
    ConnectionParams params;
    params.database = database;
    params.userName = "IBSYS";
    return params;
  }

  void Read() { ReadInstallationFacts(db, settings, service, *system, host, facts); }

  test::TempDir dir;
  std::string database;
  SharedSettings settings;
  ServiceConfig service;
  DbConnection db;
  ServiceClient services;
  std::unique_ptr<SystemFacts> system = MakeSystemFacts();
  RecordingHost host;
  InstallationFacts facts;
};

// Runs the same expectations on a plain and a compressed database. SetUp is replaced, not
// extended, so just the wanted kind is made.
class SampleFactsTest : public InstallationDbTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { Make(GetParam()); }
};

TEST_P(SampleFactsTest, ReadsEveryFactAndLogsTheApplications) {
  // A leftover value shows that the reading overwrites the company name and does not merely fill
  // an empty one.
  facts.companyName = "from the last run";
  Read();
  test::ExpectSampleFacts(facts);
  EXPECT_EQ(host.Lines(), (std::vector<std::string>{
                              "Kezelt cégek, modulok beolvasása", " - Kalvora3: Bérszámfejtés 16.1",
                              " - Kalvora5: Munkaügy, Ügyintézés", " - PLQ0: Alaprendszer", ""}));
  const auto& paragraphs = host.log.Paragraphs();
  EXPECT_TRUE(paragraphs[0].runs.at(0).font.bold);
  EXPECT_FALSE(paragraphs[1].runs.at(0).font.bold);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_TRUE(db.IsOpen());

  // The setting is a bare path without a host part, so the server name and the WMI target stay
  // empty and the whole text becomes the file path. FirebirdServerTest covers the form with a
  // host.
  EXPECT_EQ(settings.dbServer, "");
  EXPECT_EQ(settings.dbFilePath, database);
  EXPECT_EQ(facts.wmiTarget, "");
  EXPECT_EQ(facts.dataDrive, database);
  EXPECT_FALSE(facts.osName.empty());
}

INSTANTIATE_TEST_SUITE_P(Appls, SampleFactsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compressed" : "Plain"; });

TEST_F(InstallationDbTest, OnlyTheRegisteredSubTypePassesTheFilter) {
  Make(true);
  db.Open(Params());
  EXPECT_EQ(db.Query("SELECT APPLS FROM VQSYS").FieldText("APPLS"), kPlainAppls);

  // The connection stays open: the next query already returns the stored bytes, which begin with
  // the marker.
  db.UnregisterBlobFilter(kCompressedBlobSubType);
  const std::string raw = db.Query("SELECT APPLS FROM VQSYS").FieldText("APPLS");
  EXPECT_EQ(raw.substr(0, 5), kMarker);

  // A marked value in a binary blob of sub-type 0 is never decoded.
  db.RegisterBlobFilter(kCompressedBlobSubType, EncodeBlob, DecodeBlob);
  db.Close();  // the embedded engine gives the file to one process at a time
  // The seven bytes are the five of kMarker followed by 78 01, which are "x" and \x01. Without a
  // WHERE each row gets them, so it does not matter which row the query returns first.
  test::RunIsql(database, "UPDATE VQCLT SET LOGO = CAST(x'005a4950007801' AS BLOB SUB_TYPE 0);");
  db.Open(Params());
  EXPECT_EQ(db.Query("SELECT LOGO FROM VQCLT ORDER BY NN").FieldText("LOGO"), kMarker + "x\x01");
}

TEST_F(InstallationDbTest, DamagedCompressedValueFailsTheRead) {
  // The plain database gets a new APPLS column of the compressed sub-type, holding the marker and
  // then two bytes that do not decompress. The COMMIT in the middle is needed because Firebird
  // lets data statements use a new column only after the change of the table is committed.
  test::RunIsql(database,
                "ALTER TABLE VQSYS DROP APPLS; ALTER TABLE VQSYS ADD APPLS BLOB SUB_TYPE -15; "
                "COMMIT; UPDATE VQSYS SET APPLS = CAST(x'005a495000ffff' AS BLOB SUB_TYPE 0);");
  EXPECT_THROW(Read(), Error);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].details.find("Kitömörítési hiba"), std::string::npos);
}

struct BrokenCase {
  const char* name;
  const char* sql;      // run on the sample database before reading; empty: none
  const char* details;  // part of the error's message
};

// Each case damages the database in one way and expects the same two results: one error box naming
// the database, and the error itself thrown on to the caller.
class BrokenDatabaseTest : public InstallationDbTest,
                           public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenDatabaseTest, ShowsTheErrorBoxAndPassesTheErrorOn) {
  if (*GetParam().sql) test::RunIsql(database, GetParam().sql);
  // This case needs no SQL. It points the setting at a file that does not exist, and the expected
  // box message below is built from the changed setting.
  if (std::string(GetParam().name) == "MissingFile") settings.systemDatabase = dir / "none.fdb";
  try {
    Read();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().details), std::string::npos) << e.what();
  }
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].message,
            "Hiba az adatbázis megnyitása közben !;(" + settings.systemDatabase + ")");
  EXPECT_NE(host.errors[0].details.find(GetParam().details), std::string::npos)
      << host.errors[0].details;
  EXPECT_TRUE(host.log.Empty());  // nothing logged before the failure
}

// The column cases show that names and types are checked against a declaration: CHK turned into
// VARCHAR(10) is reported as Float expected and String found, even though the facts checked in
// these tests do not include it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDatabaseTest,
    ::testing::Values(
        BrokenCase{"DeclaredColumnMissing", "ALTER TABLE VQCLT DROP BNSZ3;",
                   "A(z) 'BNSZ3' mező nem található"},
        BrokenCase{"DeclaredColumnOfAnotherType",
                   "ALTER TABLE VQCLT DROP CHK; ALTER TABLE VQCLT ADD CHK VARCHAR(10);",
                   "Típuseltérés a(z) 'CHK' mezőnél, várt: Float, tényleges: String"},
        BrokenCase{"TextBlobDeclaredBinary",
                   "ALTER TABLE VQCLT DROP LOGO; ALTER TABLE VQCLT ADD LOGO BLOB SUB_TYPE TEXT;",
                   "Típuseltérés a(z) 'LOGO' mezőnél"},
        BrokenCase{"SystemColumnMissing", "ALTER TABLE VQSYS DROP USRNUM2;",
                   "A(z) 'USRNUM2' mező nem található"},
        BrokenCase{"SystemTableMissing", "DROP TABLE VQSYS;", "Table unknown"},
        BrokenCase{"MissingFile", "", "none.fdb"}),
    [](const auto& info) { return std::string(info.param.name); });

// No row is not an error. Old facts are cleared, and the install number is still joined from its
// two parts, so two empty parts leave the bare "/". The heading and the closing empty line are
// logged with no applications between them.
TEST_F(InstallationDbTest, SystemTableWithoutRowsGivesEmptyFacts) {
  test::RunIsql(database, "DELETE FROM VQSYS;");
  facts.installedVersion = "15.0.0.0";
  Read();
  EXPECT_EQ(facts.installedVersion, "");
  EXPECT_EQ(facts.userName, "");
  EXPECT_EQ(facts.installNumber, "/");
  EXPECT_EQ(facts.installDate, "");
  EXPECT_TRUE(facts.applicationNames.empty());
  EXPECT_EQ(facts.companyName, "Árvíztűrő Tükörfúrógép Zrt.");
  EXPECT_EQ(host.Lines(), (std::vector<std::string>{"Kezelt cégek, modulok beolvasása", ""}));
}

// The two tables are read independently: without client rows the old company name is cleared,
// while the facts from VQSYS still arrive.
TEST_F(InstallationDbTest, ClientTableWithoutRowsGivesEmptyCompany) {
  test::RunIsql(database, "DELETE FROM VQCLT;");
  facts.companyName = "from the last run";
  Read();
  EXPECT_EQ(facts.companyName, "");
  EXPECT_EQ(facts.installedVersion, "16.1.0.1");
}

// A NULL second part joins as empty text, so "1234", "/" and "" give "1234/".
TEST_F(InstallationDbTest, NullValuesReadAsEmptyText) {
  test::RunIsql(database, "UPDATE VQSYS SET USRNUM2 = NULL, APPLS = NULL, REGDATE = NULL;");
  Read();
  EXPECT_EQ(facts.installNumber, "1234/");
  EXPECT_EQ(facts.installDate, "");
  EXPECT_TRUE(facts.applicationNames.empty());
}

// The sample's 14:30:00 appears after the date in ExpectSampleFacts; at 00:00:00 the text ends
// with the day and its dot.
TEST_F(InstallationDbTest, AMidnightDateLeavesTheTimeOut) {
  test::RunIsql(database, "UPDATE VQSYS SET REGDATE = '2024-02-29 00:00:00';");
  Read();
  EXPECT_EQ(facts.installDate, "2024.02.29.");
}

// Closing comes before RunIsql because the embedded engine lets one process at a time have the
// file. The lists are emptied by hand, so the count of 3 comes from the second reading alone.
TEST_F(InstallationDbTest, EachRunReopensTheConnection) {
  Read();
  CloseDatabase(db, services);  // as the run does at its end
  test::RunIsql(database, "UPDATE VQSYS SET AKTVER = '16.2.0.0';");
  facts.applicationNames.clear();
  facts.applicationValues.clear();
  Read();
  EXPECT_EQ(facts.installedVersion, "16.2.0.0");
  EXPECT_EQ(facts.applicationNames.size(), 3u);
}

TEST_F(InstallationDbTest, LocalServiceManagerGivesTheServerVersion) {
  Read();
  // Read() has to come first here, since it fills settings.dbServer, which for a local path is the
  // empty name.
  ReadServerVersion(services, settings, service, facts);
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(facts.serverVersion.rfind("LI-V3.0", 0), 0u) << facts.serverVersion;
  EXPECT_NE(facts.serverVersion.find("Firebird"), std::string::npos);
  EXPECT_TRUE(services.IsAttached());

  CloseDatabase(db, services);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_FALSE(services.IsAttached());
  CloseDatabase(db, services);  // closing again raises nothing
}

TEST_F(InstallationDbTest, NumericAndDateValuesAsText) {
  db.Open(Params());
  const DataSet row = db.Query(
      "SELECT NN, CHK, REGDATE, CAST(1234.5 AS NUMERIC(15,2)) AS MONEY, "
      "CAST(-0.05 AS NUMERIC(9,2)) AS SMALL, CAST('ab' AS CHAR(5)) AS PADDED, "
      "CAST(12.5 AS FLOAT) AS F FROM VQCLT ORDER BY NN DESC");
  EXPECT_EQ(row.FieldText("nn"), "3");
  EXPECT_EQ(row.FieldText("CHK"), "3,5");
  EXPECT_EQ(row.FieldText("REGDATE"), "2022.01.10.");
  EXPECT_EQ(row.FieldText("MONEY"), "1234,5");
  EXPECT_EQ(row.FieldText("SMALL"), "-0,05");
  EXPECT_EQ(row.FieldText("PADDED"), "ab");
  EXPECT_EQ(row.FieldText("F"), "12,5");
  EXPECT_THROW(row.FieldText("NOPE"), DatabaseError);
}

struct ApplsCase {
  const char* name;
  std::string appls;
  std::vector<std::pair<std::string, std::string>> entries;
};

class ApplicationEntriesTest : public ::testing::TestWithParam<ApplsCase> {};

TEST_P(ApplicationEntriesTest, NamesAndTheirFirstValues) {
  EXPECT_EQ(ApplicationEntries(GetParam().appls), GetParam().entries);
}

// Each line gives one entry, but its value is looked up by name, ignoring case, and the first
// match wins: "kalvora3=C" after "Kalvora3=A" yields A. A line without "=" counts as an empty
// name, so "lonely" yields "first" when "=first" stands before it, and otherwise an empty value.
// CR, LF and CRLF each end a line; an empty line in the middle is an entry, while a line end at
// the very end adds none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationEntriesTest,
    ::testing::Values(
        ApplsCase{"Empty", "", {}},
        ApplsCase{"LineWithoutEquals", "Kalvora3=A\r\nlonely\r\n", {{"Kalvora3", "A"}, {"", ""}}},
        ApplsCase{"RepeatedNameShowsFirstValue",
                  "Kalvora3=A\nKalvora5=B\nkalvora3=C\n",
                  {{"Kalvora3", "A"}, {"Kalvora5", "B"}, {"kalvora3", "A"}}},
        ApplsCase{"LineWithoutEqualsTakesTheValueOfAnEmptyName",
                  "=first\nlonely",
                  {{"", "first"}, {"", "first"}}},
        ApplsCase{"OnlyTheFirstEqualsSplits", "PLQ0=a=b", {{"PLQ0", "a=b"}}},
        ApplsCase{"MixedLineEnds",
                  "A=1\rB=2\nC=3\r\n\r\nD=4",
                  {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"", ""}, {"D", "4"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq
