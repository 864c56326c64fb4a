// TraceStates against the exact loop: the same states, the cycle's period,
// and the loop's polls and step count.
#include "render/orbit/cycle_proof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "render/orbit/exact_step.h"

namespace nebula {
namespace {

// Orbits of every kind: thousands of steps near the neck between the
// cardioid and the disk left of it (escaping or settling, across many polls),
// quick escapes, and cycles through zero, whose sums the double shortcut
// leaves to the exact step.
TEST(TraceStatesTest, KeepsTheStatesOfTheExactLoop) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> near(0.0f, 0.004f);
  std::uniform_real_distribution<float> anywhere(-2.0f, 1.0f);
  std::vector<OrbitPoint> points = {{0, 0}, {0, 1}, {-1, 0}, {-2, 0}, {0.25f, 0}};
  for (int i = 0; i < 40; ++i) points.push_back({-0.75f, near(random)});
  for (int i = 0; i < 20; ++i) points.push_back({anywhere(random), anywhere(random)});
  const float Nmax = 20000.5f;
  std::size_t cycles = 0;
  std::size_t longOrbits = 0;
  for (const OrbitPoint& c : points) {
    std::vector<OrbitPoint> exact;
    FollowOrbit(c.zr, c.zi, Nmax, [&](OrbitPoint z) { exact.push_back(z); });
    std::uint64_t steps = 0;
    std::uint64_t polls = 0;
    const std::function<void()> poll = [&] { ++polls; };
    OrbitSettings settings{Nmax};
    settings.steps = &steps;
    settings.poll = &poll;
    std::vector<State> states;
    std::uint64_t period = 0;
    ASSERT_TRUE(TraceStates(c.zr, c.zi, settings, states, period));
    ASSERT_LE(states.size(), exact.size()) << c.zr << " " << c.zi;
    for (std::size_t k = 0; k < states.size(); ++k) {
      ASSERT_TRUE(states[k] == (State{exact[k].zr, exact[k].zi}))
          << c.zr << " " << c.zi << " " << k;
    }
    if (period == 0) {
      EXPECT_EQ(states.size(), exact.size());
    } else {
      ASSERT_LE(period, states.size());
      // A period of all the states comes back to c itself.
      const State before =
          period == states.size() ? State{c.zr, c.zi} : states[states.size() - 1 - period];
      EXPECT_TRUE(states.back() == before) << c.zr << " " << c.zi;
      ++cycles;
    }
    longOrbits += states.size() > 4096;
    EXPECT_EQ(steps, states.size());
    EXPECT_EQ(polls, states.size() / 4096);
  }
  EXPECT_GT(cycles, 3u);
  EXPECT_GT(longOrbits, 5u);
}

// The first states of orbits that go on past them, escaping or settling near
// the neck, in cut-offs across several polls: those TraceStates keeps, with
// their steps counted.
TEST(TraceFirstStatesTest, KeepsTheFirstStatesOfTraceStates) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> near(0.0f, 0.004f);
  const float Nmax = 20000.5f;
  for (int i = 0; i < 24; ++i) {
    const OrbitPoint c{-0.75f, near(random)};
    std::vector<State> states;
    std::uint64_t period = 0;
    ASSERT_TRUE(TraceStates(c.zr, c.zi, OrbitSettings{Nmax}, states, period));
    std::uniform_int_distribution<std::size_t> cut(0, states.size() - 1);
    const std::size_t count = cut(random);
    std::uint64_t steps = 0;
    OrbitSettings settings{Nmax};
    settings.steps = &steps;
    std::vector<State> first = {State{1, 1}};  // replaced
    TraceFirstStates(c.zr, c.zi, settings, count, first);
    ASSERT_EQ(first.size(), count);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), states.begin())) << c.zi << " " << count;
    EXPECT_EQ(steps, count);
  }
}

}  // namespace
}  // namespace nebula
