#include "engine/catalog/remote/QdbNPipeComm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/os/Time.h"
#include "platform/rtl/Unicode.h"
#include "testing/FakePipeServer.h"
#include "testing/HexBytes.h"

namespace {

using testing_support::FakePipeServer;
using testing_support::FromHex;
using Message = FakePipeServer::Message;

std::vector<uint8_t> StreamBytes(TvnMemoryStream& stream) {
  return {stream.Memory(), stream.Memory() + stream.GetSize()};
}

// A formatter reading the given bytes.
struct Reader {
  explicit Reader(const std::vector<uint8_t>& bytes) {
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0, 0);
  }
  TvnMemoryStream stream;
  TQdbFormatter formatter{stream};
};

TEST(QdbFormatterTest, FieldsAreWrittenLittleEndianWithoutPadding) {
  TvnMemoryStream stream;
  TQdbFormatter f(stream);
  f.WriteBool(true);
  f.WriteByte(0xAB);
  f.WriteInt16(-2);
  f.WriteWord(0x1234);
  f.WriteInt32(0x01020304);
  f.WriteInt64(-1);
  f.WriteLPData(std::vector<uint8_t>{9, 8});
  f.WriteLPAnsiString("hi");
  f.WriteLPWideString(u"ő");
  f.WriteLPWideString(u"");
  f.WriteZTWideString(u"A");
  f.WritePAnsiChar("B");
  EXPECT_EQ(StreamBytes(stream),
            FromHex("01 ab feff 3412 04030201 ffffffffffffffff 02000000 0908 02000000 6869"
                    " 01000000 5101 00000000 4100 0000 4200"));

  stream.Seek(0, 0);
  EXPECT_TRUE(f.ReadBool());
  EXPECT_EQ(f.ReadByte(), 0xAB);
  EXPECT_EQ(f.ReadInt16(), -2);
  EXPECT_EQ(f.ReadWord(), 0x1234);
  EXPECT_EQ(f.ReadInt32(), 0x01020304);
  EXPECT_EQ(f.ReadInt64(), -1);
  uint8_t data[2] = {};
  EXPECT_EQ(f.ReadLPData(data), 2);
  EXPECT_EQ(data[0], 9);
  EXPECT_EQ(f.ReadAnsiString(), "hi");
  EXPECT_EQ(f.ReadWideString(), u"ő");
  EXPECT_EQ(f.ReadWideString(), u"");
  EXPECT_EQ(f.ReadZTWideString(), u"A");
  EXPECT_EQ(f.GetPAnsiChar(), "B");
  EXPECT_TRUE(f.DataPointer().empty());
}

TEST(QdbFormatterTest, LengthPrefixedReadsSkipWhatTheyDoNotKeep) {
  // A wide text of 5 characters read with a maximum of 3, then an Int16 field.
  Reader r(FromHex("05000000 6100 6200 6300 6400 6500 2a00"));
  EXPECT_EQ(r.formatter.ReadLPWideString(3), u"abc");
  EXPECT_EQ(r.formatter.ReadInt16(), 42);

  Reader bytes(FromHex("03000000 010203 0700"));
  uint8_t one[1] = {};
  EXPECT_EQ(bytes.formatter.ReadLPData(one), 1);
  EXPECT_EQ(bytes.formatter.ReadInt16(), 7);

  Reader zt(FromHex("6100 6200 6300 0000 0800"));
  EXPECT_EQ(zt.formatter.ReadZTWideString(2), u"ab");
  EXPECT_EQ(zt.formatter.ReadInt16(), 8);
}

