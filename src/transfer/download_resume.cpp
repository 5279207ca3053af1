// The download client's way through a bad link: retries with growing pauses, and resuming
// from the bytes an earlier attempt kept (HTTP Range with If-Range, FTP REST, a folder copy
// continued).
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/file_search.h"
#include "platform/paths.h"
#include "platform/stop_request.h"
#include "transfer/download_client.h"
#include "transfer/entry_reuse.h"
#include "transfer/partial_download.h"
#include "transfer/proxy_settings.h"
#include "transfer/retry_policy.h"
#include "transfer/signed_source.h"
#include "transfer/transfer_bounds.h"
#include "trust/sha256_thread.h"
#include "trust/signing.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"

namespace plq {

namespace {

// The kept bytes belong to another version of the file, or lie beyond its end: they go and
// the file is fetched from its first byte at once (no retry is spent on it).
struct StaleResume {};

// A tail answered otherwise than it was asked for: the file comes whole instead.
struct OddTail {};

// What identifies an HTTP answer's version: a strong ETag, else the Last-Modified date,
// with the whole size. Empty when the server gives neither: such a download cannot resume.
std::string HttpVersion(const HttpAnswer& answer) {
  std::string validator;
  if (!answer.etag.empty() && answer.etag.rfind("W/", 0) != 0)
    validator = "etag " + answer.etag;
  else if (!answer.lastModified.empty())
    validator = "modified " + answer.lastModified;
  if (validator.empty() || answer.total < 0) return {};
  return validator + "\nsize " + std::to_string(answer.total) + "\n";
}

// The If-Range value of a recorded HTTP version.
std::string IfRangeOf(const std::string& version) {
  const std::size_t space = version.find(' '), end = version.find('\n');
  if (space == std::string::npos || end == std::string::npos || space > end) return {};
  return version.substr(space + 1, end - space - 1);
}

std::string SizedVersion(const char* what, std::int64_t time, std::int64_t size) {
  return std::string(what) + " " + std::to_string(time) + "\nsize " + std::to_string(size) + "\n";
}

// A progress callback that counts the resumed bytes as received already.
TransferProgress Shifted(const TransferProgress& progress, const std::int64_t& base) {
  return [&progress, &base](std::int64_t received, std::int64_t expected) {
    progress(base + received, expected > 0 ? base + expected : 0);
  };
}

// Continues the copy of `source` into `part` from where it stopped.
// Copies a folder source's file into `part` through `sink` (which writes to it); `begun`
// hears the offset the copy goes on from.
void CopyFolderFile(const std::string& source, PartialDownload& part, TransferSink& sink,
                    const std::function<void(std::int64_t from)>& begun,
                    const TransferProgress& progress) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) throw OsError(errno, source);
  const std::string version = SizedVersion(
      "mtime", static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
      st.st_size);
  const std::int64_t from = part.OffsetFor(version);
  part.Begin(version, from);
  begun(from);
  const ReadOnlyFile file(source);
  std::vector<char> buffer(256 * 1024);
  for (std::int64_t at = from;;) {
    const std::size_t got =
        file.ReadAt(buffer.data(), buffer.size(), static_cast<std::uint64_t>(at));
    if (got == 0) break;
    sink.Write(buffer.data(), got);
    at += static_cast<std::int64_t>(got);
    if (progress) progress(at, st.st_size);
    CheckStop();
  }
}

// The server part of a URL ("http://host:port"), which a server's habits belong to.
std::string ServerOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  return url.substr(0, url.find('/', scheme + 3));
}

// One line per retry, under the module's line.
constexpr char kRetryLine[] = "   Hiba! Megszakadt letöltés (%s), újra %d mp múlva (%d/%d)...";

}  // namespace

std::optional<std::int64_t> DownloadClient::SizeBound(const std::string& remotePath) const {
  if (manifest_)
    if (const ManifestFile* file = manifest_->Find(remotePath)) return file->size;
  return expectedSize_;
}

void DownloadClient::PrepareHttp(std::int64_t maxBodySize) {
  http_.proxy = ApplyProxySettings(wizard_.proxy);
  http_.caFile = service_.updateCaFile;
  http_.maxBodySize = maxBodySize;
}

