#pragma once
// Where a log document keeps its paragraphs: in chunks of about 64 KiB, the newest
// plain, the closed ones deflated, so that a log of a few hundred thousand lines holds a
// fraction of its text in memory. Readers get a chunk in plain form.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plq {

enum class ParaAlign : std::uint8_t;

// Paragraphs in plain form: text runs of font indices (the document holds the fonts).
class ParagraphChunk {
 public:
  struct Run {
    std::uint32_t textStart;  // in the chunk's text
    std::uint32_t textSize;
    std::uint32_t font;
  };
  struct Para {
    std::uint32_t firstRun;  // its runs run to the next paragraph's firstRun
    std::int32_t spaceAfter;
    bool bullet;
    ParaAlign align;
  };

  std::size_t size() const { return paragraphs_.size(); }
  const Para& paragraph(std::size_t i) const { return paragraphs_[i]; }
  std::span<const Run> runs(std::size_t i) const;
  std::string_view text(const Run& run) const {
    return {text_.data() + run.textStart, run.textSize};
  }

  void BeginParagraph(int spaceAfter, bool bullet, ParaAlign align);
  void AppendRun(std::string_view text, std::uint32_t font);
  void DropLastRun();  // the last paragraph's last run (the empty one an empty line keeps)
  // About the bytes the chunk takes in plain form.
  std::size_t PlainSize() const;
  // The fonts its runs use, each once, in the order of first use.
  std::vector<std::uint32_t> FontsInOrder() const;

  // The chunk as bytes, and back: Unpack(Pack()) equals the chunk.
  std::string Pack() const;
  static ParagraphChunk Unpack(std::string_view packed, std::size_t paragraphs);

 private:
  std::string text_;
  std::vector<Run> runs_;
  std::vector<Para> paragraphs_;
};

class ParagraphStore {
 public:
  // A chunk closes once it holds about this many plain bytes and a new paragraph begins.
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  ParagraphStore() = default;
  ParagraphStore(const ParagraphStore& other);
  ParagraphStore& operator=(const ParagraphStore& other);
  ParagraphStore(ParagraphStore&& other) noexcept;
  ParagraphStore& operator=(ParagraphStore&& other) noexcept;

  std::size_t size() const { return newestFirst_ + newest_.size(); }
  bool empty() const { return size() == 0; }

  // Appends: a paragraph, then its runs. A full newest chunk closes first.
  void BeginParagraph(int spaceAfter, bool bullet, ParaAlign align);
  void AppendRun(std::string_view text, std::uint32_t font) { newest_.AppendRun(text, font); }
  // The last paragraph, which always lies in the newest chunk.
  const ParagraphChunk& Newest() const { return newest_; }
  void DropLastRun() { newest_.DropLastRun(); }
  void Clear();

  // The chunk that holds paragraph `index` (< size()) and the paragraph's place in it. The
  // newest chunk is lent, not owned: it stays valid until the next append.
  struct Found {
    std::shared_ptr<const ParagraphChunk> chunk;
    std::size_t at;
  };
  Found Find(std::size_t index) const;
  // Every chunk in order, each in plain form while it is visited.
  void ForEachChunk(const std::function<void(const ParagraphChunk&)>& visit) const;
  // Every chunk opened and turned into text by `make` on the usable cores, a few chunks at a
  // time; the texts go to `use` in the chunks' order.
  void MapChunks(const std::function<void(const ParagraphChunk&, std::string&)>& make,
                 const std::function<void(const std::string&)>& use) const;
  // The fonts the runs use, each once, in the order of first use.
  std::vector<std::uint32_t> FontsInOrder() const;

 private:
  struct Closed {
    std::size_t firstParagraph;
    std::size_t paragraphs;
    std::size_t plainSize;
    std::string deflated;
    std::vector<std::uint32_t> fonts;  // in the order of first use
  };
  ParagraphChunk Open(const Closed& closed) const;

  std::vector<Closed> closed_;
  ParagraphChunk newest_;
  std::size_t newestFirst_ = 0;  // index of the newest chunk's first paragraph

  // The closed chunk read last: a reader walks the paragraphs in order. Guarded, so that
  // readers on several threads may share the document as before.
  mutable std::mutex cacheMutex_;
  mutable std::shared_ptr<const ParagraphChunk> cached_;
  mutable std::size_t cachedIndex_ = 0;
};

}  // namespace plq
