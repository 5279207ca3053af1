/*
 * Stores a log's paragraphs in chunks: new ones go into one open chunk, which is packed and
 * deflated into a closed entry once it has grown large enough and another paragraph begins. Inside
 * a chunk the text is one string, runs are stretches of it, and a paragraph knows its first run.
 * Single reads go through a one-chunk cache guarded by a mutex, while passes over the whole store
 * open the closed chunks themselves and leave the cache alone. Fonts are mere numbers here; their
 * meaning lies with the owner.
 */
#include "uilib/log_document_store.h"

#include <algorithm>
#include <stdexcept>

#include "platform/parallel_for.h"
#include "platform/zlib_stream.h"
#include "uilib/log_document.h"

namespace plq {
namespace {

// Fast rather than small: a run appends a chunk every few hundred files, and the logs'
// repetitive lines shrink well even so.
constexpr int kDeflateLevel = 1;

// Low seven bits go first, and a set high bit says that more follow: 300 becomes the bytes AC 02.
void PutNumber(std::string& out, std::uint64_t n) {
  for (; n >= 0x80; n >>= 7) out += static_cast<char>(0x80 | (n & 0x7f));
  out += static_cast<char>(n);
}

// Reads back what Pack wrote; a short or damaged chunk is a fault of this program.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  std::uint64_t Number() {
    std::uint64_t n = 0;
    // At most ten bytes are taken, so a damaged row of continuation bytes ends in the exception
    // and the shift stays below 64.
    for (int shift = 0; shift < 64; shift += 7) {
      const auto byte = static_cast<unsigned char>(Bytes(1)[0]);
      n |= std::uint64_t{byte & 0x7fu} << shift;
      if (byte < 0x80) return n;
    }
    throw std::logic_error("damaged log chunk");
  }
  std::string_view Bytes(std::size_t n) {
    if (n > in_.size()) throw std::logic_error("damaged log chunk");
    std::string_view piece = in_.substr(0, n);
    in_.remove_prefix(n);
    return piece;
  }
  bool AtEnd() const { return in_.empty(); }

 private:
  std::string_view in_;
};

// order and seen carry over from call to call, so feeding the chunks in turn lists each font once,
// at its first use.
void AddFontsInOrder(std::vector<std::uint32_t>& order, std::vector<bool>& seen,
                     std::span<const std::uint32_t> fonts) {
  for (std::uint32_t f : fonts) {
    if (f >= seen.size()) seen.resize(f + 1);
    if (seen[f]) continue;
    seen[f] = true;
    order.push_back(f);
  }
}

}  // namespace

std::span<const ParagraphChunk::Run> ParagraphChunk::runs(std::size_t i) const {
  // A paragraph's runs end where the next one's begin: with first runs 0 and 2 and five runs in
  // all, paragraph 0 has runs 0 and 1, paragraph 1 the rest. The span points into runs_, so
  // appending may invalidate it.
  const std::size_t end = i + 1 < paragraphs_.size() ? paragraphs_[i + 1].firstRun : runs_.size();
  return std::span<const Run>(runs_).subspan(paragraphs_[i].firstRun,
                                             end - paragraphs_[i].firstRun);
}

void ParagraphChunk::BeginParagraph(int spaceAfter, bool bullet, ParaAlign align) {
  paragraphs_.push_back({static_cast<std::uint32_t>(runs_.size()), spaceAfter, bullet, align});
}

void ParagraphChunk::AppendRun(std::string_view text, std::uint32_t font) {
  // The start is the text's length before the append, so the run must be recorded first.
  runs_.push_back(
      {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(text.size()), font});
  text_ += text;
}

void ParagraphChunk::DropLastRun() {
  // The last run's text is the tail of text_, so cutting at its start removes just that. There
  // must be a run to drop.
  text_.resize(runs_.back().textStart);
  runs_.pop_back();
}

std::size_t ParagraphChunk::PlainSize() const {
  return text_.size() + runs_.size() * sizeof(Run) + paragraphs_.size() * sizeof(Para);
}

