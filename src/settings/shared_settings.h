#pragma once
// The values every part of an update reads: folders of the run, the installation's database,
// the transfer type and the history keys. One instance lives for the whole process.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "uilib/formats.h"

namespace plq {

// A package unpacks to at most this many times its size, unless "UnpackRatio" says otherwise.
inline constexpr std::uint64_t kDefaultUnpackRatio = 200;

struct SharedSettings {
  std::string updaterFolder;                       // folder of the running program, ends with "/"
  std::string systemFolder;                        // the chosen installation's central folder
  std::string systemIniName = "KALVORA.INI";       // constant
  std::string systemDatabase = "ibsys.fdb";        // connection string ("sysData")
  std::string mapDatabase = "ibsys.fdb";           // "mapData"
  std::string groupName = "Kalvora HR";            // "grpName"
  std::string updateFolder;                        // updaterFolder + "update/"
  std::string stagingFolder;                       // updaterFolder + "updtmp/"
  std::string logFolder;                           // updaterFolder + "updlog/"
  std::string restoreFolder;                       // updaterFolder + "restore/": restore points
  std::string transferType = "HTTP";               // "HTTP" or "FTP"
  std::string lastReg;                             // stamp of the newest installation-specific file
  std::string lastUpd;                             // name of the last unpacked package
  DateTime updDate = DateTime::Now();              // date-time of the last update
  std::string dbServer, dbFilePath;                // parts of a connection string
  std::string zipNameCodePage = kDosNameCodePage;  // names in packages without the UTF-8 flag
  std::uint64_t unpackRatio = kDefaultUnpackRatio;  // how many times its size a package unpacks to
};

// The proxy fields of the wizard's proxy sheet.
struct ProxyFields {
  bool enabled = false;    // cbProxy
  std::string server;      // edServer
  int port = 0;            // edPort
  std::string userName;    // edName
  std::string password;    // edPassword (clear, in memory only)
  bool basicAuth = false;  // cbAut
};

// What the wizard's controls hold when the run starts.
struct WizardState {
  std::string selPath;        // edSelPath: installation folder
  std::string srcPath;        // edSrcPath: local source folder
  bool useNet = true;         // cbNet: "Frissítés az Internetről!"
  bool clearHistory = false;  // cbDel: "Előzmények törlése"
  ProxyFields proxy;
  // plq --unattended or --check, not a person at the wizard: a module the vendor rolls out
  // gradually waits for this installation's turn.
  bool unattended = false;
};

// Endpoints and accounts of the vendor's services: updater INI, section "service".
// Passwords are held here in clear only after unprotecting; they are stored protected.
struct ServiceConfig {
  std::string updateDomain, ftpUserName, ftpPassword, homePageUrl;
  std::string smtpHost, smtpUserName, smtpPassword, smtpCaFile;
  int smtpPort = 587;
  std::string notifySender, notifyRecipient;
  std::string dbUserName = "IBSYS", dbPassword;
  // The CA file that verifies an "https://" update server (empty: the system's CAs).
  std::string updateCaFile;
  // The vendor's Ed25519 public key (PEM text, or the name of a PEM file): when set, every
  // source must carry a manifest signed with it.
  std::string vendorPublicKey;
  std::string zipNameCodePage = kDosNameCodePage;  // "ZipCodePage": DOS code page of packers
  // "UnpackRatio": a package may unpack to at most this many times its own size (its
  // entries' declared sizes summed), so that a small package cannot fill the disk.
  std::uint64_t unpackRatio = kDefaultUnpackRatio;
  // "RetryPauses": seconds to wait before each retry of a broken download ("1,5,15"); an
  // empty value retries nothing.
  std::vector<std::chrono::seconds> retryPauses{std::chrono::seconds(1), std::chrono::seconds(5),
                                                std::chrono::seconds(15)};
  // Every transfer's deadline: its expected size at "MinTransferRate" (byte/s) plus
  // "TransferAllowance" (seconds).
  std::int64_t minTransferRate = 4096;
  std::int64_t transferAllowance = 60;
  // "MetricsFile": where runs and checks write their figures for the node exporter's textfile
  // collector (empty: nowhere; relative names from the updater's folder).
  std::string metricsFile;
  // "RestorePoints": how many restore points an installation keeps (0: none are taken), and
  // "RestorePointsMaxMB": how much room they may take together (the newest always stays).
  int restorePoints = 3;
  std::int64_t restorePointsMaxMB = 2048;
  // "WhenUsersConnected": what a run without a window does while others are attached to the
  // database: "refuse" (end before any change), "wait:MINUTES" (look again every
  // "UsersConnectedPoll" seconds until the time is up, then refuse) or "ignore".
  enum class UsersConnected { Refuse, Wait, Ignore };
  UsersConnected whenUsersConnected = UsersConnected::Refuse;
  std::chrono::seconds usersConnectedWait{0};
  std::chrono::seconds usersConnectedPoll{10};
  // "DatabaseBackup": back up the databases before the first command of a run whose scripts
  // copy an ".inf" file ("rebuild"), of every installing run ("always"), or "never";
  // "DatabaseBackupVerify" 1: a test restore of each backup into a temporary file.
  enum class DatabaseBackup { Rebuild, Always, Never };
  DatabaseBackup databaseBackup = DatabaseBackup::Rebuild;
  bool databaseBackupVerify = false;
  // "FreeSpaceMarginMB": room left on every file system after what a run needs there.
  std::int64_t freeSpaceMarginMB = 64;
  // What each run's end keeps: run logs of "LogRetentionDays" days, at most
  // "LogRetentionCount" of them; cached packages some catalogue of the last
  // "PackageRetentionRuns" runs named; partial downloads of "PartialRetentionDays" days.
  int logRetentionDays = 180;
  int logRetentionCount = 200;
  int packageRetentionRuns = 3;
  int partialRetentionDays = 7;
};

}  // namespace plq
