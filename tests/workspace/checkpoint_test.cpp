#include "workspace/checkpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>

#include "base/base64.h"
#include "tool_fixture.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using test::ToolTest;

using CheckpointRestore = ToolTest;

TEST_F(CheckpointRestore, NoSnapshotRemovesTheFile) {
  EXPECT_EQ(ok("checkpoint_restore", {{"path", "never.txt"}, {"snapshot", nullptr}}), nullptr);
  EXPECT_EQ(ok("checkpoint_restore", {{"path", "no/such/dir/never.txt"}}), nullptr);
  EXPECT_FALSE(fs::exists(file("never.txt")));
  EXPECT_FALSE(fs::exists(file("no")));

  ok("tool_write_file", {{"path", "made/by/write.txt"}, {"content", "x"}});
  EXPECT_EQ(ok("checkpoint_restore", {{"path", "made/by/write.txt"}, {"snapshot", nullptr}}), nullptr);
  EXPECT_FALSE(fs::exists(file("made/by/write.txt")));
  EXPECT_TRUE(fs::is_directory(file("made/by")));  // folders stay

  fs::create_directories(file("dir"));
  EXPECT_EQ(err("checkpoint_restore", {{"path", "dir"}, {"snapshot", nullptr}}),
            "\"dir\" bir klasör; dosya yolu bekleniyordu.");
  EXPECT_TRUE(fs::is_directory(file("dir")));
}

TEST_F(CheckpointRestore, WritesTextAndBinaryBack) {
  struct Case {
    json snapshot;
    std::string bytes;
  };
  const Case cases[] = {
      {{{"kind", "text"}, {"content", "\uFEFFbom"}}, "\xEF\xBB\xBF" "bom"},
      {{{"kind", "text"}, {"content", ""}}, ""},
      {{{"kind", "binary"}, {"base64", "QQ=="}}, "A"},
      {{{"kind", "binary"}, {"base64", ""}}, ""},
      {{{"kind", "binary"}, {"base64", base64_encode(std::string("\0\xFF\x01", 3))}, {"extra", 1}},
       std::string("\0\xFF\x01", 3)},
  };
  for (const Case& c : cases) {
    put("f.bin", "current content");
    EXPECT_EQ(ok("checkpoint_restore", {{"path", "f.bin"}, {"snapshot", c.snapshot}}), nullptr);
    EXPECT_EQ(get("f.bin"), c.bytes) << c.snapshot;
    fs::remove_all(file("gone"));
    EXPECT_EQ(ok("checkpoint_restore", {{"path", "gone/again/f.bin"}, {"snapshot", c.snapshot}}), nullptr);
    EXPECT_EQ(get("gone/again/f.bin"), c.bytes);
  }
}

TEST_F(CheckpointRestore, RefusalsTouchNothing) {
  put("f.txt", "current");
  const std::pair<json, std::string> cases[] = {
      {{{"kind", "binary"}, {"base64", "QQ"}}, "Bozuk kontrol noktası verisi."},
      {{{"kind", "binary"}, {"base64", "QQ==\n"}}, "Bozuk kontrol noktası verisi."},
      {{{"kind", "binary"}, {"base64", "QR=="}}, "Bozuk kontrol noktası verisi."},
      {{{"kind", "tooLarge"}, {"bytes", 9'000'000}}, "Dosya kontrol noktası için çok büyüktü; geri alınamıyor."},
  };
  for (const auto& [snapshot, message] : cases) {
    EXPECT_EQ(err("checkpoint_restore", {{"path", "f.txt"}, {"snapshot", snapshot}}), message);
    EXPECT_EQ(get("f.txt"), "current");
  }
  EXPECT_EQ(err("checkpoint_restore", {{"path", "new/f.txt"}, {"snapshot", {{"kind", "binary"}, {"base64", "Q"}}}}),
            "Bozuk kontrol noktası verisi.");
  EXPECT_FALSE(fs::exists(file("new")));
}

TEST_F(CheckpointRestore, MalformedSnapshotsAreArgumentErrors) {
  put("f.txt", "current");
  const std::string prefix = "invalid args `snapshot` for command `checkpoint_restore`: ";
  const std::pair<json, std::string> cases[] = {
      {{{"kind", "Text"}, {"content", "x"}}, "unknown variant `Text`, expected one of `text`, `binary`, `tooLarge`"},
      {{{"content", "x"}}, "missing field `kind`"},
      {{{"kind", 1}}, "invalid type: integer `1`, expected a string"},
      {{{"kind", "text"}}, "missing field `content`"},
      {{{"kind", "binary"}, {"base64", 5}}, "invalid type: integer `5`, expected a string"},
      {{{"kind", "tooLarge"}, {"bytes", -1}}, "invalid value: integer `-1`, expected u64"},
      {{{"kind", "tooLarge"}, {"bytes", 1.5}}, "invalid type: floating point `1.5`, expected u64"},
      {"text", "invalid type: string, expected internally tagged enum Snapshot"},
  };
  for (const auto& [snapshot, problem] : cases) {
    EXPECT_EQ(err("checkpoint_restore", {{"path", "f.txt"}, {"snapshot", snapshot}}), prefix + problem) << snapshot;
  }
  EXPECT_EQ(get("f.txt"), "current");
}