std::vector<std::uint32_t> ParagraphChunk::FontsInOrder() const {
  std::vector<std::uint32_t> fonts, order;
  fonts.reserve(runs_.size());
  for (const Run& r : runs_) fonts.push_back(r.font);
  std::vector<bool> seen;
  AddFontsInOrder(order, seen, fonts);
  return order;
}

// Per paragraph: its run count, space after (zig-zag), bullet and alignment; per run: its
// font, its length and its text. Numbers take seven bits a byte.
std::string ParagraphChunk::Pack() const {
  std::string out;
  out.reserve(PlainSize());
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    const Para& p = paragraphs_[i];
    const std::span<const Run> list = runs(i);
    PutNumber(out, list.size());
    const auto space = static_cast<std::uint32_t>(p.spaceAfter);
    // Zig-zag keeps small negative values short: 0, -1, 1 become 0, 1, 2.
    PutNumber(out, (space << 1) ^ (p.spaceAfter < 0 ? 0xffffffffu : 0u));
    // The bullet is the lowest bit, the alignment sits above it: a centred bullet paragraph gives
    // 5.
    PutNumber(out, (static_cast<unsigned>(p.align) << 1) | (p.bullet ? 1u : 0u));
    for (const Run& r : list) {
      PutNumber(out, r.font);
      PutNumber(out, r.textSize);
      out += text(r);
    }
  }
  return out;
}

// The paragraph count is not in the packed bytes; the caller must pass the one noted at packing.
// Fields are read in exactly the order Pack writes them.
ParagraphChunk ParagraphChunk::Unpack(std::string_view packed, std::size_t paragraphs) {
  ParagraphChunk chunk;
  chunk.paragraphs_.reserve(paragraphs);
  chunk.text_.reserve(packed.size());
  Reader in(packed);
  for (std::size_t i = 0; i < paragraphs; ++i) {
    const std::uint64_t runs = in.Number();
    const auto zigzag = static_cast<std::uint32_t>(in.Number());
    const auto space = static_cast<std::int32_t>((zigzag >> 1) ^ (0u - (zigzag & 1u)));
    const std::uint64_t look = in.Number();
    chunk.BeginParagraph(space, (look & 1) != 0, static_cast<ParaAlign>(look >> 1));
    for (std::uint64_t r = 0; r < runs; ++r) {
      // Read in a statement of its own, since the order in which call arguments are evaluated is
      // not fixed and the font precedes the length.
      const auto font = static_cast<std::uint32_t>(in.Number());
      chunk.AppendRun(in.Bytes(in.Number()), font);
    }
  }
  if (!in.AtEnd()) throw std::logic_error("damaged log chunk");
  return chunk;
}

ParagraphStore::ParagraphStore(const ParagraphStore& other)
    : closed_(other.closed_), newest_(other.newest_), newestFirst_(other.newestFirst_) {}

ParagraphStore& ParagraphStore::operator=(const ParagraphStore& other) {
  // The copy is complete before anything here changes, so a copy that throws leaves this store as
  // it was.
  if (this != &other) *this = ParagraphStore(other);
  return *this;
}

ParagraphStore::ParagraphStore(ParagraphStore&& other) noexcept
    : closed_(std::move(other.closed_)),
      newest_(std::move(other.newest_)),
      newestFirst_(other.newestFirst_) {
  // Resets the source's newestFirst_ as well, which a move leaves standing beside an emptied list.
  other.Clear();
}

ParagraphStore& ParagraphStore::operator=(ParagraphStore&& other) noexcept {
  if (this == &other) return *this;
  closed_ = std::move(other.closed_);
  newest_ = std::move(other.newest_);
  newestFirst_ = other.newestFirst_;
  {
    std::lock_guard lock(cacheMutex_);
    // The cached chunk belongs to the old contents; its index could match a different chunk of the
    // new ones.
    cached_.reset();
  }
  other.Clear();
  return *this;
}

