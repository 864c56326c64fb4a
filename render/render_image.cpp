#include "render/render_image.h"

#include "bitmap/bitmap_file.h"
#include "console/break_flag.h"
#include "console/console.h"
#include "console/places.h"
#include "render/parallel_sampler.h"
#include "render/sampling_grid.h"

namespace nebula {

namespace {

constexpr int kRenderColour = 2;  // green; it stays for the rest of the run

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
  const float area = StoreSingle(2 * static_cast<Extended>(p.SampleScale), places::kSampleArea);
  console.PrintText("Sample Area: ", Ending::SameLine);
  console.PrintReal(area, Ending::SameLine);
  console.PrintText("x", Ending::SameLine);
  console.PrintReal(area, Ending::SameLine);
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

  const SamplingGrid grid = GridFor(p, GridStep);
  // A loop whose running sum stops short of its limit would never end.
  // The inner loop only matters when the outer one makes a pass.
  const bool innerRuns = grid.outer.Continues(grid.outer.start);
  if (LoopStalls(grid.outer) || (innerRuns && LoopStalls(grid.inner))) {
    RaiseRuntimeError(ErrorCode::IllegalFunctionCall, places::kLoopStalls);
  }
  SampleInParallel(grid, p, file, SamplerOptions{SamplerThreads()});
  CheckBreak();

  file.Close();
  console.PrintText("Rendering finished", Ending::LineEnd);
  console.SoundBell();
  console.WaitForKey();
}

}  // namespace nebula
