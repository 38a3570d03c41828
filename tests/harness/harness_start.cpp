// Starting the door in its private directory and ending it: the pty, the caller's socket
// pair, the child's descriptors and environment, and the clean-up.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness/harness_internal.h"

// Runs a program as a child with a chosen directory, environment and set of descriptors, and ends
// it again. DoorRunStart and DoorRunStartWatch only shape options and arguments;
// DoorRunStartProgram fills a DoorRunState, forks, and starts the pump last. From then on the pump
// does the reaping, and the functions here learn of the exit through state.exited, under
// state.lock. Stopping has a fixed order: kill, let the pump reap, join the pump, then close the
// descriptors it was using.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Parent descriptors live at 10 and above so that the child's dup2 onto 0 to 3 can never
// overwrite one it still needs.
int Lift(int fd) {
  if (fd < 0) return fd;
  // Takes over the descriptor: the copy gets the lowest free number from 10 up, marked
  // close-on-exec, and the old number is closed. A negative value passes through, so a failed open
  // can be checked after the call.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool WriteFileBytes(const fs::path& path, std::string_view bytes) {
  std::error_code ignored;
  // A name such as "a/b.txt" gets its directory made first. An error here is not reported by
  // itself; it shows up when the stream cannot open.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

bool PrepareDirectory(DoorRun& run, const DoorOptions& options) {
  if (options.dir.empty()) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array. ownDir
    // later decides whether DoorRunStop may delete the directory.
    char pattern[] = "/tmp/tabrinel-e2e-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    run.dir = pattern;
    run.ownDir = true;
  } else {
    run.dir = options.dir;
    run.ownDir = false;
  }
  if (options.demoFiles) {
    std::error_code error;
    // With an error code passed in, a missing demo directory gives an empty loop and not an
    // exception.
    for (const auto& entry : fs::directory_iterator(fs::path(TABRINEL_SOURCE_DIR) / "demo", error)) {
      if (!entry.is_regular_file()) continue;
      fs::path target = fs::path(run.dir) / entry.path().filename();
      // A directory reused across runs keeps what the earlier runs changed.
      if (!options.dir.empty() && fs::exists(target)) continue;
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, error);
    }
  }
  // Written after the demo files, so a test's own file replaces a demo file of the same name.
  for (const auto& [name, bytes] : options.files) {
    if (!WriteFileBytes(fs::path(run.dir) / name, bytes)) return false;
  }
  return true;
}

std::vector<std::string> ChildEnvironment(const DoorOptions& options, const std::string& ptyName) {
  std::vector<std::pair<std::string, std::string>> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    // The door must see only what this run chooses, not the settings of the shell that
    // started the tests.
    if (name.rfind("TABRINEL_", 0) == 0 || name == "TERM" || name == "LINES" || name == "COLUMNS") continue;
    // Doors of tests running side by side would otherwise publish into one run directory.
    if (name == "XDG_RUNTIME_DIR") continue;
    vars.emplace_back(name, entry.substr(eq + 1));
  }
  vars.emplace_back("TERM", "xterm-256color");
  if (options.console == DoorOptions::Console::ConsolePath) vars.emplace_back("TABRINEL_CONSOLE", ptyName);
  if (options.console == DoorOptions::Console::None) vars.emplace_back("TABRINEL_CONSOLE", "none");
  if (options.callerSetting) {
    // The child finds its end of the socket pair on descriptor 3, which is where the number in
    // these settings comes from.
    if (options.caller == DoorOptions::Caller::Fd) vars.emplace_back("TABRINEL_COM1", "fd:3" + options.lineSuffix);
    if (options.caller == DoorOptions::Caller::Telnet)
      vars.emplace_back("TABRINEL_COM1", "telnet:3" + options.lineSuffix);
    // Both kinds reach the door on descriptors 0 and 1, one through the socket and one through the
    // pty, so the setting is the same.
    if (options.caller == DoorOptions::Caller::Stdio || options.caller == DoorOptions::Caller::Pty)
      vars.emplace_back("TABRINEL_COM1", "stdio" + options.lineSuffix);
  }
  // Applied last, so a test can override what was set above: TERM=vt100 here replaces
  // xterm-256color in place and adds no second TERM entry.
  for (const auto& [name, value] : options.env) {
    bool replaced = false;
    for (auto& var : vars) {
      if (var.first == name) {
        var.second = value;
        replaced = true;
      }
    }
    if (!replaced) vars.emplace_back(name, value);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

bool IsPollCall(long number) {
#ifdef SYS_poll
  // Some architectures, such as arm64, have no poll system call and the C library uses ppoll for
  // it, hence the guard.
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  // The -1 makes a repeated close harmless; the old number may by then belong to another open
  // file.
  fd = -1;
}

// Kills the door's whole session (it may have started a shell) and waits for the pump to
// reap it.
void KillAndReap(DoorRunState& state) {
  std::unique_lock<std::mutex> hold(state.lock);
  if (state.exited || state.pid <= 0) return;
  // setsid in the child makes its pid the id of its process group too, so the negative pid reaches
  // that whole group. The second kill covers the short time before the child has called setsid,
  // when that group does not exist yet.
  kill(-state.pid, SIGKILL);
  kill(state.pid, SIGKILL);
  // The wait gives up the lock while it sleeps, which lets the pump record the exit. After five
  // seconds it returns whether or not the exit has come.
  state.changed.wait_for(hold, std::chrono::seconds(5), [&] { return state.exited; });
}

}  // namespace

