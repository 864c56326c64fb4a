#include "render/parallel_sampler.h"

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/bmp_layout.h"
#include "console/break_flag.h"
#include "console/places.h"
#include "render/fast_orbit.h"
#include "render/hit_record.h"

namespace nebula {

namespace {

constexpr unsigned kChunksAheadPerWorker = 4;
constexpr std::chrono::milliseconds kBreakPoll{5};

struct Slot {
  std::int64_t chunk = -1;  // the chunk whose result this is; -1 while free or in work
  HitRecord record;
  std::exception_ptr failure;  // raised at the end of `record`
};

class Sampler {
 public:
  Sampler(const SamplingGrid& grid, const RenderParams& params, BitmapFile& file,
          const SamplerOptions& options)
      : grid_(grid),
        params_(params),
        file_(file),
        options_(options),
        area_(static_cast<std::size_t>(PixelAreaSize(params.BitmapSize, params.BitmapSize))),
        slots_(std::max(1u, options.threads) * kChunksAheadPerWorker) {
    settings_ = OrbitSettings{params.Nmax, params.BitmapSize, params.ZoomFactor, &stop_};
    nextCr_ = grid.outer.start;
    if (!grid.outer.Continues(nextCr_)) total_ = 0;
    if (options_.progress) {
      pointsPerChunk_ = CountPasses(grid.inner, places::kInnerLoop);
      pointsTotal_ = CountPasses(grid.outer, places::kOuterLoop) * pointsPerChunk_;
    }
  }

  ~Sampler() { StopWorkers(); }

  void Run() {
    for (unsigned i = 0; i < std::max(1u, options_.threads); ++i) {
      workers_.emplace_back([this] { Work(); });
    }
    auto lastWrite = std::chrono::steady_clock::now();
    if (options_.progress) {
      options_.progress(0, pointsTotal_);
      lastProgress_ = lastWrite;
    }
    for (std::int64_t chunk = 0;; ++chunk) {
      Slot* slot = WaitForChunk(chunk);
      if (slot == nullptr) break;  // the sampling order is done
      ApplyHits(slot->record, area_);
      if (slot->failure) {
        const std::exception_ptr failure = slot->failure;
        StopWorkers();
        WriteChanges();
        std::rethrow_exception(failure);
      }
      Release(*slot, chunk);
      const auto now = std::chrono::steady_clock::now();
      if (now - lastWrite >= options_.writeInterval) {
        WriteChanges();
        lastWrite = now;
      }
      ReportProgress(now);
    }
    StopWorkers();
    WriteChanges();
    if (endFailure_) std::rethrow_exception(endFailure_);
  }

 private:
  // The committed chunks' result slot, or nullptr after the last chunk. A
  // break request stops everything with the file up to date.
  Slot* WaitForChunk(std::int64_t chunk) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[static_cast<std::size_t>(chunk) % slots_.size()];
    for (;;) {
      // Checked before every chunk too, so a break is seen even when the
      // workers are always ahead.
      if (BreakRequested.exchange(false)) {
        lock.unlock();
        StopWorkers();
        WriteChanges();
        throw BreakRequest{};
      }
      if (slot.chunk == chunk) return &slot;
      if (total_ >= 0 && chunk >= total_) return nullptr;
      resultReady_.wait_for(lock, kBreakPoll);
      if (options_.progress) {  // a long chunk still shows the time going on
        lock.unlock();
        ReportProgress(std::chrono::steady_clock::now());
        lock.lock();
      }
    }
  }

  // Tells the progress callback how far the committed chunks reach, when it
  // is due. Only the calling thread commits, so committed_ needs no lock.
  void ReportProgress(std::chrono::steady_clock::time_point now) {
    if (!options_.progress || now - lastProgress_ < options_.progressInterval) return;
    lastProgress_ = now;
    options_.progress(std::min(committed_ * pointsPerChunk_, pointsTotal_), pointsTotal_);
  }

  void Release(Slot& slot, std::int64_t chunk) {
    {
      std::lock_guard lock(mutex_);
      slot.chunk = -1;
      committed_ = chunk + 1;
    }
    workReady_.notify_all();
  }

  // Hands out the next chunk: its index and its value of cr.
  bool TakeChunk(std::int64_t& chunk, float& cr) {
    std::unique_lock lock(mutex_);
    workReady_.wait(lock, [&] {
      return stop_.load() || (total_ >= 0 && next_ >= total_) ||
             next_ < committed_ + static_cast<std::int64_t>(slots_.size());
    });
    if (stop_.load() || (total_ >= 0 && next_ >= total_)) return false;
    chunk = next_++;
    cr = nextCr_;
    // The outer loop's running sum, as the plain loop steps it.
    try {
      nextCr_ = grid_.outer.Next(cr, places::kOuterLoop);
      if (!grid_.outer.Continues(nextCr_)) total_ = next_;
    } catch (...) {
      total_ = next_;
      endFailure_ = std::current_exception();
    }
    return true;
  }

