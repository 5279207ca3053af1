/*
 * Builds a new zip package from entries already held in cached packages, so that less has to come
 * over HTTP. AssembleFromCache reads the zip directory from the archive's tail, splits the package
 * into cached and server pieces, and writes them front to back into a file beside the target. The
 * sinks feed range answers, single or multipart, into that file and hold them to the lengths asked
 * for. NoReuse, thrown at any depth, ends the attempt with an empty result, on which the caller
 * downloads the file whole. The target is replaced once size and `verify` have passed.
 */
#include "transfer/entry_reuse.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/zip_directory.h"
#include "archive/zip_reader.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "uilib/file_util.h"

namespace plq {

namespace {

// Any reason to leave the package to the whole download.
struct NoReuse {};

// Appends what arrives to `out`, up to `limit` bytes.
class MemorySink : public TransferSink {
 public:
  MemorySink(std::string& out, std::uint64_t limit) : out_(out), limit_(limit) {}
  void Write(const char* data, std::size_t size) override {
    if (out_.size() + size > limit_) throw NoReuse();
    out_.append(data, size);
  }

 private:
  std::string& out_;
  std::uint64_t limit_;
};

// Passes exactly `length` bytes on to the file.
class CountedSink : public TransferSink {
 public:
  CountedSink(TempFile& file, std::uint64_t length) : file_(file), left_(length) {}
  void Write(const char* data, std::size_t size) override {
    if (size > left_) throw NoReuse();
    file_.Write(data, size);
    left_ -= size;
  }
  // A surplus throws in Write, but a shortfall shows only here, so it is asked before the next
  // part starts and again after the request.
  bool Done() const { return left_ == 0; }

 private:
  TempFile& file_;
  std::uint64_t left_;
};

// Reads a multipart/byteranges body: each part's bytes go to the sink `onPart` gives for
// the part's first byte and length.
class MultipartSink : public TransferSink {
 public:
  using PartStart = std::function<TransferSink&(std::uint64_t first, std::uint64_t length)>;
  MultipartSink(std::string boundary, PartStart onPart)
      : delimiter_("--" + std::move(boundary)), onPart_(std::move(onPart)) {}

  void Write(const char* data, std::size_t size) override {
    std::string_view in(data, size);
    while (!in.empty() && !done_) {
      // left_ counts the body bytes still due to the current part. They pass through unsearched,
      // so a boundary string inside file data is not taken for a delimiter.
      if (left_ > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), left_));
        part_->Write(in.data(), n);
        in.remove_prefix(n);
        left_ -= n;
        continue;
      }
      head_.append(in);
      const std::size_t used = ReadHead();
      if (used == 0) {
        // Bounds what is kept while waiting for a complete part header, so a body that lacks the
        // boundary cannot make head_ grow without end.
        if (head_.size() > 16384) throw NoReuse();
        return;
      }
      // `in` may be a view of rest_ itself; its bytes were appended to head_ above, so rest_ can
      // be overwritten. It is a member so that the new view stays valid through the next rounds.
      rest_ = head_.substr(used);
      head_.clear();
      in = rest_;
    }
  }

 private:
  // The bytes of head_ up to the next part's body (0: more are needed).
  std::size_t ReadHead() {
    const std::size_t at = head_.find(delimiter_);
    if (at == std::string::npos) return 0;
    // When a chunk ends right after the delimiter, the comparison fails and no blank line is found
    // below, so 0 is returned and the next chunk decides.
    if (head_.compare(at + delimiter_.size(), 2, "--") == 0) {
      done_ = true;
      return head_.size();
    }
    const std::size_t end = head_.find("\r\n\r\n", at);
    if (end == std::string::npos) return 0;
    std::string headers = head_.substr(at, end - at);
    for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t field = headers.find("content-range:");
    if (field == std::string::npos) throw NoReuse();
    const std::size_t value = field + 14;
    // The last header has no line end inside `headers`; find then gives npos and substr takes the
    // rest.
    const auto range = ReadContentRange(headers.substr(value, headers.find("\r\n", value) - value));
    if (!range || range->last < range->first) throw NoReuse();
    part_ = &onPart_(range->first, range->last - range->first + 1);
    // Both ends are inclusive: 100-149 gives 50 bytes.
    left_ = range->last - range->first + 1;
    return end + 4;
  }

  std::string delimiter_;
  PartStart onPart_;
  std::string head_, rest_;
  TransferSink* part_ = nullptr;
  std::uint64_t left_ = 0;
  bool done_ = false;
};

