#include "transfer/download_client.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "archive/zip_reader.h"
#include "packages/extract.h"
#include "packages/text_lines.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_search.h"
#include "platform/paths.h"
#include "transfer/host_progress.h"
#include "transfer/proxy_settings.h"
#include "transfer/signed_source.h"
#include "transfer/transfer_bounds.h"
#include "uilib/file_util.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"

namespace plq {

namespace {

// The largest catalogue ("update.ini") taken: far beyond any real one, far below what would
// strain the memory.
constexpr std::uint64_t kCatalogueLimit = 64ull << 20;

void CheckCatalogueSize(std::uint64_t size, const std::string& file) {
  if (size > kCatalogueLimit)
    throw Error(file + ": a katalógus túl nagy (" + std::to_string(size) + " byte, legfeljebb " +
                std::to_string(kCatalogueLimit) + ")");
}

constexpr int kDownloadFailed = 64168;  // "Hiba! Sikertelen letöltés!"
constexpr int kNoUpdate = 64175;        // "Nem található frissítés (v:%s)!"

// Deletes a file; a missing one is no error.
void DeleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw OsError(errno, path);
}

}  // namespace

DownloadClient::DownloadClient(RunHost& host, const SharedSettings& settings,
                               const WizardState& wizard, const ServiceConfig& service)
    : host_(host), settings_(settings), wizard_(wizard), service_(service) {}

SourceKind DownloadClient::Kind() const {
  return SelectSource(wizard_.useNet, settings_.transferType);
}

const std::string& DownloadClient::BuildSourceLocation(const std::string& installedVersion) {
  installedVersion_ = installedVersion;
  sourceLocation_ =
      plq::BuildSourceLocation(Kind(), service_.updateDomain, installedVersion, wizard_.srcPath);
  return sourceLocation_;
}

void DownloadClient::SetGaugeShare(std::int64_t start, std::int64_t share) {
  gaugeStart_ = start;
  gaugeShare_ = share;
}

void DownloadClient::SetStallLimit(std::chrono::seconds limit) {
  http_.SetStallLimit(limit);
  ftp_.stallLimit = limit;
}

TransferBounds DownloadClient::Bounds(const std::string& remotePath) const {
  TransferBounds bounds;
  bounds.minRate = service_.minTransferRate;
  bounds.allowance = std::chrono::seconds(service_.transferAllowance);
  bounds.maxBytes = expectedSize_ ? *expectedSize_ : sizeBound_;
  // A small file's fixed bound is no size to take time from: a few kilobytes must not get
  // the hour that the bound would at the minimum rate.
  bounds.ceilingOnly = !expectedSize_ && sizeBound_ >= 0;
  if (manifest_) {
    // A signed file is never taken beyond its signed size; one the vendor did not sign is
    // not asked for at all.
    const ManifestFile* entry = manifest_->Find(remotePath);
    if (!entry) throw FileRefused(remotePath + ": nem szerepel a tartalomjegyzékben");
    bounds.maxBytes = entry->size;
    bounds.ceilingOnly = false;
  }
  return bounds;
}

void DownloadClient::Fetch(SourceKind kind, const std::string& remotePath,
                           const std::string& target) {
  const TransferBounds bounds = Bounds(remotePath);
  const TransferProgress progress =
      BoundedProgress(bounds, HostProgress(host_, gaugeStart_, gaugeShare_, remotePath));
  // Whatever way the transfer ends, its progress line goes with it.
  struct StepEnd {
    RunHost& host;
    ~StepEnd() { host.StepEnded(); }
  } stepEnd{host_};
  arrivedDigest_.reset();
  arrivalChecked_ = false;
  try {
    FetchResumable(kind, remotePath, target, bounds, progress);
  } catch (const BodyTooLong& e) {
    // Longer than signed: a refusal like any other difference from the manifest.
    if (manifest_) throw FileRefused(remotePath + ": " + e.what());
    throw;
  }
  if (manifest_ && !arrivalChecked_) {
    try {
      if (arrivedDigest_)
        CheckAgainstManifest(*manifest_, remotePath, target, [&] { return *arrivedDigest_; });
      else
        CheckAgainstManifest(*manifest_, remotePath, target);
    } catch (const Error&) {
      std::error_code ec;
      std::filesystem::remove(target, ec);  // refused bytes stay nowhere
      throw;
    }
  }
  // A package that arrived in the cache gives its entries to the packages after it.
  if (cacheIndex_ && expectedSize_ &&
      cacheIndex_->Folder() == std::filesystem::path(target).parent_path().string())
    cacheIndex_->Add(target);
}

bool DownloadClient::MatchesManifest(const std::string& name, const std::string& path) const {
  if (!manifest_) return true;
  try {
    CheckAgainstManifest(*manifest_, name, path);
    return true;
  } catch (const Error&) {
    return false;
  }
}