  void Work() {
    std::uint64_t steps = 0;
    OrbitSettings settings = settings_;
    if (options_.stats != nullptr) settings.steps = &steps;
    struct Report {
      Sampler& sampler;
      std::uint64_t& steps;
      ~Report() {
        if (sampler.options_.stats == nullptr) return;
        std::lock_guard lock(sampler.mutex_);
        sampler.options_.stats->orbitSteps += steps;
      }
    } report{*this, steps};
    HitRecord record;
    std::vector<float> cis;
    std::int64_t chunk = 0;
    float cr = 0;
    while (TakeChunk(chunk, cr)) {
      std::exception_ptr failure;
      try {
        TraceChunk(cr, settings, cis, record);
      } catch (const TraceStopped&) {
        return;
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[static_cast<std::size_t>(chunk) % slots_.size()];
        std::swap(slot.record, record);
        slot.failure = failure;
        slot.chunk = chunk;
      }
      record.Clear();
      resultReady_.notify_all();
    }
  }

  // One pass of the outer loop: every ci for this cr, in order.
  void TraceChunk(float cr, const OrbitSettings& settings, std::vector<float>& cis,
                  HitRecord& record) {
    // The points of this pass of the outer loop, in order, a batch at a
    // time (a failing point ends the pass at once, as in the plain loop). A
    // failing step of ci comes after all of them.
    constexpr std::size_t kBatch = 256;
    const CountedLoop& inner = grid_.inner;
    std::exception_ptr endOfPass;
    float ci = inner.start;
    bool more = inner.Continues(ci);
    while (more) {
      cis.clear();
      while (more && cis.size() < kBatch) {
        if (!(grid_.skipsRectangle && InSkipRectangle(cr, ci))) cis.push_back(ci);
        try {
          ci = inner.Next(ci, places::kInnerLoop);
          more = inner.Continues(ci);
        } catch (...) {
          endOfPass = std::current_exception();
          more = false;
        }
      }
      if (stop_.load(std::memory_order_relaxed)) throw TraceStopped{};
      TraceSamplePoints(cr, cis, settings, params_.OrbitMode, record);
    }
    if (endOfPass) std::rethrow_exception(endOfPass);
  }

  void StopWorkers() {
    {
      std::lock_guard lock(mutex_);  // so that no worker misses the wake-up
      stop_.store(true);
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }

  // Writes the changed blocks of the pixel area to the file.
  void WriteChanges() {
    const std::size_t blocks = area_.dirtyBlocks.size();
    const std::size_t blockSize = std::size_t{1} << PixelArea::kBlockShift;
    for (std::size_t block = 0; block < blocks;) {
      if (!area_.dirtyBlocks[block]) {
        ++block;
        continue;
      }
      std::size_t end = block;
      while (end < blocks && area_.dirtyBlocks[end]) area_.dirtyBlocks[end++] = 0;
      const std::size_t from = block * blockSize;
      const std::size_t to = std::min(end * blockSize, area_.bytes.size());
      if (from < to) {
        file_.WritePixelArea(static_cast<std::int64_t>(from),
                             std::span<const std::uint8_t>(area_.bytes.data() + from, to - from));
      }
      block = end;
    }
  }

  const SamplingGrid& grid_;
  const RenderParams& params_;
  BitmapFile& file_;
  const SamplerOptions options_;
  OrbitSettings settings_;
  PixelArea area_;

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  std::vector<Slot> slots_;
  std::int64_t next_ = 0;       // the next chunk to hand out
  std::int64_t committed_ = 0;  // chunks applied to the image
  std::int64_t total_ = -1;     // the number of chunks, once known
  float nextCr_ = 0;
  std::int64_t pointsPerChunk_ = 0;
  std::int64_t pointsTotal_ = 0;
  std::chrono::steady_clock::time_point lastProgress_;
  std::exception_ptr endFailure_;  // raised by the outer loop after the last chunk
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

}  // namespace

unsigned SamplerThreads() {
  if (const char* setting = std::getenv("NEBULA_THREADS")) {
    const long threads = std::strtol(setting, nullptr, 10);
    if (threads > 0 && threads <= 1024) return static_cast<unsigned>(threads);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void SampleInParallel(const SamplingGrid& grid, const RenderParams& params, BitmapFile& file,
                      const SamplerOptions& options) {
  Sampler sampler(grid, params, file, options);
  sampler.Run();
}

}  // namespace nebula