DoorRunState::~DoorRunState() {
  if (pump.joinable()) {
    KillAndReap(*this);  // a run the test never stopped leaves no zombie behind
    HarnessPumpStop(*this);
  }
  // After DoorRunStop these are all -1 and only the terminals are left to free. That is why screen
  // text can still be read from a stopped run.
  CloseFd(ptyMaster);
  CloseFd(ptySlave);
  CloseFd(callerFd);
  CloseFd(stderrFd);
  CloseFd(pidFd);
  HarnessSideFree(console);
  HarnessSideFree(caller);
}

// Ends whatever run the object still holds and starts a new one from argv, whose first entry must
// be a path because execve does not search PATH. The state is attached to run early, so after a
// false return the descriptors stored in it are closed when the state goes.
bool DoorRunStartProgram(DoorRun& run, const DoorOptions& options, const std::vector<std::string>& argv) {
  DoorRunStop(run);
  run = DoorRun{};
  auto state = std::make_shared<DoorRunState>();
  run.state = state;
  if (argv.empty() || !PrepareDirectory(run, options)) return false;
  state->dir = run.dir;
  state->removeDir = run.ownDir;

  // The sysop's terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return false;
  state->ptyMaster = Lift(master);
  struct winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  // Set before the fork, so the door finds the right size on its first query.
  ioctl(state->ptyMaster, TIOCSWINSZ, &size);
  // The harness keeps its own slave end open for the whole run. The terminal settings can then
  // still be read after the door has exited, and the master does not report EIO when the door
  // closes its end.
  state->ptySlave = Lift(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (state->ptySlave < 0) return false;
  state->haveStartTermios = tcgetattr(state->ptySlave, &state->startTermios) == 0;
  SetNonBlocking(state->ptyMaster);
  run.ptyName = name;
  if (!HarnessSideInit(state->console, options.rows, options.cols)) return false;
  if (!HarnessSideInit(state->caller, 25, 80)) return false;
  state->caller.translateCp437 = options.callerTerminal == DoorOptions::CallerTerminal::Cp437;
  state->caller.telnet = options.caller == DoorOptions::Caller::Telnet;
  state->caller.answers = options.callerAnswers;
  state->caller.terminalType = options.callerTerminalType;
  state->caller.charset = options.callerCharset;

  // The caller's line.
  int callerChild = -1;
  bool callerOnPty = options.caller == DoorOptions::Caller::Pty;
  if (options.caller != DoorOptions::Caller::None && !callerOnPty) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    state->callerFd = Lift(pair[0]);
    callerChild = Lift(pair[1]);
    // Only the harness's end is non-blocking; the two ends have separate flags, so the door's end
    // blocks as usual.
    SetNonBlocking(state->callerFd);
  }

  // Standard error goes to the pty when it is the door's terminal; otherwise it is kept
  // for failure messages.
  int nullFd = Lift(open("/dev/null", O_RDWR | O_CLOEXEC));
  int errPipe[2] = {-1, -1};
  if (options.console != DoorOptions::Console::ControllingTty) {
    if (pipe2(errPipe, O_CLOEXEC) != 0) return false;
    errPipe[0] = Lift(errPipe[0]);
    errPipe[1] = Lift(errPipe[1]);
    state->stderrFd = errPipe[0];
    SetNonBlocking(state->stderrFd);
  }

  // Everything the child needs is built before fork: after it only async-signal-safe
  // calls are allowed, since the test process has other threads.
  std::vector<std::string> env = ChildEnvironment(options, run.ptyName);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, as those of argp do into args, so neither vector
  // may change before execve.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::string dir = run.dir;
  bool controlling = options.console == DoorOptions::Console::ControllingTty;
  bool ptyIsTerminal = controlling || callerOnPty;
  bool callerOnStdio = options.caller == DoorOptions::Caller::Stdio;
  int errWrite = errPipe[1];
  int uid = options.uid, gid = options.gid;

  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY below requires.
    setsid();
    // dup2 does not copy the close-on-exec mark, so descriptor 3 survives execve while the lifted
    // original does not.
    if (callerChild >= 0) dup2(callerChild, 3);
    if (ptyIsTerminal) {
      int tty = open(name, O_RDWR);
      if (tty < 0) _exit(126);
      ioctl(tty, TIOCSCTTY, 0);
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(controlling ? tty : errWrite, 2);
    } else {
      dup2(nullFd, 0);
      dup2(nullFd, 1);
      dup2(errWrite, 2);
    }
    if (callerOnStdio) {
      // Descriptor 3 was only a stopover here: the line moves to 0 and 1, and 3 is closed below.
      dup2(3, 0);
      dup2(3, 1);
    }
    // For a caller on descriptor 3 closing starts at 4; for a caller on stdio, on the pty or
    // absent it starts at 3.
    unsigned int first = callerChild >= 0 && !callerOnStdio ? 4 : 3;
    // A kernel without close_range returns an error, and the loop then closes the numbers up to
    // 1023 one by one.
    if (syscall(SYS_close_range, first, ~0U, 0) != 0) {
      for (int fd = int(first); fd < 1024; ++fd) close(fd);
    }
    // A signal mask is inherited through fork and execve, so signals blocked in the test thread
    // would stay blocked in the door.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(dir.c_str()) != 0) _exit(126);
    // The order matters: once setuid has given up root, changing the groups would be refused.
    // chdir comes earlier still, since the directory made by mkdtemp is open to its owner only. A
    // negative id leaves that identity as it is.
    if (gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(gid)) != 0)) _exit(126);
    if (uid >= 0 && setuid(uid_t(uid)) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    // Reached only when execve fails. A test sees 127 for that and 126 for a failed step before
    // it.
    _exit(127);
  }
  // The parent must drop its copies of the child's ends, or the socket and the pipe would never
  // report the end of the stream.
  CloseFd(callerChild);
  CloseFd(nullFd);
  CloseFd(errPipe[1]);
  state->pid = pid;
  // The child has not been reaped yet, so its pid cannot have passed to another process. On
  // failure no pump exists to reap it, so that happens right here.
  state->pidFd = int(syscall(SYS_pidfd_open, pid, 0));
  if (state->pidFd < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  state->pidFd = Lift(state->pidFd);
  if (callerOnPty) {
    // With the caller on the pty, the master changes sides: the pump feeds its output to the
    // caller's terminal, and the console receives nothing.
    state->callerFd = state->ptyMaster;
    state->ptyMaster = -1;
    state->callerIsPty = true;
  }
  run.pid = pid;
  run.ptyMaster = state->ptyMaster;
  run.ptySlave = state->ptySlave;
  run.callerFd = state->callerFd;
  // Last, because the pump reads the descriptors and the pid without taking the lock.
  HarnessPumpStart(*state);
  return true;
}

