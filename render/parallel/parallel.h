// The parallel room: the sampling order run on every core. Chunks are handed
// out in sampling order, traced on every thread, and committed in order onto
// the pixel area, with a bounded number of chunks in flight; worker threads,
// the commit's slice helpers and the memory the render takes. It builds on
// hits/ and orbit/.
//
//   parallel_sampler.*  SampleInParallel: hand-out, tracing, in-order commit
//   sliced_commit.*     a commit shared by threads taking slices of the image
//   worker_thread.*     a thread that starts away from its starter's core
//   large_memory.*      reused large blocks and zeroed huge pages
#pragma once
