/*
 * Runs a callable on a pthread of a chosen stack size and carries its exception back to the
 * caller, and builds the deeply nested JSON that puts such a stack under strain.
 */
#include "support/small_stack.h"

#include <pthread.h>

#include <exception>
#include <stdexcept>

namespace tarvsd::test {
namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr error;
};

void* run(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is parked here
    // for the caller to rethrow.
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void run_on_small_stack(const std::function<void()>& work, std::size_t stack_bytes) {
  // The thread gets a pointer to this local, which stays valid because the function does not
  // return before the join.
  Job job{&work, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, run, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("no thread with a small stack");
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

std::string deep_json(int levels) {
  return "{\"a\":" + std::string(static_cast<std::size_t>(levels), '[') + "1" +
         std::string(static_cast<std::size_t>(levels), ']') + "}";
}

}  // namespace tarvsd::test