bool DoorRunStart(DoorRun& run, const DoorOptions& options) {
  std::vector<std::string> argv{TABRINEL_BINARY};
  // Inside bash -c, $0 is the binary and "$@" the arguments appended below. set -m gives the door
  // a process group of its own, and the shell passes on its exit status.
  if (options.shellJob) argv = {"/bin/bash", "-c", "set -m; \"$0\" \"$@\"; exit $?", TABRINEL_BINARY};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  return DoorRunStartProgram(run, options, argv);
}

bool DoorRunStartWatch(DoorRun& watcher, const DoorRun& door, const std::vector<std::string>& args,
                       DoorOptions options) {
  // A given directory means ownDir stays false, so stopping the watcher never deletes the door's
  // files. Demo files and test files are switched off so that they are not written over the ones
  // in use.
  options.dir = door.dir;
  options.demoFiles = false;
  options.files.clear();
  options.console = DoorOptions::Console::ControllingTty;
  options.caller = DoorOptions::Caller::None;
  options.args = args;
  return DoorRunStart(watcher, options);
}

std::string DoorRunNodes(const DoorRun& door) {
  DoorRun list;
  if (!DoorRunStartWatch(list, door, {"--nodes"})) return "";
  const bool listed = DoorRunWaitExit(list) == 0;
  // The screen is complete by now, as the pump drains the pty before it sets exited. A failed
  // start or a non-zero exit gives an empty string.
  std::string text = listed ? DoorRunConsoleText(list) : std::string();
  DoorRunStop(list);
  return text;
}

