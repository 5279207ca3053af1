// The wizard test runs inside the program's own application object, offscreen.
#include <gtest/gtest.h>

#include "gui/application.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  plq::PlqApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
