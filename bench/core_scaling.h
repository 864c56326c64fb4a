// How far this machine lets compute-bound vector code scale: the yardstick
// for a render's scaling. Cores that share their vector units (hardware
// threads, or virtual cores on shared hosts) do less each when all are busy.
#pragma once

namespace bench {

// The time of one thread's share of a throughput-bound loop, alone, over the
// time of the same share on each of `threads` threads at once.
double CoreScaling(unsigned threads);

}  // namespace bench
