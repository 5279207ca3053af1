#include "report/system_info.h"

#include "platform/system_facts.h"
#include "report/installation_facts.h"
#include "uilib/file_util.h"

namespace plq {

void ReadSystemFacts(SystemFacts& system, InstallationFacts& facts) {
  facts.osName.clear();
  facts.computerName.clear();
  facts.domainName.clear();
  // These facts only go into the notification: a failure here must not stop the run.
  try {
    MachineNames names = system.ReadMachineNames(facts.wmiTarget);
    facts.osName = names.osName;
    facts.domainName = names.domainName;
    facts.computerName = names.computerName;
    if (!facts.domainName.empty()) facts.computerName += "." + facts.domainName;
    if (auto disk = system.LocateDisk(facts.wmiTarget, facts.dataDrive)) {
      facts.partitionId = disk->partitionId;
      facts.diskModel = disk->model;
      facts.diskSerial = disk->serial;
    }
  } catch (const std::exception&) {
  }
}

std::string FileVersionText(const std::string& fileName) {
  try {
    return GetFileVersion(fileName).text;
  } catch (const std::exception&) {
    return {};  // an unreadable file has no version record either
  }
}

}  // namespace plq
