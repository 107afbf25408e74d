/*
 * Runs PipeClient against a fake server in the same process and checks paths, the privacy rule for
 * the pipe root, message boundaries, time-outs and closed pipes. Tests that need a server
 * construct it first and connect by its ServerName(); after a failure they read the thread's last
 * OS error. Two helpers replace process-wide state for a scope: an environment variable that moves
 * the pipe root, and a clock that makes a long wait pass at once.
 */
#include "platform/os/PipeClient.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/os/OsError.h"
#include "platform/os/Time.h"
#include "testing/FakePipeServer.h"
#include "testing/TempDir.h"

namespace {

using testing_support::FakePipeServer;

// A clock that moves only when the code under test sleeps.
class SleepAdvancedClock : public os::TimeSource {
public:
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t milliseconds) override { now += milliseconds; }
  // Starts off zero, so a wait measured from zero instead of from the first tick would end too
  // early.
  uint32_t now = 5;
};

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The cast keeps the low byte: index 37 gives 259, stored as 3. As 7 is odd, the values repeat
  // only after 256 bytes, so most shifts or losses show up.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

TEST(PipeClientTest, PathIsServerFolderAndPipeName) {
  EXPECT_EQ(os::PipePath("srv", "QarnuDBServer6"), os::PipeRoot() + "/srv/QarnuDBServer6");
}

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // An empty optional means the variable was not set before, which is restored by unsetting it.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Another local user who could write in the pipe root could put a socket of their own where
// the server's belongs: the client connects only through a root closed to everybody else.
TEST(PipeClientTest, ThePipeRootIsTheUsersOwnAndClosedToOthers) {
  {
    ScopedEnvironment none("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(os::PipeRoot(), "/tmp/.qdb-pipes-" + std::to_string(geteuid()));
  }
  testing_support::TempDir runtime;
  // Declared after the folder and before the server, so on the way out the server ends first,
  // while the variable still points into the existing folder.
  ScopedEnvironment scoped("XDG_RUNTIME_DIR", runtime.path());
  EXPECT_EQ(os::PipeRoot(), runtime.path() + "/qdb-pipes");
  FakePipeServer server;
  struct stat status {};
  ASSERT_EQ(::stat(os::PipeRoot().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  os::PipeClient client;
  EXPECT_TRUE(client.Connect(server.ServerName(), "QarnuDBServer6"));
  // The three modes open the root to the group, to others, and to both for reading only; a single
  // bit within 077 is enough for a refusal.
  for (const mode_t mode : {0770, 0707, 0755}) {
    ASSERT_EQ(::chmod(os::PipeRoot().c_str(), mode), 0);
    // Connect drops the existing connection before it checks the root, so the client is left
    // disconnected here.
    EXPECT_FALSE(client.Connect(server.ServerName(), "QarnuDBServer6")) << mode;
    EXPECT_EQ(os::GetLastOsError(), os::ERROR_ACCESS_DENIED);
  }
  ASSERT_EQ(::chmod(os::PipeRoot().c_str(), 0700), 0);
  EXPECT_TRUE(client.Connect(server.ServerName(), "QarnuDBServer6"));
  client.Disconnect();
  // A symbolic link in the root's place is refused too, even to a private folder.
  const std::string moved = runtime.path() + "/elsewhere";
  // The real folder keeps mode 0700 under its new name. Only the link differs, and lstat looks at
  // the link itself, which is no directory.
  ASSERT_EQ(::rename(os::PipeRoot().c_str(), moved.c_str()), 0);
  ASSERT_EQ(::symlink(moved.c_str(), os::PipeRoot().c_str()), 0);
  EXPECT_FALSE(client.Connect(server.ServerName(), "QarnuDBServer6"));
  EXPECT_EQ(os::GetLastOsError(), os::ERROR_ACCESS_DENIED);
  // Removes the link, not its target, and then puts the folder back before the server and the
  // temporary folder are destroyed.
  ASSERT_EQ(::unlink(os::PipeRoot().c_str()), 0);
  ASSERT_EQ(::rename(moved.c_str(), os::PipeRoot().c_str()), 0);
}

TEST(PipeClientTest, ConnectWithoutServerIsFileNotFound) {
  os::PipeClient client;
  EXPECT_FALSE(client.Connect("no-such-server-here", "QarnuDBServer6"));
  // The same number results whether the root itself is missing or only the server's folder in it.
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
  // The same vector grows from 3 to 70000 bytes, as Receive resizes it to the peeked size.
  ASSERT_EQ(client.Receive(message, 10000), os::PipeReceive::Message);
  EXPECT_EQ(message, Pattern(70000));
  EXPECT_EQ(server.Requests(), std::vector<FakePipeServer::Message>{first});
}

TEST(PipeClientTest, ReceiveTimesOutThroughTheTimeSource) {
  FakePipeServer server;  // never answers
  os::PipeClient client;
  ASSERT_TRUE(client.Connect(server.ServerName(), "QarnuDBServer6"));
  SleepAdvancedClock clock;
  // Declared after the clock, so it goes out of scope before the clock it refers to.
  os::ScopedTimeSource scoped(clock);
  std::vector<uint8_t> message;
  EXPECT_EQ(client.Receive(message, 30000), os::PipeReceive::TimedOut);
  EXPECT_EQ(os::GetLastOsError(), os::ERROR_TIMEOUT);
  // Polling pauses 1 ms at a time from tick 5, so 30000 ms have passed at 30005.
  EXPECT_GE(clock.now, 30005u);
}

TEST(PipeClientTest, ClosedPipeFails) {
  os::PipeClient client;
  std::vector<uint8_t> message;
  EXPECT_FALSE(client.Send(std::vector<uint8_t>{1}));
  // Fails on the missing connection before any polling, so the zero time-out does not turn it into
  // TimedOut.
  EXPECT_EQ(client.Receive(message, 0), os::PipeReceive::Failed);
  {
    FakePipeServer server;
    ASSERT_TRUE(client.Connect(server.ServerName(), "QarnuDBServer6"));
  }  // the server ends and closes the connection
  // The client still holds its socket here; the failure comes from reading the peer's end, not
  // from a missing connection.
  EXPECT_EQ(client.Receive(message, 10000), os::PipeReceive::Failed);
  EXPECT_EQ(os::GetLastOsError(), os::ERROR_BROKEN_PIPE);
}

}  // namespace
