#include "mcp/transport/input_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using Clock = InputWriter::Clock;

// A writer of a pipe whose other end the test reads.
struct WriterOnPipe {
  platform::Pipe output;
  std::shared_ptr<InputWriter> writer;
};
std::optional<WriterOnPipe> writer_on_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  platform::Pipe output(fds[0]);
  auto writer = InputWriter::start(platform::Pipe(fds[1]), nullptr);
  if (!writer) return std::nullopt;
  return WriterOnPipe{std::move(output), std::move(*writer)};
}

TEST(InputWriter, RepliesWaitingBehindAStuckLineAreBoundedByCountAndBytes) {
  // A line larger than the pipe holds, written while nobody reads: the writer
  // is stuck on it, and every reply pushed meanwhile waits in the queue.
  const std::string stuck = std::string(4 << 20, 's') + "\n";
  const std::size_t large = 100'000;
  const struct {
    std::string label;
    std::size_t reply_bytes;  // with its line feed
    std::size_t pushed;
    std::size_t kept;
  } cases[] = {
      {"small replies, bounded by count", 8, 200, stdio_max_queued_replies},
      {"large replies, bounded by bytes", large, 20, stdio_max_queued_reply_bytes / large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto pipe = writer_on_pipe();
    ASSERT_TRUE(pipe);
    auto& [output, writer] = *pipe;
    const auto later = Clock::now() + 600s;
    ASSERT_TRUE(writer->push(stuck, later, false));
    // Reply i is its number, padded to the size of the case.
    const auto reply = [&](std::size_t i) {
      std::string text = std::to_string(i);
      return text + std::string(c.reply_bytes - 1 - text.size(), ' ') + "\n";
    };
    for (std::size_t i = 0; i < c.pushed; ++i) EXPECT_TRUE(writer->push(reply(i), later, true));
    // Lines of the client's own are never dropped.
    ASSERT_TRUE(writer->push("own\n", later, false));
    writer->finish(later);

    std::string received;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      auto n = output.read(buffer);
      ASSERT_TRUE(n);
      if (*n == 0) break;
      received.append(buffer.data(), *n);
    }
    std::string expected = stuck;
    for (std::size_t i = 0; i < c.kept; ++i) expected += reply(i);
    expected += "own\n";
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
  }
}

TEST(InputWriter, RepliesAreTakenAgainOnceTheQueueHasGoneOut) {
  auto pipe = writer_on_pipe();
  ASSERT_TRUE(pipe);
  auto& [output, writer] = *pipe;
  const auto later = Clock::now() + 600s;
  // Each round holds as many replies as the queue does, and goes out whole
  // before the next.
  std::vector<char> buffer(1 << 16);
  for (int round = 0; round < 3; ++round) {
    const std::string line = "r" + std::to_string(round) + "\n";
    for (std::size_t i = 0; i < stdio_max_queued_replies; ++i) ASSERT_TRUE(writer->push(line, later, true));
    ASSERT_TRUE(writer->push("end\n", later, false));
    std::string received;
    while (!received.ends_with("end\n")) {
      auto n = output.read(buffer);
      ASSERT_TRUE(n && *n > 0);
      received.append(buffer.data(), *n);
    }
    std::string expected;
    for (std::size_t i = 0; i < stdio_max_queued_replies; ++i) expected += line;
    EXPECT_EQ(received, expected + "end\n") << "round " << round;
  }
  writer->stop();
}

}  // namespace
}  // namespace vexlo
