// Time-left benchmark, run by hand: real renders of the default Buddhabrot
// and Mandelcloud at StepFact 1 and 10, with the time left estimated as the
// status line shows it, sampled all the way, and set against the time each
// render really took. Reports the worst error from 20% of the elapsed time on
// (and from the first status line, at 0.5 s), for the estimate and for a
// straight line from the share of the grid done.
//   cmake --workflow --preset bench && ./build/bench/bench/estimate_bench [NAME...] [--record DIR]
// NAME picks renders (bdb10 bdb1 mcl10 mcl1; all by default; mcl1 takes
// minutes); DIR gets every sample of each render as NAME.csv.
//   ./build/bench/bench/estimate_bench [NAME...] --replay DIR
// feeds the samples of DIR/NAME.csv to the estimate as it is built now,
// without rendering, and reports its worst error beside the one recorded.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "render/orbit/exact_step.h"
#include "render/parallel/parallel_sampler.h"
#include "render/parallel/thread_count.h"
#include "render/render_progress.h"
#include "render/sampling_grid.h"

namespace {

using nebula::RenderParams;
using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  RenderParams params;
};

const Case kCases[] = {
    {"bdb10", {10000, 10, "bench-estimate", 1024, 1.5f, 2, 1}},
    {"bdb1", {10000, 1, "bench-estimate", 1024, 1.5f, 2, 1}},
    {"mcl10", {1000, 10, "bench-estimate", 1024, 1.5f, 2, 0}},
    {"mcl1", {1000, 1, "bench-estimate", 1024, 1.5f, 2, 0}},
};

struct Sample {
  double seconds;
  std::int64_t points;
  std::int64_t pointsTotal;
  std::uint64_t work;  // orbit steps
  double left;         // the estimate, or -1 while there is none
  double cpu;  // the process's processor time, for telling the machine's load from the work's
};

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Before this share of the elapsed time, the errors are not counted; nor
// before the status line is first shown.
constexpr double kFromShare = 0.2;
constexpr double kLineShownAfterSeconds = 0.5;

// The worst relative error of a time left from kFromShare of the whole time on,
// up to the last second (the status line shows whole seconds), and at its
// sample (-1 when no sample has a second left that late); `estimate` gives -1
// where there is none.
template <typename Estimate>
void Worst(const std::vector<Sample>& samples, double total, Estimate estimate, double& worst,
           double& at) {
  worst = 0;
  at = -1;
  for (const Sample& s : samples) {
    const double real = total - s.seconds;
    if (s.seconds < std::max(kFromShare * total, kLineShownAfterSeconds) || real < 1.0) continue;
    const double left = estimate(s);
    const double error = left < 0 ? 1.0 : (left - real) / real;
    if (at < 0 || std::abs(error) > std::abs(worst)) {
      worst = error;
      at = s.seconds;
    }
  }
}

void RunCase(const Case& c, const std::string& recordDir) {
  const RenderParams& p = c.params;
  const nebula::SamplingGrid grid =
      nebula::GridFor(p, nebula::ComputeGridStep(p.Nmax, p.StepFact, p.BitmapSize));
  nebula::BitmapFile file;
  file.Create(p.BitmapName, p.BitmapSize, p.BitmapSize);
  const unsigned threads = nebula::SamplerThreads();
  std::vector<Sample> samples;
  const auto start = Clock::now();
  nebula::RenderProgress progress(grid, p, threads);
  std::atomic<std::uint64_t> work{0};
  nebula::SamplerOptions options{threads};
  options.workDone = &work;
  options.progressInterval = std::chrono::milliseconds(50);
  double forecastAt = -1;  // when the forecast was there
  options.progress = [&](std::int64_t done, std::int64_t total) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t steps = work.load();
    const double cpu = ProcessSeconds();
    progress.Add(seconds, steps, done, cpu);
    if (forecastAt < 0 && progress.Forecast() != nullptr) forecastAt = seconds;
    samples.push_back({seconds, done, total, steps, progress.SecondsLeft().value_or(-1), cpu});
  };
  nebula::SampleInParallel(grid, p, file, options);
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  file.Close();
  std::filesystem::remove(nebula::BitmapFile::FileNameFor(p.BitmapName));

  double worst = 0, worstAt = 0, before = 0, beforeAt = 0;
  Worst(
      samples, total, [](const Sample& s) { return s.left; }, worst, worstAt);
  // The straight line from the share of the grid done, after the first second.
  Worst(
      samples, total,
      [](const Sample& s) {
        if (s.seconds < 1.0 || s.points <= 0) return -1.0;
        return s.seconds * static_cast<double>(s.pointsTotal - s.points) /
               static_cast<double>(s.points);
      },
      before, beforeAt);
  const nebula::WorkForecast* forecast = progress.Forecast();
  const double weight = forecast != nullptr ? forecast->PointWeight() : 0;
  const double done =
      forecast != nullptr
          ? forecast->Done(work.load(), samples.empty() ? 0 : samples.back().pointsTotal)
          : 0;
  std::printf(
      "%-6s %7.2f s (forecast there at %.2f s, point weight %.2f steps), forecast %+.1f%% "
      "of the work; ",
      c.name, total, forecastAt, weight,
      forecast != nullptr ? 100 * (forecast->Total() / done - 1) : 0.0);
  if (worstAt < 0) {
    std::printf("too short: no second left after %.0f%% of the time\n", 100 * kFromShare);
  } else {
    std::printf("worst error %+.0f%% at %.1f s; share of the grid %+.0f%% at %.1f s\n", 100 * worst,
                worstAt, 100 * before, beforeAt);
  }
  std::fflush(stdout);
  if (!recordDir.empty()) {
    std::ofstream out(std::filesystem::path(recordDir) / (std::string(c.name) + ".csv"));
    // With the forecast steps, so that other estimates can be replayed.
    const auto forecastSteps = [&](std::int64_t points) {
      return forecast == nullptr ? 0.0 : forecast->Before(points) - forecast->Done(0, points);
    };
    out << "seconds,points,pointsTotal,work,left,total,cpu,forecastSteps,forecastStepsTotal\n";
    for (const Sample& s : samples) {
      out << s.seconds << ',' << s.points << ',' << s.pointsTotal << ',' << s.work << ',' << s.left
          << ',' << total << ',' << s.cpu << ',' << forecastSteps(s.points) << ','
          << forecastSteps(s.pointsTotal) << '\n';
    }
  }
}

