// Page I/O through the page cache against the same work done with plain positioned file
// reads and writes: reading 4096-byte pages at random from a 4 MB file that the cache holds,
// and writing every page of it once and flushing. PageReadBeyondCache reads pages at random
// from a file three times the cache's size: most reads load a tile, and the cache keeps
// releasing idle ones (the point look-ups of a large table).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchDir.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"

namespace {

constexpr int32_t kPageSize = 4096;
constexpr int kPages = 1024;

std::vector<int32_t> RandomPages(int filePages = kPages) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int32_t> page(0, filePages - 1);
  std::vector<int32_t> pages(4096);
  for (int32_t& p : pages) p = page(random);
  return pages;
}

// A cache large enough for the file, and the file written through it.
struct CachedFile {
  BenchDir dir{"pagecache"};
  TvnOSFileSystem fileSystem;
  TQdbPageManager manager;
  std::unique_ptr<TQdbClientStorage> client;

  // `pages` pages, read through a cache of `cacheKB` once written.
  explicit CachedFile(int pages = kPages, int32_t cacheKB = 40960) {
    fileSystem.SetBaseDirectory(dir.path16());
    manager.RegisterClient(1, 40960);
    client = std::make_unique<TQdbClientStorage>(manager, fileSystem, 1, nullptr);
    client->SetName(u"bench.dat");
    client->SetPageSize(kPageSize);
    client->NewStorage();
    for (int32_t p = 0; p < pages; ++p) client->NewPage(p)->WriteInt32(0, p);
    client->Flush();
    manager.UnregisterClient(1, 40960);
    manager.RegisterClient(1, cacheKB);
  }
};

void PageReadCache(benchmark::State& state) {
  CachedFile file;
  auto site = file.client->CreatePageSite();
  const std::vector<int32_t> pages = RandomPages();
  size_t i = 0;
  for (auto _ : state) {
    site->LoadPage(pages[i++ % pages.size()]);
    benchmark::DoNotOptimize(site->ReadInt32(100));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize);
}

void PageReadBeyondCache(benchmark::State& state) {
  constexpr int32_t kCacheKB = 4096;
  constexpr int kFilePages = 3 * kCacheKB * 1024 / kPageSize;
  CachedFile file(kFilePages, kCacheKB);
  auto site = file.client->CreatePageSite();
  const std::vector<int32_t> pages = RandomPages(kFilePages);
  size_t i = 0;
  for (auto _ : state) {
    const int32_t page = pages[i++ % pages.size()];
    site->LoadPage(page);
    if (site->ReadInt32(0) != page) state.SkipWithError("a page read back differs");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize);
}

void PageReadFile(benchmark::State& state) {
  CachedFile file;
  const int fd = ::open(file.dir.file("bench.dat").c_str(), O_RDONLY);
  std::vector<uint8_t> page(kPageSize);
  const std::vector<int32_t> pages = RandomPages();
  size_t i = 0;
  for (auto _ : state) {
    const ssize_t n = ::pread(fd, page.data(), page.size(), off_t(pages[i++ % pages.size()]) * kPageSize);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(page[100]);
  }
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize);
}

void FileWriteCache(benchmark::State& state) {
  CachedFile file;
  auto site = file.client->CreatePageSite();
  for (auto _ : state) {
    for (int32_t p = 0; p < kPages; ++p) {
      site->LoadPage(p);
      site->WriteInt32(8, p);
    }
    file.client->Flush();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPages * kPageSize);
}

void FileWriteFile(benchmark::State& state) {
  CachedFile file;
  const int fd = ::open(file.dir.file("bench.dat").c_str(), O_RDWR);
  std::vector<uint8_t> page(kPageSize);
  for (auto _ : state) {
    for (int32_t p = 0; p < kPages; ++p) {
      const off_t pos = off_t(p) * kPageSize;
      benchmark::DoNotOptimize(::pread(fd, page.data(), page.size(), pos));
      page[8] = uint8_t(p);
      benchmark::DoNotOptimize(::pwrite(fd, page.data(), page.size(), pos));
    }
  }
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * kPages * kPageSize);
}

BENCHMARK(PageReadCache);
BENCHMARK(PageReadBeyondCache);
BENCHMARK(PageReadFile);
BENCHMARK(FileWriteCache);
BENCHMARK(FileWriteFile);

}  // namespace
