/*
 * Checks that the event-stream reader turns a byte stream into messages as the server meant them.
 * Only events with no type, or a type of exactly "message" once trimmed, are handed over. Several
 * data lines join with a line feed, and CRLF works like LF. An event with no closing blank line is
 * never handed over. Its id and retry values are kept only once the event is complete, and the
 * result must not depend on how the bytes were split across calls.
 */
#include "mcp/transport/event_stream.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Feeds the whole stream in one call, so any trailing event without its blank line yields nothing.
std::vector<std::string> read_whole(std::string_view stream) {
  EventStreamReader reader;
  std::vector<std::string> messages;
  reader.feed(stream, messages);
  return messages;
}

TEST(EventStreamReader, CutsEventsLikeTheServerMeantThem) {
  using List = std::vector<std::string>;
  const struct {
    std::string stream;
    List expected;
  } cases[] = {
      {"data: {\"a\":1}\n\n", {"{\"a\":1}"}},
      {"data:x\n\ndata:  y\n\n", {"x", " y"}},
      {"data: one\ndata: two\n\n", {"one\ntwo"}},
      {"event: ping\ndata: p\n\nevent: message\ndata: m\n\n", {"m"}},
      {"event:  message \ndata: spaced\n\n", {"spaced"}},
      {"event: MESSAGE\ndata: other type\n\n", {}},
      {"id: 1\n\n: comment\ndata: a\nretry: 5\nid: 2\n\n", {"a"}},
      {"data: crlf\r\n\r\ndata: next\r\n\r\n", {"crlf", "next"}},
      {"data: unfinished\n", {}},
      {"data: bad \xff\n\n", {"bad \xEF\xBF\xBD"}},
  };
  // The stream is printed on failure so the failing case can be found.
  for (const auto& c : cases) EXPECT_EQ(read_whole(c.stream), c.expected) << c.stream;
}

// Every split of the stream into three feeds must give the same messages, the same id and the same
// retry as one feed.
TEST(EventStreamReader, GivesTheSameEventsWhereverTheBytesAreCut) {
  const std::string stream =
      "event: message\r\ndata: {\"t\":\"d\xC3\xBCnya \xE2\x82\xAC \xF0\x9F\x98\x80\"}\r\n\r\n"
      "data: a\ndata: b\n\nid: 7\nretry: 250\ndata: bad \xC3\n\n";
  const auto whole = read_whole(stream);
  // The three are the JSON message, "a\nb" from two data lines, and the line whose broken
  // character became a replacement character.
  ASSERT_EQ(whole.size(), 3u);
  for (std::size_t a = 0; a <= stream.size(); ++a) {
    // Stepping b by 3 keeps the count of runs down while still cutting inside CRLF pairs and
    // multi-byte characters.
    for (std::size_t b = a; b <= stream.size(); b += 3) {
      EventStreamReader reader;
      std::vector<std::string> messages;
      reader.feed(stream.substr(0, a), messages);
      reader.feed(stream.substr(a, b - a), messages);
      reader.feed(stream.substr(b), messages);
      ASSERT_EQ(messages, whole) << a << " " << b;
      // Both values come from the last event, which completes only at the stream's final blank
      // line.
      EXPECT_EQ(reader.last_event_id(), "7");
      EXPECT_EQ(reader.retry(), std::chrono::milliseconds(250));
    }
  }
}

TEST(EventStreamReader, RemembersTheIdOfCompletedEventsOnly) {
  EventStreamReader reader;
  std::vector<std::string> messages;
  reader.feed("id: first\ndata:\n\n", messages);
  EXPECT_EQ(reader.last_event_id(), "first");  // an event without data still moves the id
  reader.feed("data: x\n\n", messages);
  EXPECT_EQ(reader.last_event_id(), "first");  // the id stays with later events
  // This event has no blank line yet, so its id must not replace the last one.
  reader.feed("id: second\ndata: y\n", messages);
  EXPECT_EQ(reader.last_event_id(), "first");  // not complete yet
  EXPECT_FALSE(reader.retry());
  // A retry that is not a number leaves retry unset, while the blank line completes the event and
  // commits its id.
  reader.feed("retry: soon\n\n", messages);
  EXPECT_EQ(reader.last_event_id(), "second");
  EXPECT_FALSE(reader.retry());
  EXPECT_EQ(messages, (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace vexlo