// The samples of a recorded render, by the names of its columns.
std::vector<std::map<std::string, double>> ReadRecording(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> names;
  if (std::getline(in, line)) {
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  }
  std::vector<std::map<std::string, double>> rows;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::map<std::string, double>& row = rows.emplace_back();
    std::string field;
    for (std::size_t i = 0; i < names.size() && std::getline(fields, field, ','); ++i) {
      row[names[i]] = std::stod(field);
    }
  }
  return rows;
}

// The estimate fed as RenderProgress feeds it, from the first sample at which
// the recorded render showed one (its forecast was there).
void ReplayCase(const Case& c, const std::string& dir) {
  const auto rows = ReadRecording(std::filesystem::path(dir) / (std::string(c.name) + ".csv"));
  if (rows.empty()) {
    std::printf("%-6s no recording\n", c.name);
    return;
  }
  const auto& last = rows.back();
  const double weight = c.params.OrbitMode == nebula::kOutsideOrbit
                            ? nebula::kPointWeightPlottingEscapes
                            : nebula::kPointWeight;
  const double pointsTotal = last.at("pointsTotal");
  nebula::TimeLeftEstimate estimate(last.at("forecastStepsTotal") + weight * pointsTotal,
                                    pointsTotal, weight);
  std::vector<Sample> replayed, recorded;
  bool shown = false;
  for (const auto& row : rows) {
    const double points = row.at("points");
    estimate.Add({row.at("seconds"), row.at("work") + weight * points,
                  row.at("forecastSteps") + weight * points, points, row.at("cpu")});
    shown = shown || row.at("left") >= 0;
    Sample s{row.at("seconds"),
             static_cast<std::int64_t>(points),
             static_cast<std::int64_t>(pointsTotal),
             static_cast<std::uint64_t>(row.at("work")),
             shown ? estimate.SecondsLeft().value_or(-1) : -1,
             row.at("cpu")};
    replayed.push_back(s);
    s.left = row.at("left");
    recorded.push_back(s);
  }
  const double total = last.at("total");
  double worst = 0, worstAt = 0, before = 0, beforeAt = 0;
  Worst(
      replayed, total, [](const Sample& s) { return s.left; }, worst, worstAt);
  Worst(
      recorded, total, [](const Sample& s) { return s.left; }, before, beforeAt);
  std::printf("%-6s %7.2f s: worst error %+.0f%% at %.1f s (recorded %+.0f%% at %.1f s)\n", c.name,
              total, 100 * worst, worstAt, 100 * before, beforeAt);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  std::string recordDir;
  std::string replayDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--record" && i + 1 < argc) {
      recordDir = argv[++i];
    } else if (arg == "--replay" && i + 1 < argc) {
      replayDir = argv[++i];
    } else {
      names.push_back(arg);
    }
  }
  if (replayDir.empty()) std::printf("threads: %u\n", nebula::SamplerThreads());
  for (const Case& c : kCases) {
    if (names.empty() || std::find(names.begin(), names.end(), c.name) != names.end()) {
      if (replayDir.empty()) {
        RunCase(c, recordDir);
      } else {
        ReplayCase(c, replayDir);
      }
    }
  }
  return 0;
}
