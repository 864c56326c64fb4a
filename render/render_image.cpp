#include "render/render_image.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>

#include "bitmap/bitmap_file.h"
#include "console/break_flag.h"
#include "console/console.h"
#include "console/signals.h"
#include "console/status_line.h"
#include "render/parallel/parallel_sampler.h"
#include "render/parallel/thread_count.h"
#include "render/render_places.h"
#include "render/render_progress.h"
#include "render/sampling_grid.h"

namespace nebula {

namespace {

constexpr int kRenderColour = 2;  // green; it stays for the rest of the run
// A render shorter than this shows no status line at all rather than a flash.
constexpr std::chrono::milliseconds kStatusAfter{500};

void PrintStatusReport(Console& console, const RenderParams& p, float GridStep) {
  console.PrintText(p.OrbitMode == 1.0f ? "Buddhabrot in progress." : "Mandelcloud in Progress.",
                    Ending::LineEnd);
  CheckBreak();
  console.PrintText("Nmax=", Ending::SameLine);
  console.PrintReal(p.Nmax, Ending::SameLine);
  console.PrintText(", Zoom factor =", Ending::SameLine);
  console.PrintReal(p.ZoomFactor, Ending::SameLine);
  console.PrintText(", Step factor =", Ending::SameLine);
  console.PrintReal(p.StepFact, Ending::LineEnd);
  CheckBreak();
  // Each item is worked out as its turn comes: "Sample Area: " stands on the
  // screen before an overflow of 2 x SampleScale is reported.
  const auto SampleArea = [&p] {
    return StoreSingle(2 * static_cast<Extended>(p.SampleScale), places::kSampleArea);
  };
  console.PrintText("Sample Area: ", Ending::SameLine);
  console.PrintReal(SampleArea(), Ending::SameLine);
  console.PrintText("x", Ending::SameLine);
  console.PrintReal(SampleArea(), Ending::SameLine);
  console.PrintText(", GridStep =", Ending::SameLine);
  console.PrintReal(GridStep, Ending::SameLine);
  console.PrintText(", Image size:", Ending::SameLine);
  console.PrintInteger(p.BitmapSize, Ending::SameLine);
  console.PrintText("x", Ending::SameLine);
  console.PrintInteger(p.BitmapSize, Ending::LineEnd);
  CheckBreak();
  console.PrintText("You can check the progress of image with an external viewer.",
                    Ending::LineEnd);
  console.PrintText("", Ending::LineEnd);
  console.PrintText("Meditating... ", Ending::LineEnd);
}

// The processor time of the whole process, or -1 where there is none: the
// time-left estimate times the work on it, apart from the machine's load.
double ProcessorSeconds() {
  const std::clock_t now = std::clock();
  if (now == static_cast<std::clock_t>(-1)) return -1;
  return static_cast<double>(now) / CLOCKS_PER_SEC;
}

// The status line while the sampling runs, cleared on every way out of it:
// the end of the grid, a break or a run-time error. Its clock is the
// monotonic one without the time the program spent suspended.
class SamplingStatus {
 public:
  explicit SamplingStatus(StatusLine* line)
      : line_(line), start_(std::chrono::steady_clock::now()), suspendedAtStart_(SuspendedTime()) {}
  ~SamplingStatus() { Stop(); }
  SamplingStatus(const SamplingStatus&) = delete;
  SamplingStatus& operator=(const SamplingStatus&) = delete;

  bool Shown() const { return line_ != nullptr; }
  // Starts the forecast of the render's work, for the time left.
  void Expect(const SamplingGrid& grid, const RenderParams& params, unsigned threads) {
    if (line_ != nullptr) progress_.emplace(grid, params, threads);
  }
  void Show(std::int64_t done, std::int64_t total, std::uint64_t steps) {
    if (line_ == nullptr) return;
    const auto elapsed = Elapsed();
    std::optional<std::chrono::milliseconds> left;
    if (progress_) {
      progress_->Add(std::chrono::duration<double>(elapsed).count(), steps, done,
                     ProcessorSeconds());
      if (const std::optional<double> seconds = progress_->SecondsLeft()) {
        left = std::chrono::milliseconds(static_cast<std::int64_t>(*seconds * 1000));
      }
    }
    if (elapsed < kStatusAfter) return;
    try {
      line_->Show(done, total, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed),
                  left);
    } catch (...) {
      line_ = nullptr;  // a failing terminal is reported by the next print, not here
    }
  }
  void Stop() noexcept {
    if (line_ == nullptr) return;
    try {
      line_->Clear();
    } catch (...) {
    }
    line_ = nullptr;
  }

 private:
  std::chrono::steady_clock::duration Elapsed() const {
    return std::chrono::steady_clock::now() - start_ - (SuspendedTime() - suspendedAtStart_);
  }

  StatusLine* line_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::nanoseconds suspendedAtStart_;
  std::optional<RenderProgress> progress_;
};

}  // namespace

void RenderImage(const RenderParams& p, Console& console) {
  CheckBreak();
  console.SetTextColor(kRenderColour);
  console.ClearScreen();
  console.PrintText("Creating blank Bitmap ", Ending::SameLine);
  console.PrintText(p.BitmapName, Ending::SameLine);
  console.PrintText(".bmp", Ending::LineEnd);
  CheckBreak();

  BitmapFile file;
  file.Create(p.BitmapName, p.BitmapSize, p.BitmapSize);
  CheckBreak();
  const float GridStep = ComputeGridStep(p.Nmax, p.StepFact, p.BitmapSize);
  CheckBreak();
  PrintStatusReport(console, p, GridStep);
  CheckBreak();

  // A loop whose running sum stops short of its limit fails in its own step,
  // in sampling order, like any other error of the loops.
  const SamplingGrid grid = GridFor(p, GridStep);
  {
    SamplingStatus status(console.Status());
    SamplerOptions options{SamplerThreads()};
    std::atomic<std::uint64_t> steps{0};
    if (status.Shown()) {
      status.Expect(grid, p, options.threads);
      options.workDone = &steps;
      options.progress = [&status, &steps](std::int64_t done, std::int64_t total) {
        status.Show(done, total, steps.load(std::memory_order_relaxed));
      };
    }
    SampleInParallel(grid, p, file, options);
  }
  CheckBreak();

  file.Close();
  console.PrintText("Rendering finished", Ending::LineEnd);
  console.SoundBell();
  console.WaitForKey();
}

}  // namespace nebula
