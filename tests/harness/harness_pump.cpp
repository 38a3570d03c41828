// The background reader of a run: drains the pty, the caller's socket and the door's
// standard error into the terminals, sends the terminals' answers back, and reaps the door
// when its process descriptor reports the exit. It blocks in poll; nothing spins.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "harness/harness_internal.h"

void HarnessWriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      // The descriptors are non-blocking, so a full buffer is waited out here. A peer that takes
      // nothing for two seconds ends the write and the rest is dropped, which keeps the pump from
      // hanging on a door that no longer reads.
      if (poll(&p, 1, 2000) <= 0) return;
    } else {
      return;
    }
  }
}

namespace {

// Reads what is there without blocking. False at the end of the stream.
bool Drain(DoorRunState& state, int fd, HarnessSide* side, std::string* plain) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      std::string replies;
      {
        std::lock_guard<std::mutex> hold(state.lock);
        if (side) {
          HarnessFeed(*side, buffer, size_t(n));
          HarnessRemember(*side);
          // Replies are taken out under the lock but written after it is released, as the write
          // can wait up to two seconds and would hold up readers of the screen.
          replies.swap(side->replies);
        } else {
          plain->append(buffer, size_t(n));
        }
      }
      if (!replies.empty()) HarnessWriteAll(fd, replies);
      state.changed.notify_all();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // 0 (end of stream) or EIO (the pty's last slave closed)
  }
}

void Pump(DoorRunState* state) {
  bool ptyOpen = state->ptyMaster >= 0;
  bool callerOpen = state->callerFd >= 0;
  bool stderrOpen = state->stderrFd >= 0;
  bool processOpen = state->pidFd >= 0;
  for (;;) {
    pollfd fds[5];
    int kinds[5];
    int count = 0;
    auto add = [&](int fd, int kind) {
      fds[count] = pollfd{fd, POLLIN, 0};
      kinds[count++] = kind;
    };
    // wakeFd goes first, so a stop request returns before the same pass reads anything more.
    add(state->wakeFd, 0);
    bool callerPaused, consolePaused;
    {
      std::lock_guard<std::mutex> hold(state->lock);
      callerPaused = state->callerPaused;
      consolePaused = state->consolePaused;
    }
    // A paused stream is not polled: its bytes stay in the kernel, and the door meets a full line
    // once that buffer fills.
    if (ptyOpen && !consolePaused) add(state->ptyMaster, 1);
    if (callerOpen && !callerPaused) add(state->callerFd, 2);
    if (stderrOpen) add(state->stderrFd, 3);
    if (processOpen) add(state->pidFd, 4);
    int ready = poll(fds, nfds_t(count), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bool reap = false;
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      switch (kinds[i]) {
        case 0: {
          uint64_t wakes;
          // Reading sets the eventfd's counter back to zero, so several wakes merge into one; left
          // unread, it would make poll return at once for ever.
          ssize_t ignored = read(state->wakeFd, &wakes, sizeof wakes);
          (void)ignored;
          std::lock_guard<std::mutex> hold(state->lock);
          if (state->stopping) return;
          if (state->closeCaller && state->callerFd >= 0) {
            close(state->callerFd);
            state->callerFd = -1;
            callerOpen = false;
            state->caller.eof = true;
          }
          if (state->closeConsole && state->ptyMaster >= 0) {
            close(state->ptyMaster);
            state->ptyMaster = -1;
            ptyOpen = false;
            state->console.eof = true;
          }
          state->closeCaller = state->closeConsole = false;
          break;
        }
        case 1:
          if (!Drain(*state, state->ptyMaster, &state->console, nullptr)) {
            // A stream that has ended stays ready for poll, so it must leave the set or the loop
            // would spin.
            ptyOpen = false;
            std::lock_guard<std::mutex> hold(state->lock);
            state->console.eof = true;
          }
          break;
        case 2:
          if (!Drain(*state, state->callerFd, &state->caller, nullptr)) {
            callerOpen = false;
            std::lock_guard<std::mutex> hold(state->lock);
            state->caller.eof = true;
          }
          break;
        case 3:
          if (!Drain(*state, state->stderrFd, nullptr, &state->stderrBytes)) stderrOpen = false;
          break;
        case 4:
          reap = true;
          break;
      }
    }
    if (reap) {
      // Output the door wrote before it ended is already in the buffers: take it all
      // before saying it has exited, so a wait for text never misses the last screen.
      if (ptyOpen && !consolePaused) Drain(*state, state->ptyMaster, &state->console, nullptr);
      if (callerOpen && !callerPaused) Drain(*state, state->callerFd, &state->caller, nullptr);
      if (stderrOpen) Drain(*state, state->stderrFd, nullptr, &state->stderrBytes);
      // The stat file exists only until waitpid takes the zombie away, so the processor time has
      // to be read first.
      double cpu = HarnessReadCpuSeconds(state->pid);
      int status = 0;
      pid_t got;
      do {
        got = waitpid(state->pid, &status, 0);
      } while (got < 0 && errno == EINTR);
      processOpen = false;
      {
        std::lock_guard<std::mutex> hold(state->lock);
        state->cpuAtExit = cpu;
        state->exited = true;
        if (got == state->pid) {
          // A death by signal maps as in a shell: SIGKILL, signal 9, gives 137.
          state->exitCode = WIFEXITED(status) ? WEXITSTATUS(status)
                                              : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
        }
      }
      state->changed.notify_all();
    }
  }
}

}  // namespace

double HarnessReadCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks; the fields count from after it.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Skipping the parenthesis and the blank after it puts the state letter first, which is field 3.
  // Fields 14 and 15 are clock ticks: 150 and 50 at 100 ticks a second give 2.0.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void HarnessPumpStart(DoorRunState& state) {
  state.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state.pump = std::thread(Pump, &state);
}

// The pump sees changed pause or close flags only when poll returns, so they are set before this
// call.
void HarnessPumpWake(DoorRunState& state) {
  uint64_t one = 1;
  ssize_t ignored = write(state.wakeFd, &one, sizeof one);
  (void)ignored;
}

void HarnessPumpStop(DoorRunState& state) {
  // Not joinable means the pump was never started or has been joined already, so a second call
  // does nothing.
  if (!state.pump.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.stopping = true;
  }
  uint64_t one = 1;
  ssize_t ignored = write(state.wakeFd, &one, sizeof one);
  (void)ignored;
  state.pump.join();
  close(state.wakeFd);
  state.wakeFd = -1;
}
