#pragma once
// What the restore tests look at: an installation's whole state (files with their bits and
// times, folders, the history values), and the restore modes run in process.
#include <string>
#include <vector>

#include "../run/installation_fixture.h"

namespace plq::test {

// The installation folder's files (content, permission bits, modification time), folders
// and links, and the INI's history values (the INI's other lines are the administrator's).
Tree State(const TestInstallation& t);

// `plq --restore`, `--restore --list`, `--verify`, `--release` over the installation.
RunResult Restore(const TestInstallation& t, const std::string& to = "", bool force = false);
RunResult ListPoints(const TestInstallation& t);
RunResult Verify(const TestInstallation& t);
RunResult Release(const TestInstallation& t, const std::vector<std::string>& modules = {});

// The default source with one more module for `component`: "0004" (or `name`) replacing
// hrmain.exe and adding lib/new.dll.
std::vector<TestModule> WithSecondUpdate(const std::string& name = "0004",
                                         const std::string& component = "*");

bool HasLine(const RunResult& r, const std::string& line);
bool HasText(const RunResult& r, const std::string& text);

}  // namespace plq::test
