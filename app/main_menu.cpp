/*
 * Runs the dialogue as an endless loop: draw the menu, read a choice, ask for the parameters of
 * the chosen image, hand them to the render routine, and draw the menu again. The two kinds of
 * image differ only in a constant table of prompts and defaults, so one function asks for both.
 * The loop is left only by an exception or the end of the program, which main turns into an exit
 * status.
 */
#include "app/main_menu.h"

#include <array>
#include <string_view>

#include "console/break_flag.h"
#include "console/console.h"
#include "console/program_end.h"

namespace nebula {

namespace {

constexpr int kMenuColour = 10;  // light green, until the first render sets its own

constexpr std::array<std::string_view, 8> kMenuLines = {
    "",
    "                 -= Nebulastrographicon - stepping method =-",
    "",
    "",
    "                 End of Program                            0",
    "                 Create a new Buddhabrot (outside orbits)  1",
    "                 Create a new Mandelcloud (inside orbits)  2",
    "",
};
constexpr std::string_view kMenuPrompt = "                     Select an option: ";
constexpr std::string_view kInputHeader = "                 Input variables, defaults in brackets:";

// The prompts and defaults of one kind of image.
struct ImageKind {
  float OrbitMode;
  // The defaults in brackets are plain text, separate from the values below: change one and the
  // other must follow.
  std::string_view namePrompt, sizePrompt, zoomPrompt, nmaxPrompt, stepPrompt, scalePrompt;
  std::string_view BitmapName;
  std::int16_t BitmapSize;
  float ZoomFactor, Nmax, StepFact, SampleScale;
};

// Filled by position, so the values must keep the order of the fields in ImageKind.
constexpr ImageKind kBuddhabrot{
    1.0f,
    "                 Bitmap name (bdb000) : ",
    "                 Bitmap size, max 1024 (1024) : ",
    "                 Zoom factor (1.5) : ",
    "                 Nmax (10000) : ",
    "                 StepFact (10) : ",
    "                 Sample Scale (2) : ",
    "bdb000", 1024, 1.5f, 10000.0f, 10.0f, 2.0f,
};

constexpr ImageKind kMandelcloud{
    0.0f,
    "                 Bitmap name (mcloud00) : ",
    "                 Bitmap size (1024) : ",
    "                 Zoom factor (1.5) : ",
    "                 Nmax (1000) : ",
    "                 StepFact (200) : ",
    "                 Sample Scale (2) : ",
    "mcloud00", 1024, 1.5f, 1000.0f, 200.0f, 2.0f,
};

// A real answer of exactly zero (-0 included) takes the default.
float RealOrDefault(float answer, float fallback) { return answer == 0.0f ? fallback : answer; }

// Starts from fresh parameters each time, so answers given for an earlier render do not become
// defaults. The break checks between questions let a break take effect before the next prompt.
RenderParams AskParameters(Console& console, const ImageKind& kind) {
  RenderParams params;
  params.OrbitMode = kind.OrbitMode;
  CheckBreak();
  console.PrintText("", Ending::LineEnd);
  console.PrintText(kInputHeader, Ending::LineEnd);
  console.PrintText("", Ending::LineEnd);

  params.BitmapName = console.ReadText(kind.namePrompt);
  if (params.BitmapName.empty()) params.BitmapName = kind.BitmapName;
  CheckBreak();
  params.BitmapSize = console.ReadInteger(kind.sizePrompt);
  // Zero stands for no answer, so a typed 0 also gives 1024.
  if (params.BitmapSize == 0) params.BitmapSize = kind.BitmapSize;
  CheckBreak();
  params.ZoomFactor = RealOrDefault(console.ReadReal(kind.zoomPrompt), kind.ZoomFactor);
  CheckBreak();
  params.Nmax = RealOrDefault(console.ReadReal(kind.nmaxPrompt), kind.Nmax);
  CheckBreak();
  params.StepFact = RealOrDefault(console.ReadReal(kind.stepPrompt), kind.StepFact);
  CheckBreak();
  params.SampleScale = RealOrDefault(console.ReadReal(kind.scalePrompt), kind.SampleScale);
  CheckBreak();
  return params;
}

}  // namespace

void MainMenu(Console& console, const RenderRoutine& render) {
  CheckBreak();
  // Set once, outside the loop, so a colour left by a render stays for the menus after it.
  console.SetTextColor(kMenuColour);
  for (;;) {
    CheckBreak();
    console.ClearScreen();
    for (const std::string_view line : kMenuLines) console.PrintText(line, Ending::LineEnd);
    const float MenuChoice = console.ReadReal(kMenuPrompt);
    CheckBreak();
    if (MenuChoice == 0.0f) {
      console.ClearScreen();
      // Must not return: kind would stay null below and the menu would come up again.
      EndProgram();
    }
    // The choice is a real number compared exactly, so 1.5 or 3 leaves this null and starts no
    // render.
    const ImageKind* kind = nullptr;
    if (MenuChoice == 1.0f) kind = &kBuddhabrot;
    if (MenuChoice == 2.0f) kind = &kMandelcloud;
    if (kind == nullptr) continue;  // any other answer draws the menu again
    const RenderParams params = AskParameters(console, *kind);
    render(params, console);
    CheckBreak();
  }
}

}  // namespace nebula
