#pragma once
// The download client: brings the update's files from the run's source (HTTP, FTP or a
// folder) into the updater's local folders. One object for the program's lifetime; it owns
// the HTTP client (cookies last as long as it does) and the FTP client.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "packages/catalogue.h"
#include "settings/shared_settings.h"
#include "transfer/cache_index.h"
#include "transfer/file_source.h"
#include "transfer/ftp_client.h"
#include "transfer/http_client.h"
#include "transfer/source_location.h"
#include "transfer/transfer_bounds.h"
#include "trust/source_manifest.h"

namespace plq {

class RunHost;

class DownloadClient : public FileSource {
 public:
  // The referenced objects must outlive the client. The source (cbNet, the transfer type)
  // and the proxy page's fields are read at each request.
  DownloadClient(RunHost& host, const SharedSettings& settings, const WizardState& wizard,
                 const ServiceConfig& service);

  // Builds SourceLocation for the run from the wizard's state and the installed version;
  // it stays fixed until the next call.
  const std::string& BuildSourceLocation(const std::string& installedVersion);
  const std::string& SourceLocation() const { return sourceLocation_; }

  // Brings "update.mod" (a folder source: else "update.ini") into the staging folder,
  // unpacks "update.ini" into the update folder and loads its lines (UTF-8) into
  // `catalogueList`. True when "update.ini" is there afterwards. A failure to fetch is
  // logged and ends the run with SilentAbort.
  bool FetchCatalogue(CatalogueList& catalogueList);

  bool DownloadFile(const std::string& name, const std::string& targetFolder,
                    bool reportFailure) override;
  // Why the last DownloadFile failed (empty after a success): the transfer's own reason,
  // for a caller that reports the failure itself.
  const std::string& LastFailure() const { return lastFailure_; }

  // The next DownloadFile moves the gauge from `start` by at most `share` as bytes arrive
  // (share 0: the gauge is left alone). Applies to one call only.
  void SetGaugeShare(std::int64_t start, std::int64_t share);
  // The next DownloadFile takes no more than `bytes` (-1: no bound) when no manifest states
  // the file's size: the catalogue's size of a package, a fixed bound for a small file.
  // Applies to one call only.
  void SetSizeBound(std::int64_t bytes) { sizeBound_ = bytes; }

  // The size the next DownloadFile's file must have (the catalogue's): a longer answer is
  // refused and a resumed file of another size is fetched again whole. Applies to one call.
  void ExpectSize(std::int64_t size) { expectedSize_ = size; }

  // Copies the proxy page's fields into the HTTP client and tests them with a HEAD of
  // `homePageUrl` (see CheckProxyConnection in proxy_settings.h). Throws NetError.
  void CheckProxyConnection(const std::string& homePageUrl);
  // The HTTP client's proxy parameters as last applied: what the run stores after the test.
  const ProxyParams& ProxyParameters() const { return http_.proxy; }

  // From now on every file fetched must match its entry in `manifest`; one that does not is
  // deleted, logged as refused and counts as failed.
  void RequireManifest(SourceManifest manifest) { manifest_ = std::move(manifest); }
  // The manifest every file must match, or null without a signed source.
  const SourceManifest* Manifest() const { return manifest_ ? &*manifest_ : nullptr; }
  // Whether a file already here (a cached package) may be used as `name`: always without a
  // manifest, else only when it matches its entry.
  bool MatchesManifest(const std::string& name, const std::string& path) const;

  // Closes the HTTP and FTP connections; cookies stay. Throws nothing.
  void CloseConnections() noexcept;
  // Lets the index of the cached packages' entries go once the packages are in (a later
  // download reads the cache again).
  void ForgetCacheIndex() noexcept { cacheIndex_.reset(); }

  // How long a transfer may receive nothing before it fails (120 s unless changed).
  void SetStallLimit(std::chrono::seconds limit);

 private:
  SourceKind Kind() const;
  // The size bound and deadline of a transfer of remotePath; throws SourceRefused for a
  // name the manifest does not hold.
  TransferBounds Bounds(const std::string& remotePath) const;
  // Brings remotePath ("/" between folders) from the source to `target`.
  void Fetch(SourceKind kind, const std::string& remotePath, const std::string& target);

  // Brings the file with retries after breaks, resuming where a break left it; a resumed
  // file that fails its size or hash is fetched once more from its first byte.
  void FetchResumable(SourceKind kind, const std::string& remotePath, const std::string& target,
                      const TransferBounds& bounds, const TransferProgress& progress);
  // How one attempt ended.
  enum class Fetched {
    Whole,    // the file from its first byte
    Resumed,  // the file, continuing bytes kept from an earlier attempt
    Tail,     // only the tail that was asked for (into `tail`)
  };
  // One attempt within `bounds`. With `tail`, the file's last ReuseTailLength bytes are asked
  // for, to build the file from the cache; a server that sends the whole file instead gives
  // the download itself, and is asked for no more ranges.
  Fetched FetchOnce(SourceKind kind, const std::string& remotePath, const std::string& target,
                    const TransferBounds& bounds, const TransferProgress& progress,
                    std::string* tail = nullptr);
  // The entries of the packages in `folder`, read at the first call for that folder and
  // extended as packages arrive there.
  CacheIndex& CacheIndexFor(const std::string& folder);
  // Whether the file at `url` may be built from the cache: its server is not known to
  // ignore Range.
  bool MayAskRanges(const std::string& url) const;
  // The HTTP client's proxy, CA file and body bound for the next request.
  void PrepareHttp(std::int64_t maxBodySize);
  // Waits before a retry, letting the window breathe.
  void PauseBeforeRetry(std::chrono::seconds pause);
  // The size the file must have, when known: the manifest's, else the expected size.
  std::optional<std::int64_t> SizeBound(const std::string& remotePath) const;

  RunHost& host_;
  const SharedSettings& settings_;
  const WizardState& wizard_;
  const ServiceConfig& service_;
  HttpClient http_;
  FtpClient ftp_;
  std::string sourceLocation_;
  std::string installedVersion_;
  std::int64_t gaugeStart_ = 0;
  std::int64_t gaugeShare_ = 0;
  std::int64_t sizeBound_ = -1;
  std::string lastFailure_;
  std::optional<SourceManifest> manifest_;
  std::optional<std::int64_t> expectedSize_;
  bool reportRetries_ = true;
  // The last file fetched: its SHA-256 when it was hashed from its first byte as it
  // arrived, or whether it was checked against the manifest already.
  std::optional<std::string> arrivedDigest_;
  bool arrivalChecked_ = false;
  std::unique_ptr<CacheIndex> cacheIndex_;
  // The servers ("scheme://host:port") that answered a request for a range with the whole
  // file.
  std::set<std::string> rangeIgnoringServers_;
};

}  // namespace plq
