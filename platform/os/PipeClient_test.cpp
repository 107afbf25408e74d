#include "platform/os/PipeClient.h"

#include <gtest/gtest.h>

#include "platform/os/OsError.h"
#include "platform/os/Time.h"
#include "testing/FakePipeServer.h"

namespace {

using testing_support::FakePipeServer;

// A clock that moves only when the code under test sleeps.
class SleepAdvancedClock : public os::TimeSource {
public:
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t milliseconds) override { now += milliseconds; }
  uint32_t now = 5;
};

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

TEST(PipeClientTest, PathIsServerFolderAndPipeName) {
  EXPECT_EQ(os::PipePath("srv", "QarnuDBServer6"), "/tmp/.qdb-pipes/srv/QarnuDBServer6");
}

TEST(PipeClientTest, ConnectWithoutServerIsFileNotFound) {
  os::PipeClient client;
  EXPECT_FALSE(client.Connect("no-such-server-here", "QarnuDBServer6"));
  EXPECT_EQ(os::GetLastOsError(), os::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(client.Connected());
}

TEST(PipeClientTest, EachSendIsOneMessageAndEachReceiveOneWholeMessage) {
  FakePipeServer server;
  // Answers every request with itself and a long second message.
  server.SetHandler([](const FakePipeServer::Message& request) {
    return std::vector<FakePipeServer::Message>{request, Pattern(70000)};
  });
  os::PipeClient client;
  ASSERT_TRUE(client.Connect(server.ServerName(), "QarnuDBServer6"));
  const std::vector<uint8_t> first = {1, 2, 3};
  ASSERT_TRUE(client.Send(first));
  std::vector<uint8_t> message;
  ASSERT_EQ(client.Receive(message, 10000), os::PipeReceive::Message);
  EXPECT_EQ(message, first);
  ASSERT_EQ(client.Receive(message, 10000), os::PipeReceive::Message);
  EXPECT_EQ(message, Pattern(70000));
  EXPECT_EQ(server.Requests(), std::vector<FakePipeServer::Message>{first});
}

TEST(PipeClientTest, ReceiveTimesOutThroughTheTimeSource) {
  FakePipeServer server;  // never answers
  os::PipeClient client;
  ASSERT_TRUE(client.Connect(server.ServerName(), "QarnuDBServer6"));
  SleepAdvancedClock clock;
  os::ScopedTimeSource scoped(clock);
  std::vector<uint8_t> message;
  EXPECT_EQ(client.Receive(message, 30000), os::PipeReceive::TimedOut);
  EXPECT_EQ(os::GetLastOsError(), os::ERROR_TIMEOUT);
  EXPECT_GE(clock.now, 30005u);
}

TEST(PipeClientTest, ClosedPipeFails) {
  os::PipeClient client;
  std::vector<uint8_t> message;
  EXPECT_FALSE(client.Send(std::vector<uint8_t>{1}));
  EXPECT_EQ(client.Receive(message, 0), os::PipeReceive::Failed);
  {
    FakePipeServer server;
    ASSERT_TRUE(client.Connect(server.ServerName(), "QarnuDBServer6"));
  }  // the server ends and closes the connection
  EXPECT_EQ(client.Receive(message, 10000), os::PipeReceive::Failed);
  EXPECT_EQ(os::GetLastOsError(), os::ERROR_BROKEN_PIPE);
}

}  // namespace
