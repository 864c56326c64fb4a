#include "render/render_image.h"

#include <chrono>

#include "bitmap/bitmap_file.h"
#include "console/break_flag.h"
#include "console/console.h"
#include "console/status_line.h"
#include "render/parallel/parallel_sampler.h"
#include "render/parallel/thread_count.h"
#include "render/render_places.h"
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

// The status line while the sampling runs, cleared on every way out of it:
// the end of the grid, a break or a run-time error.
class SamplingStatus {
 public:
  explicit SamplingStatus(StatusLine* line)
      : line_(line), start_(std::chrono::steady_clock::now()) {}
  ~SamplingStatus() { Stop(); }
  SamplingStatus(const SamplingStatus&) = delete;
  SamplingStatus& operator=(const SamplingStatus&) = delete;

  bool Shown() const { return line_ != nullptr; }
  void Show(std::int64_t done, std::int64_t total) {
    if (line_ == nullptr) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    if (elapsed < kStatusAfter) return;
    try {
      line_->Show(done, total, elapsed);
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
  StatusLine* line_;
  std::chrono::steady_clock::time_point start_;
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
    if (status.Shown()) {
      options.progress = [&status](std::int64_t done, std::int64_t total) {
        status.Show(done, total);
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
