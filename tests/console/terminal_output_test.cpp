// The output that the status line shares with the console, over a pipe that
// stands for a terminal that has stopped taking output.
#include "console/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace nebula {
namespace {

class StalledOutput : public testing::Test {
 protected:
  StalledOutput() {
    EXPECT_EQ(pipe(pipe_), 0);
    output_ = std::make_unique<TerminalOutput>(pipe_[1]);
  }
  ~StalledOutput() override {
    output_.reset();
    close(pipe_[0]);
    close(pipe_[1]);
  }

  // Fills the pipe to the brim; the filler is counted into what is read.
  void Fill() {
    const int filler =
        open(("/proc/self/fd/" + std::to_string(pipe_[1])).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::string page(4096, '.');
    while (write(filler, page.data(), page.size()) > 0) filled_ += page.size();
    while (write(filler, ".", 1) == 1) ++filled_;
    close(filler);
  }

  std::string Read(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n = read(pipe_[0], bytes.data() + got, count - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

  int pipe_[2] = {-1, -1};
  std::unique_ptr<TerminalOutput> output_;
  std::size_t filled_ = 0;
};

TEST_F(StalledOutput, DropsWhatItCannotWriteAndFinishesAUnitBeforeAnythingElse) {
  Fill();
  EXPECT_FALSE(output_->Offer("dropped"));        // returns at once, writes nothing
  ASSERT_EQ(Read(4096), std::string(4096, '.'));  // room for part of the next unit
  const std::string unit =
      "\x1b"
      "7" +
      std::string(6000, 'u') +
      "\x1b"
      "8";
  EXPECT_TRUE(output_->Offer(unit));
  EXPECT_FALSE(output_->Offer("dropped too"));  // the rest of the unit is still owed
  output_->Queue("queued");                     // kept for later, never dropped
  std::thread console([&] { output_->Write("console text"); });
  const std::string expected = unit + "queued" + "console text";
  const std::string read = Read(filled_ - 4096 + expected.size());
  console.join();
  EXPECT_EQ(read.substr(filled_ - 4096), expected);
}

}  // namespace
}  // namespace nebula