int DoorRunWaitExit(DoorRun& run, int timeoutMs) {
  if (!run.state) return -1;
  DoorRunState& state = *run.state;
  {
    std::unique_lock<std::mutex> hold(state.lock);
    bool done = state.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return state.exited; });
    if (done) {
      run.exited = true;
      run.exitCode = state.exitCode;
      return state.exitCode;
    }
  }
  // The block above has ended and released the lock, which KillAndReap takes itself. A timeout
  // yields -1 whatever status the killed door leaves.
  KillAndReap(state);
  run.exited = true;
  run.exitCode = -1;
  return -1;
}

bool DoorRunRunning(DoorRun& run) {
  if (!run.state) return false;
  std::lock_guard<std::mutex> hold(run.state->lock);
  return run.state->pid > 0 && !run.state->exited;
}

void DoorRunStop(DoorRun& run) {
  if (!run.state) return;
  DoorRunState& state = *run.state;
  // Each step here does nothing when repeated, so a run can be stopped twice. A door that had to
  // be killed reports 137, from SIGKILL.
  KillAndReap(state);
  HarnessPumpStop(state);
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.exited) {
      run.exited = true;
      run.exitCode = state.exitCode;
    }
  }
  CloseFd(state.ptyMaster);
  CloseFd(state.ptySlave);
  CloseFd(state.callerFd);
  CloseFd(state.stderrFd);
  CloseFd(state.pidFd);
  run.ptyMaster = run.ptySlave = run.callerFd = -1;
  if (state.removeDir) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // HasFailure covers the current test so far; outside a test there is no test info and the
    // directory counts as not failed.
    bool failed = test && testing::Test::HasFailure();
    if (failed) {
      std::fprintf(stderr, "harness: keeping %s for inspection\n", state.dir.c_str());
    } else if (!run.keepDir) {
      std::error_code ignored;
      fs::remove_all(state.dir, ignored);
    }
    state.removeDir = false;
  }
}

double DoorRunCpuSeconds(DoorRun& run) {
  if (!run.state) return 0;
  std::lock_guard<std::mutex> hold(run.state->lock);
  // Once reaped, the process has no stat file and its pid may be reused, so the figure saved by
  // the pump is returned.
  if (run.state->exited) return run.state->cpuAtExit;
  return HarnessReadCpuSeconds(run.state->pid);
}

bool DoorRunWaitAsleep(DoorRun& run, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string path = "/proc/" + std::to_string(run.pid) + "/syscall";
  while (DoorRunRunning(run)) {
    std::ifstream in(path);
    long number = -1;
    // The file starts with the number of the system call the process is blocked in. For a running
    // process it holds a word instead, so the extraction fails and the loop tries again. The look
    // comes before the deadline check, so even a timeout of 0 gets one.
    if (in >> number && IsPollCall(number)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool DoorRunConsoleCanonical(DoorRun& run) {
  if (!run.state || run.state->ptySlave < 0) return false;
  termios now{};
  if (tcgetattr(run.state->ptySlave, &now) != 0) return false;
  // True only with line editing, echo, signal keys and output processing all switched on. After
  // DoorRunStop the slave is closed and the answer is false, so ask before stopping.
  return (now.c_lflag & ICANON) && (now.c_lflag & ECHO) && (now.c_lflag & ISIG) && (now.c_oflag & OPOST);
}

bool DoorRunConsoleTermiosRestored(DoorRun& run) {
  if (!run.state || run.state->ptySlave < 0 || !run.state->haveStartTermios) return false;
  termios now{};
  if (tcgetattr(run.state->ptySlave, &now) != 0) return false;
  const termios& was = run.state->startTermios;
  // Compares with the settings saved before the fork: the four mode words and the control
  // characters, but not the line speeds.
  return now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_cflag == was.c_cflag &&
         now.c_lflag == was.c_lflag && std::memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) == 0;
}

std::string DoorRunStderr(DoorRun& run) {
  if (!run.state) return {};
  std::lock_guard<std::mutex> hold(run.state->lock);
  // Stays empty with a controlling terminal, where standard error appears on the console screen.
  return run.state->stderrBytes;
}
