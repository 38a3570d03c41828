#include <pthread.h>
#include <sched.h>
#include <signal.h>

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
  // A new thread starts with its creator's mask: every signal blocked from the start.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::vector<pthread_t> threads(tasks.size());
  std::vector<bool> started(tasks.size(), false);
  for (size_t i = 1; i < tasks.size(); ++i) started[i] = pthread_create(&threads[i], nullptr, RunTask, &tasks[i]) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!tasks.empty()) RunTask(&tasks[0]);
  for (size_t i = 1; i < tasks.size(); ++i) {
    if (started[i]) {
      pthread_join(threads[i], nullptr);
    } else {
      RunTask(&tasks[i]);
    }
  }
}