TEST(QdbFormatterTest, ReadsBeyondTheMessageRaise) {
  struct Case {
    const char* name;
    const char* bytes;
    std::function<void(TQdbFormatter&)> read;
  };
  const Case cases[] = {
      {"Int32 with three bytes", "010203", [](TQdbFormatter& f) { f.ReadInt32(); }},
      {"count beyond the bytes", "ffffff7f 0102", [](TQdbFormatter& f) { f.ReadWideString(); }},
      {"LP data count beyond", "05000000 01", [](TQdbFormatter& f) { uint8_t b[9]; f.ReadLPData(b); }},
      {"wide text without terminator", "6100 6200", [](TQdbFormatter& f) { f.ReadZTWideString(); }},
      {"ANSI text without terminator", "6162", [](TQdbFormatter& f) { f.GetPAnsiChar(); }},
      {"skip beyond", "0102", [](TQdbFormatter& f) { f.Skip(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(FromHex(c.bytes));
    try {
      c.read(r.formatter);
      ADD_FAILURE() << "no exception";
    } catch (const EQdbCommError& e) {
      EXPECT_EQ(e.Message(), u"Formatter found end of stream");
    }
  }
}

TEST(QdbClientNamedPipeTest, PipeOfServerAndName) {
  TQdbClientNamedPipe pipe(u"srv", u"QarnuDBServer6");
  EXPECT_EQ(pipe.PipeName(), Utf8ToUtf16(os::PipeRoot()) + u"/srv/QarnuDBServer6");
  EXPECT_EQ(pipe.ReadTimeout(), 30000);
  EXPECT_THROW(pipe.Connect(), EQdbCommError);
}

Message Reply(int16_t kind, int16_t requestNo, const char* fields = "") {
  Message reply = {static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8),
                   static_cast<uint8_t>(requestNo), static_cast<uint8_t>(requestNo >> 8)};
  const std::vector<uint8_t> rest = FromHex(fields);
  reply.insert(reply.end(), rest.begin(), rest.end());
  return reply;
}

int16_t RequestNoOf(const Message& request) {
  return static_cast<int16_t>(request.at(2) | request.at(3) << 8);
}

class QdbRequestTransportTest : public ::testing::Test {
protected:
  QdbRequestTransportTest() : transport(Utf8ToUtf16(server.ServerName()), u"QarnuDBServer6") {
    transport.Pipe().Connect();
  }
  // Sends request No with an Int32 field.
  int16_t Send(int16_t requestNo, int32_t value = 0) {
    transport.BeginRequest(requestNo);
    transport.Formatter().WriteInt32(value);
    return transport.Transmit();
  }

  FakePipeServer server;
  TQdbRequestTransport transport;
};

TEST_F(QdbRequestTransportTest, RequestIsHeaderAndFieldsAndTheFinalReplyIsRead) {
  server.SetHandler([](const Message& request) {
    return std::vector<Message>{Reply(2, RequestNoOf(request), "0700")};
  });
  ASSERT_EQ(Send(1000, 5), 0);
  EXPECT_EQ(transport.Formatter().ReadInt16(), 7);
  transport.FinishReply();
  EXPECT_EQ(server.Requests(), std::vector<Message>{FromHex("0100 e803 05000000")});
  EXPECT_EQ(transport.CountRequests(), 1);
}

// Each case on a server and connection of its own: after a mismatch the reply in progress is
// owed, and these servers never send it.
TEST(QdbRequestTransportReplyTest, ReplyKindsAndNumbers) {
  struct Case {
    int16_t kind;
    int16_t number;
    int16_t expected;
  };
  const Case cases[] = {{2, 3, 0}, {4, 3, 1}, {2, 4, -108}, {4, 9, -108}, {3, 3, -108}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " number " << c.number);
    FakePipeServer server;
    server.SetHandler([&](const Message&) { return std::vector<Message>{Reply(c.kind, c.number)}; });
    TQdbRequestTransport transport(Utf8ToUtf16(server.ServerName()), u"QarnuDBServer6");
    transport.Pipe().Connect();
    transport.BeginRequest(3);
    EXPECT_EQ(transport.Transmit(), c.expected);
  }
}

TEST_F(QdbRequestTransportTest, ReplyLongerThanTheBufferIsReadWholeAndTheNextStaysInStep) {
  const std::string longField(20000 * 2, 'a');  // 20000 hex bytes of 0xaa
  server.SetHandler([&](const Message& request) {
    if (RequestNoOf(request) == 1)
      return std::vector<Message>{Reply(2, 1, ("204e0000" + longField).c_str())};
    return std::vector<Message>{Reply(2, RequestNoOf(request), "0900")};
  });
  ASSERT_EQ(Send(1), 0);
  std::vector<uint8_t> data(20000);
  EXPECT_EQ(transport.Formatter().ReadLPData(data), 20000);
  EXPECT_EQ(data.back(), 0xAA);
  ASSERT_EQ(Send(2), 0);
  EXPECT_EQ(transport.Formatter().ReadInt16(), 9);
}

TEST_F(QdbRequestTransportTest, ProgressRepliesPrecedeTheFinalOne) {
  server.SetHandler([](const Message& request) {
    const int16_t no = RequestNoOf(request);
    return std::vector<Message>{Reply(4, no, "01000000 02000000"), Reply(4, no, "02000000 02000000"),
                                Reply(2, no, "0000")};
  });
  std::vector<std::pair<int32_t, int32_t>> seen;
  transport.BeginRequest(2024);
  EXPECT_EQ(transport.TransmitWithProgress([&](int32_t done, int32_t total) {
    seen.emplace_back(done, total);
  }), 0);
  EXPECT_EQ(transport.Formatter().ReadInt16(), 0);
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 2}}));
}

// A clock that moves only when the code under test sleeps.
// A clock that a sleep advances at once, yet lets the server's thread run: 20 real
// microseconds per millisecond slept, so that a reply the server sends at once arrives within
// a few of the client's polls whatever the machine's load, and a whole time-out of 30 s
// passes in 0.6.
class SleepAdvancedClock : public os::TimeSource {
public:
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t milliseconds) override {
    now += milliseconds;
    std::this_thread::sleep_for(std::chrono::microseconds(20) * milliseconds);
  }
  uint32_t now = 0;
};