TEST_F(CheckpointRestore, ASeriesOfChangesRestoresByteForByte) {
  const std::string binary = std::string("\x89PNG\0\x01\x02", 7) + std::string(10'000, '\xAB');
  const std::string large = std::string(max_snapshot_bytes + 10, 'L');
  put("text.md", "# title\n\nbody\n");
  put("data.bin", binary);
  put("large.log", large);

  // Writes and edits, each keeping the snapshot it answers.
  std::vector<std::pair<std::string, json>> undo;
  const auto keep = [&](const json& result) { undo.emplace_back(result["path"].get<std::string>(), result["previous"]); };
  keep(ok("tool_edit_file", {{"path", "text.md"}, {"oldString", "body"}, {"newString", "new body"}}));
  keep(ok("tool_write_file", {{"path", "text.md"}, {"content", "replaced"}}));
  keep(ok("tool_write_file", {{"path", "data.bin"}, {"content", "now text"}}));
  keep(ok("tool_write_file", {{"path", "fresh/new.txt"}, {"content", "did not exist"}}));
  keep(ok("tool_edit_file", {{"path", "fresh/new.txt"}, {"oldString", "did not"}, {"newString", "does"}}));
  keep(ok("tool_write_file", {{"path", "large.log"}, {"content", "small now"}}));

  // Restored newest first, as a rewind does.
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    const json reply = call("checkpoint_restore", {{"path", it->first}, {"snapshot", it->second}});
    if (it->second.is_object() && it->second["kind"] == "tooLarge") {
      EXPECT_EQ(test::err_value(reply), "Dosya kontrol noktası için çok büyüktü; geri alınamıyor.");
    } else {
      EXPECT_EQ(test::ok_value(reply), nullptr);
    }
  }
  EXPECT_EQ(get("text.md"), "# title\n\nbody\n");
  EXPECT_EQ(get("data.bin"), binary);
  EXPECT_FALSE(fs::exists(file("fresh/new.txt")));
  EXPECT_EQ(get("large.log"), "small now");  // a too-large file cannot be restored
}

// Marks a file immutable (chattr +i) for the life of the object, where the
// system allows it: neither root nor anyone else may then replace or remove it.
class Immutable {
 public:
  explicit Immutable(fs::path path) : path_(std::move(path)) {
    set_ = std::system(("chattr +i '" + path_.string() + "' 2>/dev/null").c_str()) == 0;
  }
  ~Immutable() {
    if (set_) (void)std::system(("chattr -i '" + path_.string() + "'").c_str());
  }
  bool set() const { return set_; }

 private:
  fs::path path_;
  bool set_ = false;
};

TEST_F(CheckpointRestore, FailuresToWriteOrRemoveLeaveTheFile) {
  put("locked.txt", "locked");
  const Immutable lock(file("locked.txt"));
  if (!lock.set()) GTEST_SKIP() << "chattr +i is not available here";
  EXPECT_EQ(err("checkpoint_restore", {{"path", "locked.txt"}, {"snapshot", nullptr}}),
            "Silinemedi: Operation not permitted (os error 1)");
  EXPECT_EQ(err("checkpoint_restore", {{"path", "locked.txt"}, {"snapshot", {{"kind", "text"}, {"content", "x"}}}}),
            "Yazılamadı: Operation not permitted (os error 1)");
  EXPECT_EQ(err("tool_edit_file", {{"path", "locked.txt"}, {"oldString", "locked"}, {"newString", "open"}}),
            "Yazılamadı: Operation not permitted (os error 1)");
  EXPECT_EQ(get("locked.txt"), "locked");
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(root_)) entries += e.exists() ? 1u : 0u;
  EXPECT_EQ(entries, 1u);  // no temporary file is left behind
}

TEST_F(CheckpointRestore, NeverWritesThroughALinkOrAHardLink) {
  test::TempDir outside;
  test::write_file(outside / "shared.txt", "shared");
  fs::create_hard_link(outside / "shared.txt", file("hard.txt"));
  ok("checkpoint_restore", {{"path", "hard.txt"}, {"snapshot", {{"kind", "text"}, {"content", "restored"}}}});
  EXPECT_EQ(get("hard.txt"), "restored");
  EXPECT_EQ(test::read_file(outside / "shared.txt"), "shared");

  fs::create_symlink(outside / "shared.txt", file("soft.txt"));
  EXPECT_EQ(err("checkpoint_restore", {{"path", "soft.txt"}, {"snapshot", nullptr}}),
            "Erişim reddedildi: \"soft.txt\" proje klasörünün dışını gösteriyor.");
  EXPECT_TRUE(fs::exists(outside / "shared.txt"));
}

TEST_F(CheckpointRestore, NeverPutsAFileInPlaceOfAFifoOrADevice) {
  std::vector<std::string> names = {"pipe"};
  ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
  if (::mknod(file("device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) names.push_back("device");
  for (const std::string& name : names) {
    for (const json& snapshot : {json{{"kind", "text"}, {"content", "x"}}, json{{"kind", "binary"}, {"base64", "QQ=="}}}) {
      EXPECT_EQ(err("checkpoint_restore", {{"path", name}, {"snapshot", snapshot}}), "Hedef bir dosya değil.") << name;
    }
    // Without a snapshot only a regular file is removed.
    EXPECT_EQ(ok("checkpoint_restore", {{"path", name}, {"snapshot", nullptr}}), nullptr);
    const auto type = fs::symlink_status(file(name)).type();
    EXPECT_TRUE(type == fs::file_type::fifo || type == fs::file_type::character) << name;
  }
}

}  // namespace
}  // namespace vexlo