// The boundary of a multipart/byteranges answer ("" for any other).
std::string Boundary(const std::string& contentType) {
  std::string lower = contentType;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("boundary=");
  if (lower.rfind("multipart/byteranges", 0) != 0 || at == std::string::npos) return {};
  // Cut from the original text, not the lowered copy, because boundaries are case-sensitive. A
  // value of "abc" in quotes, followed by ; and more parameters, comes out as abc.
  std::string boundary = contentType.substr(at + 9);
  if (const std::size_t end = boundary.find(';'); end != std::string::npos) boundary.resize(end);
  if (boundary.size() >= 2 && boundary.front() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  return boundary;
}

// The server answered a request for several ranges with one: it gets one range a request.
struct OneRangeOnly {};

// How many ranges one request asks for.
constexpr std::size_t kRangesPerRequest = 32;

// Copies a cached entry's span into `out`, with the new entry's time in its local header.
void CopySpan(const CacheIndex::Span& span, const ZipDirectoryEntry& entry, TempFile& out) {
  // A cached package that went since it was indexed has nothing to give any more.
  std::optional<ReadOnlyFile> opened;
  try {
    opened.emplace(*span.file);
  } catch (const OsError&) {
    throw NoReuse();
  }
  const ReadOnlyFile& file = *opened;
  std::vector<char> buffer(256 * 1024);
  for (std::uint64_t done = 0; done < span.length;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), span.length - done));
    const std::size_t got = file.ReadAt(buffer.data(), want, span.offset + done);
    if (got == 0) throw NoReuse();  // the cached file changed under us
    // Bytes 10 to 13 of a zip local header hold time and date, low byte first: a time of 0x6A21 is
    // stored as 21 6A. They lie at the span's start, so only the first read is patched.
    if (done == 0 && got >= 14) {
      buffer[10] = static_cast<char>(entry.time & 0xFF);
      buffer[11] = static_cast<char>(entry.time >> 8);
      buffer[12] = static_cast<char>(entry.date & 0xFF);
      buffer[13] = static_cast<char>(entry.date >> 8);
    }
    out.Write(buffer.data(), got);
    done += got;
  }
}

// A piece of the new package: from a cached package, or from the server.
struct Piece {
  std::uint64_t offset = 0, length = 0;
  // Empty for bytes the server must send. Such a piece may cover several entries and the gaps
  // between them, so `entry` is used for cached pieces only.
  std::optional<CacheIndex::Span> cached;
  const ZipDirectoryEntry* entry = nullptr;
};

}  // namespace

void CheckZipEntries(const std::string& path) {
  ZipReader reader(path);
  for (const ZipEntry& entry : reader.Entries())
    if (!entry.isFolder) reader.ReadEntry(entry, [](const char*, std::size_t) {});
}

// FetchOnce asks the server for this many bytes and AssembleFromCache requires a tail of exactly
// this length, so both must use this function. A file shorter than the limit is its own tail.
std::uint64_t ReuseTailLength(std::int64_t size) {
  return std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)), kZipTailLimit);
}

