// The remote client's reading of a server's replies. A stand-in server on a private pipe
// answers each request of a fixed round of calls with messages taken from the input: per
// request a count byte (0 to 3 messages), then each message as a 16-bit length and its bytes.
// The replies may be short, long, of another kind or request, or missing (the client's
// time-out is a few milliseconds). After the round, one more call with a well-formed reply
// must answer in step: a session left out of step by a bad reply is a finding.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/catalog/remote/QdbNPipeComm.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "fuzz/FuzzSupport.h"
#include "platform/rtl/Unicode.h"
#include "testing/FakePipeServer.h"
#include "testing/PipeMessages.h"

namespace {

using Message = testing_support::FakePipeServer::Message;
constexpr int kRound = 12;
constexpr int16_t kCheckedCount = 7;
// The client's time-out during the round: short, so that missing replies cost little.
constexpr int32_t kRoundTimeoutMs = 20;

// The calls of a round, each reading another form of reply.
void Call(TQdbRemoteSession& session, int which) {
  std::u16string text, other;
  std::vector<uint8_t> buffer(64);
  switch (which % 8) {
    case 0: session.QdbTableGetWideBlob(519, 2, buffer); break;
    case 1: session.QdbTableGetFieldName(519, 1, text, 40); break;
    case 2: session.QdbTableGetBaseField(519, 1, text, 40, other, 40); break;
    case 3: session.QdbRltnGetIndexNames(261, text, 200); break;
    case 4: {
      TQdbDatabaseInfo info{};
      session.QdbSessGetDbInfo(info);
      break;
    }
    case 5: session.QdbRltnRefreshFullTextIndex(261, u"ft", [](int32_t, int32_t) -> int16_t { return 0; }); break;
    case 6: session.QdbTableGetRecord(519, buffer); break;
    default: {
      int16_t code = 0;
      session.QdbSessGetLastError(code, text, 100);
      break;
    }
  }
}

testing_support::FakePipeServer& Server() {
  static testing_support::FakePipeServer server;
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  std::mutex lock;
  bool checking = false;
  Server().SetHandler([&](const Message& request) {
    const int no = testing_support::RequestNoOf(request);
    std::lock_guard guard(lock);
    if (no == 1) return std::vector<Message>{testing_support::Final(1).i16(3).b};
    if (checking) return std::vector<Message>{testing_support::Final(no).i16(kCheckedCount).b};
    std::vector<Message> replies(input.Byte() % 4);
    for (Message& reply : replies) {
      const fuzzing::TInput bytes = input.Take(input.Word());
      reply.assign(bytes.begin(), bytes.end());
      if (reply.empty()) reply.push_back(0);  // an empty message is the end of the pipe
    }
    return replies;
  });
  {
    TQdbRemoteSession session(u"books@" + Utf8ToUtf16(Server().ServerName()));
    if (session.Initialize(2) != TQdbInterfaceResult::Success(3)) fuzzing::Disagreement("the opening reply was not read");
    session.SetServerTimeout(kRoundTimeoutMs);
    for (int i = 0; i < kRound; ++i) fuzzing::Tolerate([&] { Call(session, i); });
    {
      std::lock_guard guard(lock);
      checking = true;
    }
    // Late or surplus messages of the round are dropped, one a call at most, or given up
    // within the time-outs: a session that never answers again is stuck.
    int16_t answer = 0;
    for (int i = 0; i < 4 * kRound && answer != kCheckedCount; ++i)
      fuzzing::Tolerate([&] { answer = session.QdbTableGetNumFields(519); });
    if (answer != kCheckedCount) fuzzing::Disagreement("the session stayed out of step after the round");
  }
  Server().SetHandler(nullptr);
  return 0;
}
