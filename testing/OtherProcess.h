#pragma once
// Another process, forked before a test makes any engine object (no thread of the test may
// run at the fork), that runs its part of the test step by step: each side waits for the
// other's letter on a pipe. The child ends with the body's answer as its exit code.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testing_support {

class OtherProcess {
public:
  explicit OtherProcess(const std::function<int(OtherProcess&)>& body) {
    if (pipe(toChild_) != 0 || pipe(toParent_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      inChild_ = true;
      _exit(body(*this));
    }
  }
  ~OtherProcess() { Wait(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // Sends a letter to the other side; Receive waits for the other side's next letter ('\0'
  // when the other side is gone).
  void Send(char c) { (void)!write(inChild_ ? toParent_[1] : toChild_[1], &c, 1); }
  char Receive() {
    char c = 0;
    return read(inChild_ ? toChild_[0] : toParent_[0], &c, 1) == 1 ? c : '\0';
  }
  // The child's exit code (100 when it did not end normally).
  int Wait() {
    if (pid_ <= 0) return 100;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  }

private:
  int toChild_[2] = {-1, -1}, toParent_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool inChild_ = false;
};

}  // namespace testing_support
