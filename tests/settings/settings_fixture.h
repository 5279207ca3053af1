#pragma once
// A machine of its own for each test: a private registry folder and an updater program path
// inside a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/updater_program.h"
#include "support/temp_dir.h"

namespace plq::test {

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("PLQ_REGISTRY_DIR", registryDir.c_str(), 1);
    SetUpdaterProgramPath(program);
  }
  void TearDown() override {
    SetUpdaterProgramPath("");
    unsetenv("PLQ_REGISTRY_DIR");
  }

  TempDir dir;
  std::string registryDir = dir / "registry";
  std::string program = dir / "Updater/plq";
};

}  // namespace plq::test
