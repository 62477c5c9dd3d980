// What the page started natively ends with it: its file dialogs close and
// its streamed replies are aborted.
#include "app/page_work.h"

#include <gtest/gtest.h>

#include <memory>

#include "api/api_state.h"
#include "command/managed.h"
#include "platform/dialogs.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

// Counts how often its dialogs were all closed.
class CountingDialogs : public platform::Dialogs {
 public:
  platform::DialogAnswer save_file(const std::string&, const platform::FileFilter&,
                                   const platform::DialogTexts&) override {
    return std::nullopt;
  }
  platform::DialogAnswer open_file(const platform::FileFilter&, const platform::DialogTexts&) override {
    return std::nullopt;
  }
  platform::DialogAnswer pick_folder(const platform::DialogTexts&) override { return std::nullopt; }
  void close_all() override { ++closed; }
  int closed = 0;
};

TEST(PageWork, ThePagesEndClosesItsDialogsAndAbortsItsStreams) {
  test::TestApp app;
  auto dialogs = std::make_shared<CountingDialogs>();
  app.managed().dialogs = dialogs;
  const auto first = app.managed().api->register_stream("s1");
  const auto second = app.managed().api->register_stream("s2");
  stop_page_work(app.managed());
  EXPECT_EQ(dialogs->closed, 1);
  EXPECT_TRUE(first->take());
  EXPECT_TRUE(second->take());
}

}  // namespace
}  // namespace vexlo
