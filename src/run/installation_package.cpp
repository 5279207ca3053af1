/*
 * Tries the two package names, the more specific first, and hands the first one that arrives to
 * DeliverInstallationPackage, whose answer decides between Delivered and None. A manifest changes
 * what a name that cannot be had means: without one the next name is tried, with one a listed name
 * that fails ends the attempt.
 */
#include "run/installation_package.h"

#include "packages/staging.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "settings/shared_settings.h"
#include "transfer/file_source.h"
#include "trust/source_manifest.h"
#include "uilib/file_util.h"

namespace plq {

InstallationPackage FetchInstallationPackage(const std::string& installNo1,
                                             const std::string& installNo2,
                                             SharedSettings& settings, FileSource& source,
                                             const SourceManifest* manifest, RunHost& host,
                                             RunFlags& flags) {
  // Emptied before the loop, so that a package left by an earlier run cannot be taken for this
  // one's.
  const std::string regFolder = settings.stagingFolder + "RegNum/";
  DeleteFolder(regFolder);
  MakeFolders(regFolder);

  // For the numbers "12" and "34" this asks for "1234.mod", then "12.mod".
  for (const std::string& file : {installNo1 + installNo2 + ".mod", installNo1 + ".mod"}) {
    const std::string name = "RegNum\\" + file;
    if (manifest) {
      // The vendor signed this package for this installation: withheld or refused, it is a
      // failed download, never a quiet absence.
      if (!manifest->Find(name)) continue;
      try {
        source.DownloadFile(name, settings.stagingFolder, true);
      } catch (const Error&) {
        // The second name is not tried after this.
        return InstallationPackage::Failed;  // the download logged its block
      }
    } else if (!source.DownloadFile(name, settings.stagingFolder, false)) {
      continue;
    }
    return DeliverInstallationPackage(regFolder + file, settings, host, flags)
               ? InstallationPackage::Delivered
               : InstallationPackage::None;
  }
  return InstallationPackage::None;
}

}  // namespace plq
