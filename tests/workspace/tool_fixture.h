#pragma once
// An app with one open project folder, for the file-tool tests. The tests run
// under the Turkish locale to show that no answer depends on it.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "platform/fs_at.h"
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
  // The id of the file now at `relative`, as a write answers it ("" when there is none).
  std::string file_id(const std::string& relative) const {
    const auto dir = platform::open_dir(file(relative).parent_path());
    return dir ? platform::file_id_at(dir->get(), file(relative).filename().string()).value_or("") : "";
  }
  // The id of the folder that holds `relative`, as a write answers it.
  std::string folder_id(const std::string& relative) const {
    const auto dir = platform::open_dir(file(relative).parent_path());
    return dir ? platform::folder_id_of(dir->get()).value_or("") : "";
  }

  TestApp app_;
  std::filesystem::path root_;
  std::string key_;
};

}  // namespace vexlo::test
