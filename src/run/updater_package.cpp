#include "run/updater_package.h"

#include "platform/error.h"
#include "platform/format_text.h"
#include "run/texts.h"
#include "settings/shared_settings.h"
#include "transfer/file_source.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {

std::string FetchUpdaterPackage(const SharedSettings& settings, FileSource& source, RunHost& host) {
  LogDocument& log = host.Log();
  const std::string package = "PLQ.mod";
  log.AddInf(" - " + package, false);
  bool arrived = false;
  try {
    arrived = source.DownloadFile(package, settings.stagingFolder, true);
  } catch (const Error&) {
    // The download's failure block already names the file and the reason: not again.
    throw SilentAbort();
  }
  if (!arrived) {
    log.AddErr(Fmt(texts::kPackageNotArrived, package), false);
    throw SilentAbort();
  }
  return settings.stagingFolder + package;
}

}  // namespace plq
