// Deflated packages shaped like a real release: 40 packages of 2 000 files each, mostly small
// (1 KB to 32 KB) with two large ones per package (up to 20 MB), binary-like content that
// deflate shrinks about threefold, and scripts that copy them into four folders of the
// installation. At 1 GB the sizes are as stated; PLQ_BENCH_RUN_MB scales every file.
// PLQ_BENCH_RUN_FILES sets the files of a package (5675: 227 000 in all): the small files
// shrink so that they hold as many bytes together as 2 000 do.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "world.h"

namespace plq::bench {

namespace {

constexpr int kPackages = 40;
constexpr int kLargePerPackage = 2;
constexpr int kDefaultFiles = 2000;

int SmallPerPackage() {
  static const int small = [] {
    const char* files = std::getenv("PLQ_BENCH_RUN_FILES");
    const int n = files ? std::atoi(files) : kDefaultFiles;
    return std::max(1, (n > kLargePerPackage ? n : kDefaultFiles) - kLargePerPackage);
  }();
  return small;
}
constexpr std::int64_t kNominal = std::int64_t(1) << 30;
constexpr double kSmallMin = 1 << 10, kSmallMax = 32 << 10, kLargeMax = 20 << 20;

// Where a file goes, by the extension that its package's script copies.
struct Folder {
  const char* extension;
  const char* name;
};
constexpr Folder kFolders[] = {
    {"dll", "bin"}, {"bpl", "lib"}, {"tpl", "templates"}, {"hlp", "help"}};

// splitmix64: fast, and the same bytes on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t operator()() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double Unit() { return double((*this)() >> 11) / double(std::uint64_t(1) << 53); }

 private:
  std::uint64_t state_;
};

// The file sizes of every package at the nominal 1 GB, scaled to `total`. The small files
// are log-uniform; the large ones fall geometrically from 20 MB so that the whole hits the
// nominal size.
std::vector<std::vector<std::int64_t>> FileSizes(std::int64_t total) {
  Random random(16);
  std::vector<std::vector<double>> sizes(kPackages);
  double small = 0;
  const double shrink = double(kDefaultFiles - kLargePerPackage) / SmallPerPackage();
  for (auto& package : sizes) {
    for (int f = 0; f < SmallPerPackage(); ++f) {
      package.push_back(shrink * kSmallMin * std::pow(kSmallMax / kSmallMin, random.Unit()));
      small += package.back();
    }
  }
  constexpr int kLarge = kPackages * kLargePerPackage;
  const double rest = double(kNominal) - small;
  auto sum = [&](double ratio) { return kLargeMax * (1 - std::pow(ratio, kLarge)) / (1 - ratio); };
  double low = 0, high = 1 - 1e-12;
  for (int i = 0; i < 100; ++i) (sum((low + high) / 2) < rest ? low : high) = (low + high) / 2;
  // 7 and the package count share no factor: the large files spread over all packages.
  for (int j = 0; j < kLarge; ++j)
    sizes[(7 * j) % kPackages].push_back(kLargeMax * std::pow(low, j));
  const double scale = double(total) / double(kNominal);
  std::vector<std::vector<std::int64_t>> scaled(kPackages);
  for (int p = 0; p < kPackages; ++p)
    for (double size : sizes[p])
      scaled[p].push_back(std::max<std::int64_t>(1, std::llround(size * scale)));
  return scaled;
}

// Bytes that deflate shrinks about threefold, as program files and data do: records of
// tokens from a small vocabulary, stretches repeated from earlier in the file, bytes of a
// small alphabet, and some that do not compress at all.
class Content {
 public:
  explicit Content(std::uint64_t seed) : random_(seed) {
    const char alphabet[] = "etaoinsrhldcumfpgwybvkxjqz_ETAOINSRH";
    Random words(7);
    for (auto& token : tokens_) {
      const int length = 3 + int(words() % 9);
      for (int i = 0; i < length; ++i) token += alphabet[words() % (sizeof alphabet - 1)];
    }
  }

  void Fill(std::string& out, std::int64_t size) {
    out.clear();
    while (std::int64_t(out.size()) < size) {
      const auto kind = random_() % 100;
      const std::size_t length = 64 + random_() % 960;
      if (kind < 40 && out.size() > length) {
        // A stretch from within deflate's 32 KB window.
        const std::size_t back = 1 + random_() % std::min<std::size_t>(out.size() - length, 30000);
        const std::size_t from = out.size() - length - back;
        for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
      } else if (kind < 85) {
        const std::size_t end = out.size() + length;
        while (out.size() < end) {
          out += tokens_[random_() % std::size(tokens_)];
          out.push_back(char(random_()));
          out.push_back('\0');
        }
      } else if (kind < 95) {
        for (std::size_t i = 0; i < length; i += 16) {
          const std::uint64_t v = random_();
          for (int j = 0; j < 16; ++j) out.push_back(char(((v >> (4 * j)) & 15) * 17));
        }
      } else {
        for (std::size_t i = 0; i < length; i += 8) {
          const std::uint64_t v = random_();
          char bytes[8];
          std::memcpy(bytes, &v, 8);
          out.append(bytes, 8);
        }
      }
    }
    out.resize(std::size_t(size));
  }

 private:
  Random random_;
  std::string tokens_[64];
};

class DeflatedWorld : public World {
 public:
  DeflatedWorld() {
    const auto sizes = FileSizes(BenchBytes());
    std::vector<Package> packages(kPackages);
    // Packing is most of the making: one package per core at a time.
    const int workers = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(workers);
    for (int w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        try {
          for (int p = w; p < kPackages; p += workers) packages[p] = Make(p, sizes[p]);
        } catch (...) {
          errors[w] = std::current_exception();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& error : errors)
      if (error) std::rethrow_exception(error);
    Publish(std::move(packages));
  }

 private:
  Package Make(int index, const std::vector<std::int64_t>& sizes) const {
    char name[16];
    std::snprintf(name, sizeof name, "%04d", index + 1);
    Package package{name, {}};
    // A prefix of its own per package: the same line in two scripts would run only once.
    const std::string prefix = std::string("m") + name + "_";
    for (const auto& folder : kFolders)
      package.copies.push_back({prefix + "*." + folder.extension, folder.name});
    const fs::path where = root() / "make" / name;
    fs::create_directories(where);
    Content content(0x5eed0000u + index);
    std::string data;
    for (std::size_t f = 0; f < sizes.size(); ++f) {
      // Small files go to every folder; the large ones are libraries (bin, lib).
      const std::size_t small = std::size_t(SmallPerPackage());
      const std::size_t large = f - small;
      const Folder& folder = f < small ? kFolders[f % 4] : kFolders[large % 2];
      char file[40];
      std::snprintf(file, sizeof file, "%s%05zu.%s", prefix.c_str(), f, folder.extension);
      content.Fill(data, sizes[f]);
      Write(where / file, data);
      ++package.files;
      package.bytes += sizes[f];
    }
    Pack(package, where, 6);
    return package;
  }
};

}  // namespace

std::unique_ptr<World> MakeDeflatedWorld() {
  return std::make_unique<DeflatedWorld>();
}

}  // namespace plq::bench
