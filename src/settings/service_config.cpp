#include "settings/service_config.h"

#include "platform/codepage.h"
#include "platform/error.h"

namespace plq {
namespace {

constexpr char kSection[] = "service";
// Both the name check and the storing go by this list, but LoadServiceConfig names its secrets
// itself: a new one has to be added in both places.
constexpr const char* kSecretNames[] = {"FtpPassword", "SmtpPassword", "DbPassword"};

// "1,5,15": whole seconds, at most an hour each; anything else keeps the defaults.
std::vector<std::chrono::seconds> ReadRetryPauses(std::string text,
                                                  const std::vector<std::chrono::seconds>& def) {
  // Spaces go first, so "1, 5, 15" reads like "1,5,15". Empty text never enters the loop and gives
  // an empty list, not the defaults.
  std::erase(text, ' ');
  std::vector<std::chrono::seconds> pauses;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    // The length is tested before std::stoi runs, so the number cannot overflow. "3600" passes;
    // "3601", "00005" and the empty item in "1,,5" each bring back the whole default list.
    if (item.empty() || item.size() > 4 ||
        item.find_first_not_of("0123456789") != std::string::npos || std::stoi(item) > 3600)
      return def;
    pauses.emplace_back(std::stoi(item));
    // Steps over the comma. After "1,5," start equals the text's size and the loop ends, so one
    // trailing comma is accepted.
    start = end + 1;
  }
  return pauses;
}

// "refuse", "wait:MINUTES" (1 to 1440) or "ignore", any letter case; anything else refuses,
// the safe choice.
void ReadUsersConnected(std::string text, ServiceConfig& c) {
  std::erase(text, ' ');
  c.whenUsersConnected = ServiceConfig::UsersConnected::Refuse;
  if (EqualsNoCase(text, "ignore")) {
    c.whenUsersConnected = ServiceConfig::UsersConnected::Ignore;
  } else if (text.size() > 5 && EqualsNoCase(text.substr(0, 5), "wait:")) {
    const std::string minutes = text.substr(5);
    if (minutes.size() <= 4 && minutes.find_first_not_of("0123456789") == std::string::npos &&
        std::stoi(minutes) >= 1 && std::stoi(minutes) <= 1440) {
      c.whenUsersConnected = ServiceConfig::UsersConnected::Wait;
      c.usersConnectedWait = std::chrono::minutes(std::stoi(minutes));
    }
  }
}

ServiceConfig::DatabaseBackup ReadDatabaseBackup(const std::string& text) {
  if (EqualsNoCase(text, "always")) return ServiceConfig::DatabaseBackup::Always;
  if (EqualsNoCase(text, "never")) return ServiceConfig::DatabaseBackup::Never;
  return ServiceConfig::DatabaseBackup::Rebuild;
}

}  // namespace

ServiceConfig LoadServiceConfig(const IniFile& ini, DataProtection& protection) {
  ServiceConfig c;
  auto text = [&](const char* key, const std::string& def) {
    return ini.ReadString(kSection, key, def);
  };
  auto secret = [&](const char* key) { return protection.Unprotect(text(key, "")); };
  c.updateDomain = text("UpdateDomain", c.updateDomain);
  c.ftpUserName = text("FtpUserName", c.ftpUserName);
  c.ftpPassword = secret("FtpPassword");
  c.homePageUrl = text("HomePageUrl", c.homePageUrl);
  c.smtpHost = text("SmtpHost", c.smtpHost);
  c.smtpUserName = text("SmtpUserName", c.smtpUserName);
  c.smtpPassword = secret("SmtpPassword");
  c.smtpCaFile = text("SmtpCaFile", c.smtpCaFile);
  long long port = ini.ReadInteger(kSection, "SmtpPort", c.smtpPort);
  if (port > 0 && port <= 65535) c.smtpPort = static_cast<int>(port);
  c.notifySender = text("NotifySender", c.notifySender);
  c.notifyRecipient = text("NotifyRecipient", c.notifyRecipient);
  c.dbUserName = text("DbUserName", c.dbUserName);
  c.dbPassword = secret("DbPassword");
  c.updateCaFile = text("UpdateCaFile", c.updateCaFile);
  c.vendorPublicKey = text("VendorPublicKey", c.vendorPublicKey);
  const long long rate = ini.ReadInteger(kSection, "MinTransferRate", c.minTransferRate);
  if (rate > 0) c.minTransferRate = rate;
  const long long allowance = ini.ReadInteger(kSection, "TransferAllowance", c.transferAllowance);
  if (allowance > 0) c.transferAllowance = allowance;
  c.metricsFile = text("MetricsFile", c.metricsFile);
  const long long ratio = ini.ReadInteger(kSection, "UnpackRatio", 0);
  if (ratio > 0) c.unpackRatio = static_cast<std::uint64_t>(ratio);
  const long long points = ini.ReadInteger(kSection, "RestorePoints", c.restorePoints);
  if (points >= 0 && points <= 1000) c.restorePoints = static_cast<int>(points);
  const long long room = ini.ReadInteger(kSection, "RestorePointsMaxMB", c.restorePointsMaxMB);
  if (room >= 0 && room <= (1LL << 30)) c.restorePointsMaxMB = room;
  ReadUsersConnected(text("WhenUsersConnected", "refuse"), c);
  const long long poll = ini.ReadInteger(kSection, "UsersConnectedPoll", 10);
  if (poll >= 1 && poll <= 600) c.usersConnectedPoll = std::chrono::seconds(poll);
  c.databaseBackup = ReadDatabaseBackup(text("DatabaseBackup", "rebuild"));
  c.databaseBackupVerify = ini.ReadInteger(kSection, "DatabaseBackupVerify", 0) == 1;
  const long long margin = ini.ReadInteger(kSection, "FreeSpaceMarginMB", c.freeSpaceMarginMB);
  if (margin >= 0 && margin <= (1LL << 20)) c.freeSpaceMarginMB = margin;
  // A value out of range keeps the default: nothing is deleted by a typing mistake.
  const auto count = [&](const char* key, int& into, long long low, long long high) {
    const long long v = ini.ReadInteger(kSection, key, into);
    if (v >= low && v <= high) into = static_cast<int>(v);
  };
  count("LogRetentionDays", c.logRetentionDays, 1, 36500);
  count("LogRetentionCount", c.logRetentionCount, 1, 1000000);
  count("PackageRetentionRuns", c.packageRetentionRuns, 1, 1000);
  count("PartialRetentionDays", c.partialRetentionDays, 1, 36500);
  const std::string codePage = text("ZipCodePage", "");
  if (!codePage.empty()) c.zipNameCodePage = CheckedCodePageName(codePage);
  if (ini.ValueExists(kSection, "RetryPauses"))
    c.retryPauses = ReadRetryPauses(text("RetryPauses", ""), c.retryPauses);
  return c;
}

bool IsServiceSecretName(const std::string& name) {
  for (const char* known : kSecretNames)
    if (EqualsNoCase(name, known)) return true;
  return false;
}

void StoreServiceSecret(IniFile& ini, const std::string& name, const std::string& clear,
                        DataProtection& protection) {
  for (const char* known : kSecretNames) {
    if (EqualsNoCase(name, known)) {
      // Written under the listed spelling, not the caller's: "ftppassword" is stored as
      // "FtpPassword".
      ini.WriteString(kSection, known, protection.Protect(clear));
      return;
    }
  }
  throw Error("Ismeretlen jelszónév: " + name + " (FtpPassword, SmtpPassword vagy DbPassword)");
}

}  // namespace plq
