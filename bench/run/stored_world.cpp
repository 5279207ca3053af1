// Stored packages of incompressible files: 40 packages of 250 equal files, each package
// copied into its own folder of the installation.
#include <cstdio>
#include <cstring>
#include <random>

#include "world.h"

namespace plq::bench {

namespace {

constexpr int kPackages = 40;
constexpr int kFilesPerPackage = 250;

class StoredWorld : public World {
 public:
  StoredWorld() {
    std::mt19937_64 random(42);
    // Both divisions drop their remainder: 1024 MB gives 1073741824 / 40 / 250 = 107374 bytes per
    // file, so the source comes out slightly smaller than BenchBytes().
    const std::int64_t fileSize = BenchBytes() / kPackages / kFilesPerPackage;
    std::string data(fileSize, '\0');
    std::vector<Package> packages;
    for (int p = 1; p <= kPackages; ++p) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d", p);
      Package package{name, {{"*.dat", std::string("pkg") + name}}};
      const fs::path folder = root() / "make" / name;
      for (int f = 0; f < kFilesPerPackage; ++f) {
        // Only whole 8-byte words are filled, so the write stays inside the string. With 107374
        // bytes the last 6 stay zero.
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
          std::uint64_t v = random();
          std::memcpy(&data[i], &v, 8);
        }
        Write(folder / ("f" + std::to_string(f) + ".dat"), data);
        // These totals must match what the "*.dat" rule installs, because Check compares against
        // them.
        ++package.files;
        package.bytes += fileSize;
      }
      // Pack removes the folder, so one package's unpacked files at a time take up disk space.
      Pack(package, folder, 0);
      packages.push_back(std::move(package));
    }
    Publish(std::move(packages));
  }
};

}  // namespace

std::unique_ptr<World> MakeStoredWorld() {
  return std::make_unique<StoredWorld>();
}

}  // namespace plq::bench
