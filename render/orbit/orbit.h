// The orbit room: the arithmetic model, the exact step of z <- z^2 + c, and
// every faster form of the same step, which steps and classifies orbits. It
// knows nothing of pixels, tallies, folds or threads, and includes nothing
// from the other render rooms (hits/ and parallel/ build on it).
//
//   arithmetic.*      the model: extended evaluation, one rounding to single
//   exact_step.h      the exact step's parts and the exact loop (FollowOrbit)
//   double_step.*     the step's sums in double, proven, else the exact parts
//   cycle_proof.*     the final count of an orbit whose state repeats, and
//                     the look-ahead where the count stalls
//   trap_disks.*      disks that an orbit never leaves once inside
//   trace_settings.h  Nmax, the kernels' build, stop and progress hooks
//   kernel_builds.*   the one list of vector kernels, built twice
//   lane_kernels.*    the lanes' kernel and their states
//   quick_escape_group.*  the quick escapes' kernel, sixteen points a group
//   point_batch.h     a batch of sample points and what their test traces found
//   seen_points.*     the sample points left out as unseen escapes
//   quick_escapes.*   the first steps of a batch, sixteen points at a time
//   orbit_lanes.*     the test traces of many points side by side
//   vector4.h, vector_step.h  four-lane vectors and the step on them
//   kernel_forms.h    what the two builds of a kernel do differently
//   orbit_places.h    the place codes of the orbit room's run-time errors
//
// The fast forms, each with why it stores the same singles as the exact
// step, and the test that proves it:
// - Double shortcut (double_step.h Step): a square or doubled product of
//   singles is exact in double as in extended, so the two sums differ by
//   their roundings only; a single that both ends of that bound round to is
//   the extended one. Else ExactReal/ExactImag, and ExactModulus near the
//   escape threshold. OrbitLanesTest.ClassifiesLikeTheTracerAtEveryScale.
// - Vector step (vector_step.h StepFour): the double shortcut on four lanes,
//   the same operations in the same order; an unproven lane takes the double
//   shortcut alone. OrbitLanesTest and RecordOrbits, in both kernel builds.
// - Block margins (vector_step.h BlockMarginsFor): the lanes' and the quick
//   escapes' steps bound the sums' roundings not by the sums but by bounds
//   of the squared modulus, |zr| and |zi| that hold for every state a
//   counted step of the block starts from (its first, or one that surely
//   stayed inside: below 4 and 2; |zi| stays 0 where ci is 0), so they are
//   made once a block; the double shortcut's proof holds with them, and a
//   step they leave unproven takes the extended path. LaneBlockTest (with
//   AStepWhoseDoubleSumRoundsToAnotherSingleIsExtended, where only the zi
//   term finds the wrong single) and RecordOrbits, in both kernel builds.
// - Quick escapes (quick_escapes.*): vector steps that are all proven and
//   end in a certain escape; any other point goes to the lanes.
//   RecordOrbits.PlotsFromKeptStatesLikeATracedPlot, in both kernel builds.
// - Quick traps (quick_escapes.cpp TraceQuickEscapes): where the lanes take
//   trap disks, a point whose quick steps are all proven and stay inside is
//   its orbit's own, so one of its last two states in its trap disk proves
//   it bounded for ever, as the lanes would find it later; it is done there.
//   OrbitLanesTest.OrbitsTrappedWithinTheQuickStepsKeepTheTracersClass, in
//   both kernel builds.
// - Unseen escapes (seen_points.h CopySeenPoints): a sample point whose
//   first step the double shortcut proves, and whose escape there is
//   certain, has its class (outside, Nmax above 1) and its one orbit point
//   at once; where outside orbits are plotted, a point inside the box that
//   the pixel mapping takes to no failure and outside the box of written
//   pixels writes nothing. Both boxes are exact, found along each axis from
//   the exact mapping, which is monotonic in each part of the point (every
//   operation rounds monotonically, and R too). So the point needs no trace,
//   and its batch leaves it out, counting its step. Blocks of points are
//   told at once from bounds on the exact steps, each stored part within
//   2^-23 of its terms: all staying inside at the first step, all escaping
//   unseen there, or (Nmax above 2) all escaping unseen at the second.
//   UnseenEscapes.BoxesAreThoseOfThePixelMapping, and
//   UnseenEscapesTest.LeavesOutOnlyEarlyEscapesThatWriteNothing in both
//   kernel builds.
// - Orbit lanes (orbit_lanes.*): a plain pass is a proven vector step; any
//   other pass goes through the one-orbit rules. RecordOrbits.AgreesWithTheTracer.
// - Lane blocks (lane_kernels.* LaneBlock): the vector step for a block of
//   passes in registers, each lane cut back to its first pass that is not
//   plain (or unproven and made by the exact step); trap disks and the saved
//   state looked at once a block, which only finds a bounded orbit later.
//   A lane stopped at a step the kernel made (proven, or by the exact step)
//   has that step's state in its row, so its one-orbit rules take it from
//   there without making the step again (but where it overflows).
//   LaneBlockTest (the rows of escapes too), in both kernel builds.
// - Lane tails (orbit_lanes.cpp KeepTail, cycle_proof.h TraceFirstStates):
//   an orbit too long for the rows that ends keeps the states of its last
//   rows that the block past its end left whole; traced again, only its
//   states before them are made, with no end or cycle looked for, as the
//   orbit is known to go on. The states are the same, as every form of the
//   step stores the exact one. OrbitLanesTest.KeepsTheTailsOfOrbitsLongerThanTheRows,
//   TraceFirstStatesTest.KeepsTheFirstStatesOfTraceStates and
//   TallyOrbits.TalliesGiveTheBytesOfThePlottedHits, in both kernel builds.
// - Cycle proofs (cycle_proof.h): a state that repeats bit for bit has the
//   same future, so the loop's final count is known: ceil(Nmax); or, when
//   the count stalls at 2^24 first, a loop that never ends, which fails with
//   "Overflow" there. OrbitLanesTest.CountStallInACycleFailsLikeTheTracer.
// - Trap disks (trap_disks.*): proven with the step's rounding bound to map
//   into themselves below a modulus of 1.9, so the orbit never escapes: its
//   class is known, and past the count's stall it would loop for ever. The
//   lanes take them for orbits that are not plotted, as no bounded one is
//   once the count stalls.
//   TrapDisk.EveryStateInADiskComesBackWithinTwoSteps, TrapDisk.ClassesStayTheTracers.
// - Past the count's stall (cycle_proof.cpp RaiseIfNeverEscapes): the exact
//   loop itself looks ahead once there, with the two proofs above, so that
//   an orbit that never escapes fails instead of looping for ever, and one
//   that escapes is traced on; the fast plot trace makes the same look-ahead
//   with the double shortcut. TraceOrbitTest.BoundedOrbitFailsWhereTheCountStops,
//   RecordOrbitPastTheCountsLimit.RecordsItLikeTheTracer,
//   OrbitLanesPastTheCountsLimit.TraceAnOrbitToItsEscape.
#pragma once