bool DownloadClient::DownloadFile(const std::string& name, const std::string& targetFolder,
                                  bool reportFailure) {
  struct ShareReset {
    DownloadClient& client;
    ~ShareReset() {
      client.SetGaugeShare(0, 0);
      client.SetSizeBound(-1);
      client.expectedSize_.reset();
      client.reportRetries_ = true;
    }
  } shareReset{*this};
  host_.ProcessEvents();
  lastFailure_.clear();
  // A caller that tries another name hears nothing of this one, retries included.
  reportRetries_ = reportFailure;
  // The current folder stays where the program started: folders given relative to it
  // (the source, the installation) must keep meaning the same place.

  const std::string remotePath = ToNativeSeparators(name);
  try {
    CheckRelativeName(name);
    const std::string target = ResolvePath(PathWithSlash(targetFolder) + remotePath);
    Fetch(Kind(), remotePath, target);
    if (!FileExists(target)) throw Error("Az állomány nem érkezett meg: " + target);
    return true;
  } catch (const SilentAbort&) {
    throw;
  } catch (const SourceRefused& refused) {
    // A refusal is logged even when the caller would try another name: it is no absence.
    LogRefusal(host_.Log(), refused, sourceLocation_ + remotePath);
    lastFailure_ = refused.what();
    if (!reportFailure) return false;
    throw;
  } catch (const std::exception& e) {
    // With reportFailure false the caller tries another name: the failure stays unlogged.
    lastFailure_ = e.what();
    if (!reportFailure) return false;
    LogDocument& log = host_.Log();
    log.AddErr("");
    log.AddErr(LoadStr(kDownloadFailed), true);
    log.AddErr(sourceLocation_ + (Kind() == SourceKind::Folder ? name : remotePath));
    log.AddErr(MessageOf(e));  // the reason (a full disk, a refused connection ...)
    throw;
  }
}

bool DownloadClient::FetchCatalogue(CatalogueList& catalogueList) {
  host_.ProcessEvents();
  catalogueList.clear();
  LogDocument& log = host_.Log();
  log.AddInf(" - update.ini");

  const std::string stagedArchive = settings_.stagingFolder + "update.mod";
  const std::string stagedCatalogue = settings_.stagingFolder + "update.ini";
  try {
    const SourceKind kind = Kind();
    if (kind != SourceKind::Folder) {
      Fetch(kind, "update.mod", stagedArchive);
    } else if (FileExists(ResolvePath(sourceLocation_ + "update.mod"))) {
      Fetch(kind, "update.mod", stagedArchive);
    } else if (FileExists(ResolvePath(sourceLocation_ + "update.ini"))) {
      Fetch(kind, "update.ini", stagedCatalogue);
    } else {
      throw OsError(ENOENT, FileAction::Open, sourceLocation_ + "update.ini");
    }
  } catch (const SilentAbort&) {
    throw;
  } catch (const SourceRefused& refused) {
    LogRefusal(log, refused, sourceLocation_);
    throw RefusedAbort();
  } catch (const std::exception& error) {
    log.AddInf("");
    log.AddErr(Fmt(LoadStr(kNoUpdate), installedVersion_), true);
    log.AddErr(sourceLocation_);
    log.AddInf(MessageOf(error));
    log.AddInf("");
    throw SilentAbort();
  }

  // The archive may spell the entry in any letter case. Every copy left by an earlier run goes
  // first, so that only this run's catalogue can be found afterwards.
  for (const std::string& stale : FindFiles("update.ini", settings_.updateFolder))
    DeleteFile(stale);
  const std::string catalogue = settings_.updateFolder + "update.ini";
  if (FileExists(stagedArchive)) {
    // A catalogue is a few kilobytes of text: one that would unpack beyond the bound is
    // refused before it is unpacked or read.
    ZipReader reader(stagedArchive, settings_.zipNameCodePage);
    for (const auto& entry : reader.Entries())
      if (EqualsNoCase(FileNameOf(ToNativeSeparators(entry.name)), "update.ini"))
        CheckCatalogueSize(entry.size, stagedArchive);
    ExtractPackage(stagedArchive, settings_.updateFolder, {"update.ini"}, host_,
                   settings_.zipNameCodePage);
  } else if (FileExists(stagedCatalogue)) {
    CopyFileAtomic(stagedCatalogue, catalogue);
  }
  const std::vector<std::string> found = FindFiles("update.ini", settings_.updateFolder);
  if (found.size() != 1) return false;
  CheckCatalogueSize(FileSize64(found.front()), found.front());
  catalogueList = ReadAnsiLines(found.front());
  return true;
}

void DownloadClient::CheckProxyConnection(const std::string& homePageUrl) {
  http_.proxy = ApplyProxySettings(wizard_.proxy);
  plq::CheckProxyConnection(http_.proxy, homePageUrl, host_);
}

void DownloadClient::CloseConnections() noexcept {
  http_.Disconnect();
  ftp_.Disconnect();
}

}  // namespace plq