std::optional<ReuseResult> AssembleFromCache(
    HttpClient& http, const std::string& url, std::int64_t size, const std::string& tail,
    const CacheIndex& cache, const std::string& target,
    const std::function<void(const std::string& path)>& verify, const TransferProgress& progress) {
  // A zip's end record alone takes 22 bytes, so nothing shorter can be an archive.
  if (size < 22 || cache.Empty() || tail.size() != ReuseTailLength(size)) return std::nullopt;
  const auto total = static_cast<std::uint64_t>(size);
  ReuseResult result;
  // In the target's own folder, so that the final rename stays within one file system.
  const std::string built = target + ".plq-reuse";
  try {
    const std::uint64_t tailLength = tail.size();
    const ZipDirectoryPlace place = FindZipDirectory(tail, total);
    std::string directory;  // from the directory's start to the archive's end
    const std::uint64_t tailStart = total - tailLength;
    // With size 10000, a 1000-byte tail and the directory at 8500, tailStart is 9000: bytes
    // 8500-8999 are fetched and put before the tail, and `fetched` becomes 1500.
    if (place.offset < tailStart) {
      MemorySink sink(directory, tailStart - place.offset);
      HttpRange range;
      range.first = static_cast<std::int64_t>(place.offset);
      range.last = static_cast<std::int64_t>(tailStart - 1);
      http.GetRange(url, range, sink, {}, [&](const HttpAnswer& answer) {
        if (answer.status != 206 || answer.first != range.first || answer.total != size)
          throw NoReuse();
      });
      directory += tail;
    } else {
      directory = tail.substr(static_cast<std::size_t>(place.offset - tailStart));
    }
    result.fetched = static_cast<std::int64_t>(std::max(tailLength, total - place.offset));
    const std::vector<ZipDirectoryEntry> entries = ReadZipDirectory(directory, place);

    // Which entry comes from where; the server's ranges merged where they touch.
    std::vector<Piece> pieces;
    std::uint64_t at = 0;
    const auto spans = EntrySpans(entries, place.offset);
    if (!spans) throw NoReuse();
    for (const auto& [entry, length] : *spans) {
      if (entry->localOffset != at) {
        if (entry->localOffset < at) throw NoReuse();  // entries that overlap
        pieces.push_back({at, entry->localOffset - at, std::nullopt, nullptr});
      }
      std::optional<CacheIndex::Span> cached = cache.Find(*entry);
      // Another length would shift everything after it away from the offsets the new directory
      // states.
      if (cached && cached->length != length) cached.reset();
      // Entries of 100 and 150 bytes from the server, then a cached one of 50, give two pieces:
      // 0-249 as one range and 250-299 from the cache.
      if (!cached && !pieces.empty() && !pieces.back().cached)
        pieces.back().length += length;
      else
        pieces.push_back({entry->localOffset, length, cached, entry});
      if (cached) result.reused += static_cast<std::int64_t>(length);
      at = entry->localOffset + length;
    }
    if (result.reused == 0) return std::nullopt;

    TempFile out(built);
    std::size_t next = 0;  // the next piece to write
    std::size_t rangesPerRequest = kRangesPerRequest;
    // Writes the cached pieces before piece `end`.
    const auto copyUpTo = [&](std::size_t end) {
      // Pieces from `next` up to `end` must all be cached. That holds because `remote` takes the
      // server's pieces in order and skips none before its last.
      for (; next < end; ++next) CopySpan(*pieces[next].cached, *pieces[next].entry, out);
    };
    while (next < pieces.size()) {
      if (pieces[next].cached) {
        copyUpTo(next + 1);
      } else {
        // The server's pieces from here on, several to a request where it takes that.
        std::vector<std::size_t> remote;
        // For pieces server, cached, server, cached, `remote` is 0 and 2: the start of part 2
        // first copies piece 1, and the outer loop copies piece 3 afterwards.
        for (std::size_t i = next; i < pieces.size() && remote.size() < rangesPerRequest; ++i)
          if (!pieces[i].cached) remote.push_back(i);
        HttpRange range;
        range.first = static_cast<std::int64_t>(pieces[remote[0]].offset);
        range.last =
            static_cast<std::int64_t>(pieces[remote[0]].offset + pieces[remote[0]].length - 1);
        for (std::size_t k = 1; k < remote.size(); ++k)
          range.more.emplace_back(pieces[remote[k]].offset,
                                  pieces[remote[k]].offset + pieces[remote[k]].length - 1);
        std::size_t got = 0;
        std::optional<CountedSink> part;
        const auto onPart = [&](std::uint64_t first, std::uint64_t length) -> TransferSink& {
          if (part && !part->Done()) throw NoReuse();
          // The file is written strictly in order, so parts must arrive exactly as asked; a server
          // that merges or reorders ranges ends the reuse.
          if (got >= remote.size() || pieces[remote[got]].offset != first ||
              pieces[remote[got]].length != length)
            throw NoReuse();
          copyUpTo(remote[got]);
          next = remote[got] + 1;
          ++got;
          result.fetched += static_cast<std::int64_t>(length);
          return part.emplace(out, length);
        };
        std::optional<MultipartSink> multipart;
        struct Dispatch : TransferSink {
          std::optional<MultipartSink>& multipart;
          std::optional<CountedSink>& part;
          Dispatch(std::optional<MultipartSink>& m, std::optional<CountedSink>& p)
              : multipart(m), part(p) {}
          void Write(const char* data, std::size_t size) override {
            // The answer callback below sets one of the two before the body comes, and so chooses
            // the path here.
            if (multipart)
              multipart->Write(data, size);
            else if (part)
              part->Write(data, size);
            else
              throw NoReuse();
          }
        } dispatch(multipart, part);
        try {
          http.GetRange(url, range, dispatch, {}, [&](const HttpAnswer& answer) {
            if (answer.status != 206) throw NoReuse();
            const std::string boundary = Boundary(answer.contentType);
            if (!boundary.empty()) {
              multipart.emplace(boundary, onPart);
            } else if (remote.size() > 1) {
              throw OneRangeOnly();
            } else if (answer.total != size) {
              throw NoReuse();
            } else {
              onPart(static_cast<std::uint64_t>(answer.first), pieces[remote[0]].length);
            }
          });
        } catch (const OneRangeOnly&) {
          // Thrown before onPart ran, so `next` and the file are unchanged and the same pieces are
          // asked for again, one range a request for the rest of this package.
          rangesPerRequest = 1;
          continue;
        }
        if (got != remote.size() || !part || !part->Done()) throw NoReuse();
      }
      if (progress)
        progress(static_cast<std::int64_t>(pieces[next - 1].offset + pieces[next - 1].length),
                 size);
    }
    out.Write(directory.data(), directory.size());
    out.Close(std::nullopt, std::nullopt);
    out.Commit();
  } catch (const NoReuse&) {
    return std::nullopt;
  } catch (const ZipDirectoryError&) {
    return std::nullopt;
  } catch (const NetError&) {
    // A break here costs the whole download, which resumes and retries on its own.
    return std::nullopt;
  }
  try {
    // Checked under the temporary name, so a bad build is deleted without the target having been
    // touched.
    if (FileSize64(built) != size) throw Error(built + ": más méret");
    verify(built);
  } catch (const Error&) {
    std::error_code ec;
    std::filesystem::remove(built, ec);
    return std::nullopt;
  }
  if (::rename(built.c_str(), target.c_str()) != 0) throw OsError(errno, target);
  return result;
}

}  // namespace plq
