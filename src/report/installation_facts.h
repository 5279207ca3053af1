#pragma once
// What the updater knows about the installed system: read from its database at the start of
// every run, with the facts of the database's machine. The run, the module selection and
// the notification read it.
#include <string>
#include <vector>

namespace plq {

inline constexpr const char* kNotAvailable = "(N/A)";

struct InstallationFacts {
  std::string installedVersion;  // AKTVER: names the version folder on the update source
  std::string userName;          // USRNAME
  std::string installNo1;        // USRNUM
  std::string installNo2;        // USRNUM2
  std::string installNumber;     // installNo1 + "/" + installNo2
  std::string installDate;       // REGDATE in the program's date-time format
  std::vector<std::string> applicationNames;   // names of the APPLS entries, in order
  std::vector<std::string> applicationValues;  // their values, same order
  std::string companyName;                     // CEG of VQCLT's first row by NN; empty without rows
  std::string serverVersion;                   // the database server's version text

  // The database's machine (empty name: this machine).
  std::string wmiTarget;                         // the connection string's server part
  std::string dataDrive;                         // on this platform the database file's path
  std::string osName, computerName, domainName;  // set anew every run
  // The disk holding the database; kept from run to run until found again.
  std::string partitionId = kNotAvailable;
  std::string diskModel = kNotAvailable;
  std::string diskSerial = kNotAvailable;
};

}  // namespace plq
