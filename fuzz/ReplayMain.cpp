// Runs a fuzz target over files without the fuzzer: every file named, and every file of every
// folder named. The ordinary build links each target with it, so the tests replay the seeds
// and the kept regression inputs under the sanitizers; a finding aborts like it does under the
// fuzzer.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/FuzzSupport.h"

namespace {

// Seconds one input may take (VOLUMICA_REPLAY_SECONDS, else 20): a kept input of a hang fails
// here when it is slow again, not only when it never ends.
unsigned ReplayLimit() {
  const char* text = std::getenv("VOLUMICA_REPLAY_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return seconds > 0 ? unsigned(seconds) : 20;
}

extern "C" void OnReplayTimeout(int) {
  static const char message[] = "fuzz finding: the input took longer than the replay limit\n";
  (void)!::write(2, message, sizeof(message) - 1);
  std::_Exit(1);
}

void Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::fprintf(stderr, "replaying %s\n", file.c_str());
  ::alarm(ReplayLimit());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ::alarm(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGALRM, OnReplayTimeout);
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& file : files) Replay(file);
      replayed += int(files.size());
    } else if (std::filesystem::exists(path)) {
      Replay(path);
      ++replayed;
    }
  }
  std::fprintf(stderr, "%d inputs replayed\n", replayed);
  // No input at all means the seeds were not written.
  return replayed > 0 ? 0 : 1;
}
