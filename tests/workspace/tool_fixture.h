#pragma once
// An app with one open project folder, for the file-tool tests. The tests run
// under the Turkish locale to show that no answer depends on it.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "support/test_env.h"
#include "workspace/app_state.h"

namespace vexlo::test {

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "the tr_TR.UTF-8 locale is missing";
    std::filesystem::create_directories(app_.root() / "proj");
    root_ = std::filesystem::canonical(app_.root() / "proj");
    key_ = app_.managed().state->register_project(root_).key;
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // One call with the project's key added to the arguments.
  json call(const std::string& cmd, json args = json::object()) {
    args["project"] = key_;
    return app_.call(cmd, args);
  }
  json ok(const std::string& cmd, json args = json::object()) { return ok_value(call(cmd, std::move(args))); }
  json err(const std::string& cmd, json args = json::object()) { return err_value(call(cmd, std::move(args))); }

  std::filesystem::path file(const std::string& relative) const { return root_ / relative; }
  void put(const std::string& relative, const std::string& bytes) const { write_file(root_ / relative, bytes); }
  std::string get(const std::string& relative) const { return read_file(root_ / relative); }

  TestApp app_;
  std::filesystem::path root_;
  std::string key_;
};

}  // namespace vexlo::test