void ParagraphStore::BeginParagraph(int spaceAfter, bool bullet, ParaAlign align) {
  // Checked only when a paragraph begins, so no paragraph is split between chunks and the last one
  // can still take runs. A long paragraph may therefore take a chunk well past the limit.
  if (newest_.PlainSize() >= kChunkBytes) {
    const std::string packed = newest_.Pack();
    closed_.push_back({newestFirst_, newest_.size(), packed.size(), Deflate(packed, kDeflateLevel),
                       newest_.FontsInOrder()});
    // Needs the old chunk's size, so it comes before the replacement.
    newestFirst_ += newest_.size();
    newest_ = ParagraphChunk();
  }
  newest_.BeginParagraph(spaceAfter, bullet, align);
}

void ParagraphStore::Clear() {
  closed_.clear();
  newest_ = ParagraphChunk();
  newestFirst_ = 0;
  std::lock_guard lock(cacheMutex_);
  cached_.reset();
}

ParagraphChunk ParagraphStore::Open(const Closed& closed) const {
  return ParagraphChunk::Unpack(Inflate(closed.deflated, closed.plainSize), closed.paragraphs);
}

ParagraphStore::Found ParagraphStore::Find(std::size_t index) const {
  // The pointer lent here keeps nothing alive: it is good only while the store exists, and later
  // appends show through it or replace the chunk's contents.
  if (index >= newestFirst_) {
    // Lent: an owner-less pointer to the member.
    return {std::shared_ptr<const ParagraphChunk>(std::shared_ptr<void>(), &newest_),
            index - newestFirst_};
  }
  // Finds the first chunk starting beyond index, then steps back one. With chunks starting at 0,
  // 100 and 250, index 120 lands in the second, at position 20. The first chunk starts at 0, so
  // there is one to step back to.
  const auto it =
      std::upper_bound(closed_.begin(), closed_.end(), index,
                       [](std::size_t i, const Closed& c) { return i < c.firstParagraph; });
  const auto chunkIndex = static_cast<std::size_t>(it - closed_.begin()) - 1;
  const Closed& closed = closed_[chunkIndex];
  std::lock_guard lock(cacheMutex_);
  if (!cached_ || cachedIndex_ != chunkIndex) {
    cached_ = std::make_shared<const ParagraphChunk>(Open(closed));
    cachedIndex_ = chunkIndex;
  }
  // The result shares ownership, so the chunk outlives its replacement in the cache.
  return {cached_, index - closed.firstParagraph};
}

void ParagraphStore::ForEachChunk(const std::function<void(const ParagraphChunk&)>& visit) const {
  for (const Closed& closed : closed_) visit(Open(closed));
  visit(newest_);
}

// make can run on several threads at once, each call with its own chunk and text; use gets the
// texts one by one in chunk order. With 8 cores and 40 closed chunks, the 41 texts come in batches
// of 16, 16 and 9.
void ParagraphStore::MapChunks(const std::function<void(const ParagraphChunk&, std::string&)>& make,
                               const std::function<void(const std::string&)>& use) const {
  const unsigned workers = UsableCores();
  // Two chunks a core: enough that a slow one leaves the others busy, few texts held.
  const std::size_t window = 2 * static_cast<std::size_t>(workers);
  const std::size_t chunks = closed_.size() + 1;  // the newest one last
  std::vector<std::string> texts;
  for (std::size_t first = 0; first < chunks; first += window) {
    texts.assign(std::min(window, chunks - first), std::string());
    ParallelFor(texts.size(), workers, [&](std::size_t i) {
      const std::size_t c = first + i;
      if (c < closed_.size())
        make(Open(closed_[c]), texts[i]);
      else
        make(newest_, texts[i]);
    });
    for (const std::string& text : texts) use(text);
  }
}

std::vector<std::uint32_t> ParagraphStore::FontsInOrder() const {
  std::vector<std::uint32_t> order;
  std::vector<bool> seen;
  // Uses the font list saved when each chunk was closed, so nothing has to be inflated.
  for (const Closed& closed : closed_) AddFontsInOrder(order, seen, closed.fonts);
  AddFontsInOrder(order, seen, newest_.FontsInOrder());
  return order;
}

}  // namespace plq