TEST_F(QdbRequestTransportTest, LateReplyOfATimedOutRequestIsNotTakenForTheNextAnswer) {
  server.SetHandler([](const Message&) { return std::vector<Message>{}; });  // answered late below
  {
    SleepAdvancedClock clock;
    os::ScopedTimeSource scoped(clock);
    transport.BeginRequest(3051);
    EXPECT_EQ(transport.Transmit(2), -106);
  }
  server.WaitForRequests(1);
  // The late answer: 3051 with its two raw messages, the first looking like a reply.
  server.Send(Reply(2, 3051, "01000000"));
  server.Send(FromHex("0200 e803"));
  server.Send(FromHex("aaaa"));
  server.SetHandler([](const Message& request) {
    return std::vector<Message>{Reply(2, RequestNoOf(request), "0300")};
  });
  ASSERT_EQ(Send(1000), 0);
  EXPECT_EQ(transport.Formatter().ReadInt16(), 3);
  ASSERT_EQ(Send(1000), 0);
  EXPECT_EQ(transport.Formatter().ReadInt16(), 3);
}

// Late replies that do not come within a whole time-out are given up: the session answers
// again as soon as the peer does, instead of waiting for them at every request.
TEST_F(QdbRequestTransportTest, LateRepliesThatNeverComeAreGivenUpAfterOneTimeOut) {
  server.SetHandler([](const Message&) { return std::vector<Message>{}; });
  SleepAdvancedClock clock;
  os::ScopedTimeSource scoped(clock);
  transport.BeginRequest(3051);
  EXPECT_EQ(transport.Transmit(2), -106);
  transport.BeginRequest(1000);
  EXPECT_EQ(transport.Transmit(), -106);  // the drain times out
  server.WaitForRequests(2);
  server.SetHandler([](const Message& request) {
    return std::vector<Message>{Reply(2, RequestNoOf(request), "0300")};
  });
  const uint32_t before = clock.now;
  ASSERT_EQ(Send(1000), 0);
  EXPECT_EQ(transport.Formatter().ReadInt16(), 3);
  EXPECT_LT(clock.now - before, 1000u);
}

TEST_F(QdbRequestTransportTest, SilenceAfterAProgressReplyIsATimeoutAndTheLateFinalReplyIsDropped) {
  server.SetHandler([](const Message& request) {
    return std::vector<Message>{Reply(4, RequestNoOf(request), "01000000 02000000")};
  });
  int progress = 0;
  {
    SleepAdvancedClock clock;
    os::ScopedTimeSource scoped(clock);
    transport.BeginRequest(2024);
    EXPECT_EQ(transport.TransmitWithProgress([&](int32_t, int32_t) { ++progress; }), -106);
  }
  EXPECT_EQ(progress, 1);
  server.WaitForRequests(1);
  server.Send(Reply(2, 2024, "0500"));  // the late final reply
  server.SetHandler([](const Message& request) {
    return std::vector<Message>{Reply(2, RequestNoOf(request), "0300")};
  });
  ASSERT_EQ(Send(2024), 0);
  EXPECT_EQ(transport.Formatter().ReadInt16(), 3);
}

// A message that is not the reply in progress (a surplus one, of another request) ends that
// request with -108; its own reply, which comes next, is dropped, and the request after it is
// in step again.
TEST_F(QdbRequestTransportTest, ASurplusReplyCostsOneRequestOnly) {
  server.SetHandler([](const Message& request) {
    const int16_t no = RequestNoOf(request);
    std::vector<Message> replies{Reply(2, no, "0300")};
    if (no == 1) replies.push_back(Reply(2, 5, "0500"));
    return replies;
  });
  ASSERT_EQ(Send(1), 0);
  EXPECT_EQ(Send(2), -108);
  for (int16_t no : {3, 4, 5}) {
    ASSERT_EQ(Send(no), 0) << no;
    EXPECT_EQ(transport.Formatter().ReadInt16(), 3);
  }
}

// A request the server never answers is owed until a reply to a later request comes: the
// server answers in order, so that reply ends the wait and is the later request's answer.
TEST_F(QdbRequestTransportTest, AReplyToTheRequestInProgressEndsTheWaitForOnesThatNeverCome) {
  server.SetHandler([](const Message& request) {
    const int16_t no = RequestNoOf(request);
    return no == 2009 ? std::vector<Message>{} : std::vector<Message>{Reply(2, no, "0700")};
  });
  SleepAdvancedClock clock;
  os::ScopedTimeSource scoped(clock);
  EXPECT_EQ(Send(2009), -106);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Send(3014), 0) << i;
    EXPECT_EQ(transport.Formatter().ReadInt16(), 7);
  }
}

TEST(QdbRequestTransportFailureTest, NoConnectionGivesTimeoutCode) {
  TQdbRequestTransport transport(u"nobody-listens", u"QarnuDBServer6");
  transport.BeginRequest(2);
  EXPECT_EQ(transport.Transmit(), -106);
}

}  // namespace
