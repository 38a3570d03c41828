/*
 * Runs one function as several numbered workers, number 0 on the calling thread and the others on
 * threads of their own, and returns when all are done. Closing files is not waited for: a detached
 * thread takes over the descriptors. Both start threads through one helper and fall back to the
 * calling thread when it fails.
 */
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "platform/os/os.h"

namespace {

struct Task {
  void (*work)(void*, int);
  void* context;
  int worker;
};

void* RunTask(void* argument) {
  const Task& task = *static_cast<const Task*>(argument);
  task.work(task.context, task.worker);
  return nullptr;
}

void* CloseAll(void* argument) {
  auto* fds = static_cast<std::vector<int>*>(argument);
  for (int fd : *fds) close(fd);
  delete fds;
  return nullptr;
}

// A thread that takes no signals: a new thread starts with its creator's mask, so every
// signal is blocked around its creation. False when none can be had.
bool StartThread(pthread_t& thread, bool detached, void* (*run)(void*), void* argument) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (detached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  const bool started = pthread_create(&thread, &attributes, run, argument) == 0;
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

}  // namespace

int WorkersAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count < 1 ? 1 : count;
}

void WorkersRun(int count, void (*work)(void* context, int worker), void* context) {
  std::vector<Task> tasks;
  for (int i = 0; i < count; ++i) tasks.push_back(Task{work, context, i});
  std::vector<pthread_t> threads(tasks.size());
  std::vector<bool> started(tasks.size(), false);
  // The task list is complete by now: threads hold pointers into it, which another push_back could
  // invalidate.
  for (size_t i = 1; i < tasks.size(); ++i) started[i] = StartThread(threads[i], false, RunTask, &tasks[i]);
  if (!tasks.empty()) RunTask(&tasks[0]);
  for (size_t i = 1; i < tasks.size(); ++i) {
    if (started[i]) {
      pthread_join(threads[i], nullptr);
    } else {
      // Without a thread the worker runs here, after worker 0, so workers must not wait for one
      // another.
      RunTask(&tasks[i]);
    }
  }
}

void WorkersCloseBehind(std::vector<DosFile>& files) {
  auto* fds = new std::vector<int>;
  for (DosFile& file : files) {
    if (file.fd >= 0) fds->push_back(file.fd);
    file.fd = -1;
  }
  files.clear();
  pthread_t thread;
  // CloseAll frees the list, so it runs exactly once: on the thread, or here if there is nothing
  // to close or no thread.
  if (fds->empty() || !StartThread(thread, true, CloseAll, fds)) CloseAll(fds);
}

void WorkersGiveBackMemory() { malloc_trim(0); }