void DownloadClient::PauseBeforeRetry(std::chrono::seconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    CheckStop();
    host_.ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

CacheIndex& DownloadClient::CacheIndexFor(const std::string& folder) {
  if (!cacheIndex_ || cacheIndex_->Folder() != folder)
    cacheIndex_ = std::make_unique<CacheIndex>(folder);
  return *cacheIndex_;
}

bool DownloadClient::MayAskRanges(const std::string& url) const {
  return rangeIgnoringServers_.count(ServerOf(url)) == 0;
}

DownloadClient::Fetched DownloadClient::FetchOnce(SourceKind kind, const std::string& remotePath,
                                                  const std::string& target,
                                                  const TransferBounds& bounds,
                                                  const TransferProgress& progress,
                                                  std::string* tail) {
  const std::optional<std::int64_t> bound = SizeBound(remotePath);
  PartialDownload part(target, bound);
  part.SetLimit(bounds.maxBytes);
  const std::int64_t kept = part.Offset();
  std::int64_t declared = -1;  // the whole size the answer gave
  // The gauge starts from the kept bytes; an answer with the whole file sets it back.
  std::int64_t base = kept;
  const TransferProgress shifted = Shifted(progress, base);
  // The tail asked for goes to memory, and the gauge waits for the file's own bytes.
  const bool probe = tail && kept == 0 && bound && *bound >= 0;
  bool tailAnswer = false;
  // A signed file that comes from its first byte (over any source) is hashed as it arrives,
  // on a thread of its own while the next bytes come: its check then needs no second reading.
  arrivedDigest_.reset();
  std::unique_ptr<Sha256Thread> hash;
  struct Split : TransferSink {
    PartialDownload& part;
    std::unique_ptr<Sha256Thread>& hash;
    std::string* tail = nullptr;
    std::uint64_t tailLimit = 0;
    Split(PartialDownload& p, std::unique_ptr<Sha256Thread>& h) : part(p), hash(h) {}
    void Write(const char* data, std::size_t size) override {
      if (!tail) {
        part.Write(data, size);
        if (hash) hash->Update(data, size);
        return;
      }
      if (tail->size() + size > tailLimit) throw OddTail();
      tail->append(data, size);
    }
  } split(part, hash);
  const auto hashFromTheStart = [&] {
    if (manifest_ && manifest_->Find(remotePath)) hash = std::make_unique<Sha256Thread>();
  };
  const auto wholeFile = [&](const std::string& version) {
    base = 0;
    part.Begin(version, 0);
    hashFromTheStart();
  };
  const TransferProgress gauge = [&](std::int64_t received, std::int64_t expected) {
    if (!tailAnswer) shifted(received, expected);
  };
  try {
    switch (kind) {
      case SourceKind::Http: {
        PrepareHttp(bounds.maxBytes);
        const std::string url = EncodeUrl(AsciiLower(sourceLocation_ + remotePath));
        HttpRange range;
        if (probe) {
          range.first = *bound - static_cast<std::int64_t>(ReuseTailLength(*bound));
          range.last = *bound - 1;
        } else if (kept > 0) {
          range.first = kept;
          range.ifRange = IfRangeOf(part.Version());
        }
        http_.GetRange(url, range, split, gauge, [&](const HttpAnswer& answer) {
          declared = answer.total;
          const std::string version = HttpVersion(answer);
          if (probe && answer.status == 206) {
            if (answer.first != range.first || answer.total != *bound) throw OddTail();
            tailAnswer = true;
            split.tail = tail;
            split.tailLimit = ReuseTailLength(*bound);
          } else if (probe) {
            // The whole file for a range: this is the download, and this
            // server is asked for no ranges again.
            rangeIgnoringServers_.insert(ServerOf(url));
            wholeFile(version);
          } else if (answer.status == 206) {
            if (kept == 0 || answer.first != kept || version != part.Version()) throw StaleResume();
            base = kept;
            part.Begin(version, kept);
          } else {
            wholeFile(version);  // the whole file (a new version)
          }
        });
        // An answer that declared another length than the file must have may send more than
        // it declared, later than libcurl looks: its connection carries no second request.
        if (bound && declared != *bound) http_.Disconnect();
        break;
      }
      case SourceKind::Ftp: {
        const FtpAccount account{UpdateHost(service_.updateDomain), service_.ftpUserName,
                                 service_.ftpPassword};
        ftp_.RetrieveFrom(account, "server/Kalvora/" + installedVersion_, remotePath, kept, split,
                          shifted, [&](const FtpAnswer& answer) {
                            const std::string version =
                                answer.fileTime >= 0 && answer.total >= 0
                                    ? SizedVersion("mdtm", answer.fileTime, answer.total)
                                    : std::string();
                            if (kept > 0 && (version.empty() || version != part.Version()))
                              throw StaleResume();
                            part.Begin(version, kept);
                            if (kept == 0) hashFromTheStart();
                          });
        break;
      }
      case SourceKind::Folder: {
        // As before: the older copy goes first, whatever becomes of the copy.
        std::error_code removed;
        std::filesystem::remove(target, removed);
        if (removed) throw OsError(removed.value(), target);
        const std::string from = ResolvePath(sourceLocation_ + remotePath);
        if (bounds.maxBytes >= 0 && FileExists(from) && FileSize64(from) > bounds.maxBytes)
          throw BodyTooLong(bounds.maxBytes);
        CopyFolderFile(
            from, part, split,
            [&](std::int64_t offset) {
              if (offset == 0) hashFromTheStart();
            },
            progress);
        break;
      }
    }
  } catch (const StaleResume&) {
    throw;
  } catch (const BodyTooLong&) {
    part.Discard();  // bytes beyond the bound are nothing to resume
    throw;
  } catch (const NetError& error) {
    // Beyond the file's end (HTTP 416, FTP REST past the size): the kept bytes are wrong.
    if (kept > 0 && (error.Status() == 416 || error.CurlCode() == CURLE_BAD_DOWNLOAD_RESUME))
      throw StaleResume();
    // A break keeps what arrived for the next attempt; an answer that refuses the file
    // (404, a login refused) keeps nothing.
    if (!IsTransient(error)) part.Discard();
    throw;
  }
  if (tailAnswer) return Fetched::Tail;
  part.Commit();
  if (hash) arrivedDigest_ = hash->HexDigest();
  return part.Resumed() ? Fetched::Resumed : Fetched::Whole;
}

void DownloadClient::FetchResumable(SourceKind kind, const std::string& remotePath,
                                    const std::string& target, const TransferBounds& bounds,
                                    const TransferProgress& progress) {
  // A module package that is not half here already may be built mostly from the packages
  // in the cache; whatever stands in the way of that leaves it to the download below.
  const std::string url = EncodeUrl(AsciiLower(sourceLocation_ + remotePath));
  const std::string folder = std::filesystem::path(target).parent_path().string();
  const std::optional<std::int64_t> size = SizeBound(remotePath);
  bool reuse = kind == SourceKind::Http && expectedSize_ && size && *size >= 22 &&
               MayAskRanges(url) && !CacheIndexFor(folder).Empty();
  const std::vector<std::chrono::seconds>& pauses = service_.retryPauses;
  bool wholeAgain = false;
  for (std::size_t retry = 0;;) {
    try {
      std::string tail;
      const bool probe = reuse && !PartialDownload::Exists(target);
      const Fetched got =
          FetchOnce(kind, remotePath, target, bounds, progress, probe ? &tail : nullptr);
      if (got == Fetched::Tail) {
        reuse = false;
        PrepareHttp(-1);  // ranges of the package, each far below its size
        const auto verify = [&](const std::string& path) {
          if (manifest_ && manifest_->Find(remotePath))
            CheckAgainstManifest(*manifest_, remotePath, path);
          else
            CheckZipEntries(path);
        };
        if (AssembleFromCache(http_, url, *size, tail, CacheIndexFor(folder), target, verify,
                              progress)) {
          arrivalChecked_ = manifest_ && manifest_->Find(remotePath);  // by `verify`
          return;
        }
        continue;  // the whole download, with no retry spent
      }
      if (got == Fetched::Whole || wholeAgain) return;
      // A resumed file is checked here already: a wrong one is fetched once more whole.
      const std::optional<std::int64_t> bound = SizeBound(remotePath);
      bool good = !bound || FileSize64(target) == *bound;
      if (good && manifest_ && manifest_->Find(remotePath))
        good = arrivalChecked_ = MatchesManifest(remotePath, target);
      if (good) return;
      std::filesystem::remove(target);
      wholeAgain = true;
    } catch (const OddTail&) {
      reuse = false;  // the whole download, with no retry spent
    } catch (const StaleResume&) {
      PartialDownload(target, std::nullopt).Discard();
      if (wholeAgain) throw Error(target + ": a letöltés nem folytatható");
      wholeAgain = true;
    } catch (const NetError& error) {
      if (!IsTransient(error) || retry >= pauses.size()) throw;
      if (reportRetries_)
        host_.Log().AddErr(Fmt(kRetryLine, std::string(error.what()),
                               static_cast<int>(pauses[retry].count()), static_cast<int>(retry + 1),
                               static_cast<int>(pauses.size())));
      PauseBeforeRetry(pauses[retry]);
      ++retry;
    }
  }
}

}  // namespace plq
