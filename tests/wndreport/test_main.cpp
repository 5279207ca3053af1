// The window report's tests run inside the program's own application object, so an error that
// escapes a shortcut's action reaches the same error box as in the program.
#include <gtest/gtest.h>

#include "gui/application.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Test discovery runs without the tests' environment: no display is needed anywhere.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A report's document is never shown in a word processor's window during the tests.
  if (!qEnvironmentVariableIsSet("PLQ_LAUNCH_RECORD")) qputenv("PLQ_LAUNCH_RECORD", "/dev/null");
  plq::PlqApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
