// Memory for the large blocks a render takes and frees on every thread: the
// kept states of a batch, tallies and their room.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebula {

// Keeps freed blocks of up to a few dozen MiB for reuse instead of handing
// them back to the system. Given back, each would be faulted in afresh a
// page at a time, with all threads waiting in turn on the address space's
// lock. Takes effect once per process; does nothing where the allocator has
// no such settings.
void KeepLargeBlocksForReuse();

// Zeroed memory straight from the system, in huge pages where it offers
// them: a thread that first writes to it then takes one fault per 2 MiB
// instead of one per 4 KiB.
class ZeroedPages {
 public:
  explicit ZeroedPages(std::size_t bytes);
  ~ZeroedPages();
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;

  std::uint8_t* data() const { return data_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  std::uint8_t* data_ = nullptr;
};

}  // namespace nebula
