// Page encryption throughput of the table encryption methods: one 4096-byte page encrypted
// and decrypted in place per iteration, as the page cache does on write and read. The
// Rijndael method also runs next to OpenSSL as its peer doing the same work (AES-128 in CBC
// mode from the same initialisation vector for every page, no padding), and prints both
// rates and the ratio engine / OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/foundation/ciphers/QdbDCPrijndael.h"
#include "engine/foundation/ciphers/vnCrypt.h"

namespace {

constexpr size_t kPage = 4096;
constexpr const char16_t* kPassPhrase = u"jelsz\u00f3;1234";

std::vector<uint8_t> SamplePage() {
  std::vector<uint8_t> page(kPage);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
  return page;
}

void PageEncryption(benchmark::State& state) {
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(static_cast<TvnEncryptionMethod>(state.range(0)));
  cryptor.SetKey(kPassPhrase);
  if (!cryptor.Initialize()) {
    state.SkipWithError("no encryption object");
    return;
  }
  std::vector<uint8_t> page = SamplePage();
  for (auto _ : state) {
    cryptor.Encryption()->EncryptBlock(page);
    cryptor.Encryption()->DecryptBlock(page);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kPage);
}

BENCHMARK(PageEncryption)
    ->ArgName("method")
    ->Arg(emClassic1)
    ->Arg(emFast)
    ->Arg(emBlowfish)
    ->Arg(emRijndael);

// OpenSSL keyed as the Rijndael table encryption keys itself: the pass-phrase digest as the
// AES-128 key, and the encrypted zero block as the initialisation vector of every page.
struct OpenSslPageCipher {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> encrypt{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> decrypt{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
  std::array<uint8_t, 16> iv{};

  OpenSslPageCipher() {
    const std::array<uint8_t, 16> key = PassPhraseDigest(kPassPhrase);
    EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ecb, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ecb, 0);
    const std::array<uint8_t, 16> zero{};
    EVP_EncryptUpdate(ecb, iv.data(), &n, zero.data(), 16);
    EVP_CIPHER_CTX_free(ecb);
    EVP_EncryptInit_ex(encrypt.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    EVP_DecryptInit_ex(decrypt.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(encrypt.get(), 0);
    EVP_CIPHER_CTX_set_padding(decrypt.get(), 0);
  }
  void EncryptPage(std::vector<uint8_t>& page) {
    int n = 0;
    EVP_EncryptInit_ex(encrypt.get(), nullptr, nullptr, nullptr, iv.data());
    EVP_EncryptUpdate(encrypt.get(), page.data(), &n, page.data(), int(page.size()));
  }
  void DecryptPage(std::vector<uint8_t>& page) {
    int n = 0;
    EVP_DecryptInit_ex(decrypt.get(), nullptr, nullptr, nullptr, iv.data());
    EVP_DecryptUpdate(decrypt.get(), page.data(), &n, page.data(), int(page.size()));
  }
};

// Both sides per iteration, each timed on its own. Argument: 1 for the AES instructions
// where the processor has them, 0 for the software path.
void RijndaelAgainstOpenSsl(benchmark::State& state) {
  const bool previous = TDCP_rijndael::SetAesInstructionsAllowed(state.range(0) != 0);
  TQdbRijndaelEncryption engine(kPassPhrase);
  TDCP_rijndael::SetAesInstructionsAllowed(previous);
  OpenSslPageCipher peer;

  std::vector<uint8_t> ours = SamplePage(), theirs = SamplePage();
  engine.EncryptBlock(ours);
  peer.EncryptPage(theirs);
  if (ours != theirs) {
    state.SkipWithError("OpenSSL does not give the engine's bytes");
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration engineTime{}, peerTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    engine.EncryptBlock(ours);
    engine.DecryptBlock(ours);
    benchmark::DoNotOptimize(ours.data());
    const auto middle = Clock::now();
    peer.EncryptPage(theirs);
    peer.DecryptPage(theirs);
    benchmark::DoNotOptimize(theirs.data());
    engineTime += middle - start;
    peerTime += Clock::now() - middle;
  }
  const double bytes = double(state.iterations()) * 2 * kPage;
  const double engineSeconds = std::chrono::duration<double>(engineTime).count();
  const double peerSeconds = std::chrono::duration<double>(peerTime).count();
  state.counters["engine_MBps"] = bytes / engineSeconds / 1e6;
  state.counters["openssl_MBps"] = bytes / peerSeconds / 1e6;
  state.counters["ratio"] = peerSeconds / engineSeconds;
}

BENCHMARK(RijndaelAgainstOpenSsl)->ArgName("aes_instructions")->Arg(0)->Arg(1);

}  // namespace
