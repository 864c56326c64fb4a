#include "render/parallel/worker_thread.h"

#include <sched.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace nebula {

namespace {

// Far more than a worker's calls take. The C library keeps the stacks of
// ended threads, up to 40 MiB, for the next ones: at this size a render's
// threads all fit, so the joins at its end unmap none of them while the
// other threads still run.
constexpr std::size_t kStackBytes = std::size_t{2} << 20;

}  // namespace

struct WorkerThread::Start {
  std::function<void()> body;
  cpu_set_t cores{};  // the starter's, which the thread takes up once running
  bool widen = false;
};

void* WorkerThread::Run(void* argument) noexcept {
  auto* start = static_cast<Start*>(argument);
  if (start->widen) sched_setaffinity(0, sizeof start->cores, &start->cores);
  start->body();  // like std::thread: an escaping exception ends the program
  return nullptr;
}

WorkerThread::WorkerThread(std::function<void()> body) : start_(std::make_unique<Start>()) {
  start_->body = std::move(body);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) throw std::system_error(ENOMEM, std::generic_category());
  pthread_attr_setstacksize(&attributes, kStackBytes);
  // Only a hint: where the cores cannot be read or there is no other one,
  // the thread starts as the system places it.
  const int here = sched_getcpu();
  if (here >= 0 && sched_getaffinity(0, sizeof start_->cores, &start_->cores) == 0) {
    cpu_set_t elsewhere = start_->cores;
    CPU_CLR(here, &elsewhere);
    start_->widen = CPU_COUNT(&elsewhere) > 0 &&
                    pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0;
  }
  const int failed = pthread_create(&thread_, &attributes, Run, start_.get());
  pthread_attr_destroy(&attributes);
  if (failed != 0) throw std::system_error(failed, std::generic_category(), "thread");
  joinable_ = true;
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : start_(std::move(other.start_)), thread_(other.thread_), joinable_(other.joinable_) {
  other.joinable_ = false;
}

WorkerThread::~WorkerThread() {
  Join();
}

void WorkerThread::Join() {
  if (!joinable_) return;
  pthread_join(thread_, nullptr);
  joinable_ = false;
}

}  // namespace nebula
