// Page encryption throughput of the table encryption methods: one 4096-byte page encrypted
// and decrypted in place per iteration, as the page cache does on write and read.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/foundation/ciphers/vnCrypt.h"

namespace {

void PageEncryption(benchmark::State& state) {
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(static_cast<TvnEncryptionMethod>(state.range(0)));
  cryptor.SetKey(u"jelsz\u00f3;1234");
  if (!cryptor.Initialize()) {
    state.SkipWithError("no encryption object");
    return;
  }
  std::vector<uint8_t> page(4096);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
  for (auto _ : state) {
    cryptor.Encryption()->EncryptBlock(page);
    cryptor.Encryption()->DecryptBlock(page);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 4096);
}

BENCHMARK(PageEncryption)
    ->ArgName("method")
    ->Arg(emClassic1)
    ->Arg(emFast)
    ->Arg(emBlowfish)
    ->Arg(emRijndael);

}  // namespace
