// The allocator's handling of the large blocks a render takes and frees on
// every thread (the kept states of a batch, tallies and their room).
#pragma once

namespace nebula {

// Keeps freed blocks of up to a few dozen MiB for reuse instead of handing
// them back to the system. Given back, each would be faulted in afresh a
// page at a time, with all threads waiting in turn on the address space's
// lock. Takes effect once per process; does nothing where the allocator has
// no such settings.
void KeepLargeBlocksForReuse();

}  // namespace nebula
