#pragma once
// The facts of the database's machine for InstallationFacts, and a program file's version.
#include <string>

namespace plq {

class SystemFacts;
struct InstallationFacts;

// Fills osName, computerName (with "." and the domain when there is one) and domainName
// anew from facts.wmiTarget, and the disk fields from the disk under facts.dataDrive;
// the disk fields keep their values when that disk cannot be found. Never throws.
void ReadSystemFacts(SystemFacts& system, InstallationFacts& facts);

// "major.minor.release.build" of a program file's version record; empty without one.
std::string FileVersionText(const std::string& fileName);

}  // namespace plq
