// Running another program on a terminal: the sysop's shell.
#include "platform/os/os.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const char* path, int inFd, int outFd, bool controlling, int reportFd) {
  // A terminal that is not our controlling terminal becomes the program's, for its job control.
  if (!controlling && setsid() >= 0) ioctl(inFd, TIOCSCTTY, 0);
  dup2(inFd, 0);
  dup2(outFd, 1);
  dup2(outFd, 2);
  // Nothing else may leak into the program: least of all the caller's line.
  int reportTarget = 3;
  if (reportFd != reportTarget) {
    dup2(reportFd, reportTarget);
    fcntl(reportTarget, F_SETFD, FD_CLOEXEC);
  }
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536) limit = 65536;
  for (int fd = reportTarget + 1; fd < limit; ++fd) close(fd);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGQUIT}) sigaction(sig, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  char* argv[] = {const_cast<char*>(path), nullptr};
  execv(path, argv);
  int failure = errno;
  ssize_t ignored = write(reportTarget, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

}  // namespace

bool ProcessRun(const std::string& path, int inFd, int outFd, bool controlling) {
  if (path.empty() || inFd < 0 || outFd < 0) return false;
  // The child reports a failed exec through this pipe; it closes unseen when exec works.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &previous);
  pid_t child = fork();
  if (child == 0) StartChild(path.c_str(), inFd, outFd, controlling, report[1]);
  close(report[1]);
  bool started = false;
  if (child > 0) {
    int failure = 0;
    ssize_t n;
    do {
      n = read(report[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    started = n == 0;
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
  // A shell with job control may leave its own process group in the foreground; the
  // door's reads would then stop it. Take the terminal back (SIGTTOU held meanwhile).
  if (started && controlling) {
    sigset_t hold, before;
    sigemptyset(&hold);
    sigaddset(&hold, SIGTTOU);
    sigprocmask(SIG_BLOCK, &hold, &before);
    tcsetpgrp(inFd, getpgrp());
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  sigaction(SIGINT, &previous, nullptr);
  return started;
}
