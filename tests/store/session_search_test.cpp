#include "store/session_search.h"

#include <gtest/gtest.h>

#include <clocale>

#include "base/os_error.h"
#include "config/app_config.h"
#include "platform/file_lock.h"
#include "support/deep_tree.h"
#include "support/driver_process.h"
#include "support/failing_opens.h"
#include "support/file_events.h"
#include "support/frozen.h"
#include "support/mcp_fixture.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using test::err_value;
using test::Frozen;
using test::ok_value;
using test::TempDir;
using test::TestApp;
using test::write_file;

class Search : public ::testing::Test {
 protected:
  fs::path bucket_path() const { return app.data_dir() / "sessions" / "b1"; }
  void index(const json& entries) { write_file(bucket_path() / "index.json", entries.dump()); }
  void document(const std::string& id, const std::string& text) { write_file(bucket_path() / (id + ".json"), text); }
  // The whole answer: {hits, unread}.
  json answer(const std::string& query, const std::string& bucket = "b1") {
    return ok_value(app.call("sessions_search", {{"bucket", bucket}, {"query", query}}));
  }
  json search(const std::string& query, const std::string& bucket = "b1") { return answer(query, bucket)["hits"]; }

  TestApp app;
};

TEST(JsonContainsText, SearchesStringValuesOnly) {
  const json doc = json::parse(R"({
    "title": "x",
    "messages": [{"role": "user", "content": [{"text": "Merhaba DÜNYA"}]}],
    "checkpoints": {"a": "hidden needle"},
    "needlename": 1,
    "stats": {"year": 2024, "flag": true, "none": null}
  })");
  struct Case {
    const char* needle;
    bool found;
  };
  for (const Case& c : {Case{"merhaba dunya", true}, Case{"dunya", true}, Case{"needle", false}, Case{"hidden", false},
                        Case{"2024", false}, Case{"true", false}, Case{"role", false}, Case{"user", true}}) {
    EXPECT_EQ(json_contains_text(doc, c.needle), c.found) << c.needle;
  }
  // "checkpoints" is skipped only as a member name, at any depth.
  EXPECT_TRUE(json_contains_text(json::parse(R"(["checkpoints"])"), "checkpoints"));
  EXPECT_FALSE(json_contains_text(json::parse(R"([{"checkpoints":["deep"]}])"), "deep"));
}

TEST_F(Search, FindsByTitleWithoutReadingTheDocument) {
  index(json::parse(R"([{"id":"a","title":"my foo chat","updatedAt":1},{"id":"b","title":"other","updatedAt":2}])"));
  // No document files at all: the title alone matches.
  EXPECT_EQ(search("  FOO \t"), json::array({"a"}));
  EXPECT_EQ(search("bar"), json::array());
}

TEST_F(Search, FindsByContentInIndexOrder) {
  index(json::parse(R"([{"id":"old","updatedAt":1},{"id":"new","updatedAt":9},{"id":"mid","updatedAt":5},
                        {"id":"num","updatedAt":4},{"id":"cp","updatedAt":3},{"id":"key","updatedAt":2}])"));
  document("old", R"({"messages":[{"content":"the Needle here"}]})");
  document("new", R"({"messages":[[["deep NEEDLE"]]]})");
  document("mid", R"({"messages":[{"content":"nothing"}]})");
  document("num", R"({"n":2024})");
  document("cp", R"({"checkpoints":[{"content":"needle 2024"}]})");
  document("key", R"({"needle":"x","2024":"y"})");
  EXPECT_EQ(search("needle"), json::parse(R"(["new","old"])"));
  EXPECT_EQ(search("2024"), json::array());
}

// A chat whose document cannot be searched (it does not parse, is not
// UTF-8, is not there) is named with why beside the hits, never left out
// unseen; one whose title matches needs no document.
TEST_F(Search, NamesDocumentsThatCannotBeReadOrParsed) {
  index(json::parse(R"([{"id":"bad","title":"Bad"},{"id":"bin"},{"id":"gone"},{"id":"ok"},{"id":"a_b","title":"needle"},
                        {"id":"c_d"},{"id":"index"},{"title":"needle no id"},"needle",{"id":7,"title":"needle"},
                        {"id":"named","title":"needle"}])"));
  document("bad", R"({"t":"needle")");
  document("bin", "{\"t\":\"needle \xff\"}");
  document("ok", R"({"t":"needle"})");
  document("c_d", R"({"t":"needle"})");
  // An id outside the id rule matches by title only; "index" names no session
  // (its file is the index, which holds "needle" in a title).
  const json found = answer("needle");
  EXPECT_EQ(found["hits"], json::parse(R"(["ok","a_b","named"])"));
  const auto path = [&](const std::string& id) { return (bucket_path() / (id + ".json")).string(); };
  EXPECT_EQ(found["unread"],
            (json{{{"id", "bad"},
                   {"title", "Bad"},
                   {"error", "Okunamadı: " + path("bad") +
                                 ": parse error at line 1, column 14: syntax error while parsing object - unexpected "
                                 "end of input; expected '}'"}},
                  {{"id", "bin"},
                   {"title", ""},
                   {"error", "Okunamadı: " + path("bin") + ": the text is not valid UTF-8 at line 1, column 14"}},
                  {{"id", "gone"}, {"title", ""}, {"error", "Oturum bulunamadı."}}}));
}

// One chat the system refuses to let the app read (another user's file, as
// one written once by the app run with sudo): the search answers the other
// hits and names that chat with the cause, as its load does.
TEST_F(Search, AChatThatCannotBeReadIsNamedBesideTheHits) {
  index(json::parse(R"([{"id":"a","title":"first","updatedAt":3},{"id":"b","title":"second","updatedAt":2},
                        {"id":"c","title":"third","updatedAt":1}])"));
  for (const char* id : {"a", "b", "c"}) document(id, R"({"text":"the needle"})");
  test::FailingOpens failing("b.json", EACCES, -1);
  const json found = answer("needle");
  const std::string told = "Okunamadı: " + (bucket_path() / "b.json").string() + ": " + os_error_text(EACCES);
  EXPECT_EQ(found["hits"], json::parse(R"(["a","c"])"));
  EXPECT_EQ(found["unread"], (json{{{"id", "b"}, {"title", "second"}, {"error", told}}}));
  EXPECT_EQ(err_value(app.call("session_load", {{"bucket", "b1"}, {"id", "b"}})), told);
}

TEST_F(Search, DuplicateEntriesAnswerTheirIdTwice) {
  index(json::parse(R"([{"id":"a","title":"x y"},{"id":"a","title":"y"}])"));
  EXPECT_EQ(search("y"), json::parse(R"(["a","a"])"));
}

// Titles and contents are folded to their base letters whatever the locale:
// lower-cased, their marks dropped and the Turkish i's made one letter, so a
// title is found from either keyboard and without its accents.
TEST_F(Search, LettersAreFoundByTheirBaseLettersFromEitherKeyboardWhateverTheLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "tr_TR.UTF-8");  // where installed
  index(json::parse(R"([{"id":"a","title":"ISPARTA","updatedAt":9},{"id":"b","title":"İstanbul","updatedAt":8},
                        {"id":"c","title":"ırmak","updatedAt":7},{"id":"d","title":"İzmir gezisi planı","updatedAt":6},
                        {"id":"e","title":"Çorum","updatedAt":5},{"id":"g","title":"IŞIK","updatedAt":4},
                        {"id":"h","title":"Çiçek","updatedAt":3},{"id":"k","title":"x","updatedAt":2},
                        {"id":"f","title":"x","updatedAt":1}])"));
  document("f", R"({"messages":[{"content":[{"text":"DİYARBAKIR yolu"}]}]})");
  document("k", R"({"messages":[{"content":[{"text":"Notes from the Café on the façade"}]}]})");
  const struct {
    const char* query;
    std::vector<std::string> found;
  } cases[] = {
      {"izmir", {"d"}},
      {"İZMİR", {"d"}},
      {"IZMIR", {"d"}},
      {"ızmır", {"d"}},
      {"PLANI", {"d"}},
      {"plani", {"d"}},
      {"planı", {"d"}},
      {"gezisi planı", {"d"}},
      {"isparta", {"a"}},
      {"ısparta", {"a"}},
      {"İSTANBUL", {"b"}},
      {"istanbul", {"b"}},
      {"IRMAK", {"c"}},
      {"irmak", {"c"}},
      {"çorum", {"e"}},
      {"ÇORUM", {"e"}},
      {"corum", {"e"}},
      {"CORUM", {"e"}},
      {"isik", {"g"}},
      {"ışık", {"g"}},
      {"İŞİK", {"g"}},
      {"cicek", {"h"}},
      {"ÇİÇEK", {"h"}},
      {"diyarbakir", {"f"}},
      {"DIYARBAKIR", {"f"}},
      {"cafe", {"k"}},
      {"CAFÉ", {"k"}},
      {"facade", {"k"}},
      {"cafe\xCC\x81 on", {"k"}},  // a query written with a combining accent
      {"i", {"a", "b", "c", "d", "g", "h", "f"}},
      {"cafes", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), json(c.found)) << c.query;
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(Search, BlankQueryAndBadBuckets) {
  EXPECT_EQ(answer(" \n\t", "Not A Bucket"), json::parse(R"({"hits":[],"unread":[]})"));
  EXPECT_EQ(search("", "x_y"), json::array());
  EXPECT_EQ(err_value(app.call("sessions_search", {{"bucket", "X"}, {"query", "a"}})), "Geçersiz kimlik.");
  EXPECT_EQ(search("a", "nothing-here"), json::array());
  write_file(app.data_dir() / "sessions" / "obj" / "index.json", R"({"id":"a","title":"a"})");
  EXPECT_EQ(search("a", "obj"), json::array());
}

class Purge : public ::testing::Test {
 protected:
  json purge(const std::string& prefix) { return app.call("sessions_purge", {{"prefix", prefix}}); }
  fs::path sessions() const { return app.data_dir() / "sessions"; }
  fs::path local() const { return app.data_dir() / "local"; }

  TestApp app;
  TempDir outside;
};

TEST_F(Purge, RefusesBadPrefixesAndTouchesNothing) {
  write_file(sessions() / "abc-chat" / "index.json", "[]");
  write_file(local() / "abc-local.json", "{}");
  EXPECT_EQ(err_value(purge("abc")), "Geçersiz önek.");
  EXPECT_EQ(err_value(purge("a")), "Geçersiz önek.");
  for (const char* bad : {"Abcd", "abc_", "", "abc.d"}) EXPECT_EQ(err_value(purge(bad)), "Geçersiz kimlik.") << bad;
  EXPECT_EQ(err_value(purge(std::string(65, 'a'))), "Geçersiz kimlik.");
  EXPECT_TRUE(fs::exists(sessions() / "abc-chat" / "index.json"));
  EXPECT_TRUE(fs::exists(local() / "abc-local.json"));
}

TEST_F(Purge, NothingStoredCountsZero) { EXPECT_EQ(ok_value(purge("u1234abcd-")), 0); }

TEST_F(Purge, RemovesOneUsersBucketsAndLocalDocumentAndSparesDecoys) {
  const std::string user = "u1234abcd-";
  const std::string project = user + "p0123456789abcdef";
  write_file(sessions() / (user + "chat") / "index.json", R"([{"id":"a"}])");
  write_file(sessions() / (user + "chat") / "a.json", "{}");
  write_file(sessions() / project / "index.json", "[]");
  write_file(sessions() / project / "nested" / "deeper" / "f", "x");
  write_file(local() / (user + "local.json"), "{}");
  // What writes left beside the user's local document goes with it, uncounted.
  write_file(local() / (user + "local.json.invalid-1700000000"), "{broken");
  write_file(local() / (user + "local.tmp"), "{partial");
  write_file(local() / (user + "local.4194304-0123456789abcdef.tmp"), "{partial");

  // Decoys that must survive.
  write_file(sessions() / "u1234abce-chat" / "index.json", "[]");        // another user
  write_file(sessions() / (user + "file"), "plain file, not a folder");  // not a folder
  write_file(sessions() / (user + "Chat") / "index.json", "[]");         // not a store id
  write_file(local() / (user + "local.txt"), "x");                       // not .json
  write_file(local() / "u1234abce-local.json", "{}");
  write_file(local() / "u1234abce-local.json.invalid-1", "{");
  write_file(local() / (user + "dir.json") / "keep", "x");  // a folder
  write_file(outside / "target" / "precious", "keep me");
  write_file(outside / "file.json", "{}");
  fs::create_directory_symlink(outside / "target", sessions() / (user + "link"));
  fs::create_symlink(outside / "file.json", local() / (user + "linked.json"));
  // A link inside a purged bucket is removed as a link, never followed.
  fs::create_directory_symlink(outside / "target", sessions() / project / "escape");

  EXPECT_EQ(ok_value(purge(user)), 3);

  EXPECT_FALSE(fs::exists(sessions() / (user + "chat")));
  EXPECT_FALSE(fs::exists(sessions() / project));
  EXPECT_FALSE(fs::exists(local() / (user + "local.json")));
  EXPECT_FALSE(fs::exists(local() / (user + "local.json.invalid-1700000000")));
  EXPECT_FALSE(fs::exists(local() / (user + "local.tmp")));
  EXPECT_FALSE(fs::exists(local() / (user + "local.4194304-0123456789abcdef.tmp")));
  for (const fs::path& kept :
       {sessions() / "u1234abce-chat" / "index.json", sessions() / (user + "file"),
        sessions() / (user + "Chat") / "index.json", local() / (user + "local.txt"), local() / "u1234abce-local.json",
        local() / "u1234abce-local.json.invalid-1", local() / (user + "dir.json") / "keep",
        outside / "target" / "precious", outside / "file.json"}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(sessions() / (user + "link")));
  EXPECT_TRUE(fs::is_symlink(local() / (user + "linked.json")));
  EXPECT_EQ(test::read_file(outside / "target" / "precious"), "keep me");
}

TEST_F(Purge, RemovesWhatItCanThenReportsWhatStayed) {
  const std::string user = "u00000000-";
  write_file(sessions() / (user + "chat") / "a.json", "{}");
  write_file(sessions() / (user + "chat") / "b.json", "{}");
  write_file(sessions() / (user + "p1") / "index.json", "[]");
  write_file(local() / (user + "local.json"), "{}");
  Frozen frozen(sessions() / (user + "chat") / "a.json", Frozen::Kind::entry);
  if (!frozen.ok()) GTEST_SKIP() << "cannot make a file unremovable here";

  const json reply = err_value(purge(user));
  EXPECT_TRUE(reply.get<std::string>().starts_with("Silinemedi: ")) << reply;
  EXPECT_TRUE(fs::exists(sessions() / (user + "chat") / "a.json"));
  EXPECT_FALSE(fs::exists(sessions() / (user + "chat") / "b.json"));
  EXPECT_FALSE(fs::exists(sessions() / (user + "p1")));
  EXPECT_FALSE(fs::exists(local() / (user + "local.json")));
}

// A purge that fails leaves no chat listed that cannot be opened: the index
// goes before the documents it lists, and an index that cannot be removed
// keeps them all. What fails is named.
TEST_F(Purge, AFailedPurgeLeavesEveryListedChatOpenable) {
  const std::string user = "u00000000-";
  const fs::path bucket = sessions() / (user + "chat");
  const auto fill = [&] {
    json entries = json::array();
    for (const char* id : {"a", "b", "c", "d"}) {
      write_file(bucket / (std::string(id) + ".json"), json({{"id", id}}).dump());
      entries.push_back({{"id", id}});
    }
    write_file(bucket / "index.json", entries.dump());
  };
  const auto listed_and_openable = [&] {
    std::size_t n = 0;
    for (const json& entry : ok_value(app.call("sessions_list", {{"bucket", user + "chat"}}))) {
      EXPECT_EQ(ok_value(app.call("session_load", {{"bucket", user + "chat"}, {"id", entry["id"]}})), entry);
      ++n;
    }
    return n;
  };
  fill();
  {
    Frozen frozen(bucket / "index.json", Frozen::Kind::entry);
    if (!frozen.ok()) GTEST_SKIP() << "cannot make a file unremovable here";
    EXPECT_EQ(err_value(purge(user)), "Silinemedi: " + (bucket / "index.json").string() + ": " + os_error_text(EPERM));
    EXPECT_EQ(listed_and_openable(), 4u);
  }
  {
    Frozen frozen(bucket / "c.json", Frozen::Kind::entry);
    EXPECT_EQ(err_value(purge(user)), "Silinemedi: " + (bucket / "c.json").string() + ": " + os_error_text(EPERM));
    // The index went first; the chat left behind is listed again, as any
    // chat a missing index leaves out is.
    EXPECT_EQ(listed_and_openable(), 1u);
    EXPECT_TRUE(fs::exists(bucket / "c.json"));
    EXPECT_TRUE(fs::exists(bucket / "index.lock"));
  }
  EXPECT_EQ(ok_value(purge(user)), 1);
  EXPECT_FALSE(fs::exists(bucket));
}

// A purge that waits for a bucket another program holds, while its folder
// is put aside and a link to another folder put at its name, removes
// nothing through the link: it fails naming the bucket, and both folders
// keep what they hold.
TEST_F(Purge, RemovesNothingThroughALinkPutAtABucketsNameWhileItWaited) {
  const std::string user = "u00000000-";
  const fs::path bucket = sessions() / (user + "chat");
  write_file(bucket / "a.json", "{}");
  write_file(bucket / "index.json", R"([{"id":"a"}])");
  write_file(outside / "target" / "index.json", "precious index");
  write_file(outside / "target" / "precious", "keep me");
  auto held = platform::FileLock::acquire(bucket / "index.lock", std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  test::FileEvents opens(bucket, test::FileEvent::opened);
  const auto purging = app.send("sessions_purge", {{"prefix", user}});
  // Its lock file open: the purge waits for it.
  ASSERT_TRUE(test::eventually([&] { return !opens.names().empty(); }));
  EXPECT_EQ(opens.names(), std::vector<std::string>{"index.lock"});
  fs::rename(bucket, sessions() / "put.aside");
  fs::create_directory_symlink(outside / "target", bucket);
  *held = platform::FileLock();

  EXPECT_EQ(err_value(app.wait(purging)), "Silinemedi: " + bucket.string() + ": " + os_error_text(ENOTDIR));
  EXPECT_EQ(test::read_file(outside / "target" / "index.json"), "precious index");
  EXPECT_EQ(test::read_file(outside / "target" / "precious"), "keep me");
  EXPECT_EQ(test::read_file(sessions() / "put.aside" / "a.json"), "{}");
  EXPECT_TRUE(fs::is_symlink(bucket));
}

// A purge goes into no folder past the longest path the system names: the
// paths of a deeper chain, each kept while its folder is emptied, would
// grow without bound (a chain of a few thousand folders of long names
// would take gigabytes). Such a chain is left, named in the failure; one
// within the bound goes with the bucket.
TEST_F(Purge, GoesIntoNoFolderPastTheLongestPathTheSystemNames) {
  struct Case {
    std::size_t levels;
    bool removed;
  };
  const std::string name(120, 'd');
  for (const Case& c : {Case{20, true}, Case{40, false}}) {
    const fs::path bucket = sessions() / "u00000000-chat";
    write_file(bucket / "a.json", "{}");
    write_file(bucket / "index.json", R"([{"id":"a"}])");
    test::make_folder_chain(bucket, c.levels, name);
    const json answer = purge("u00000000-");
    if (c.removed) {
      EXPECT_EQ(ok_value(answer), 1) << c.levels;
      EXPECT_FALSE(fs::exists(bucket)) << c.levels;
    } else {
      const json refused = err_value(answer);
      const std::string error = refused.is_string() ? refused.get<std::string>() : refused.dump();
      EXPECT_TRUE(error.starts_with("Silinemedi: " + (bucket / name).string() + "/")) << error.substr(0, 200);
      EXPECT_TRUE(error.ends_with(": " + os_error_text(ENAMETOOLONG))) << error.substr(0, 200);
      EXPECT_TRUE(fs::is_directory(bucket / name)) << c.levels;
      EXPECT_FALSE(fs::exists(bucket / "index.json")) << c.levels;
      test::remove_tree(bucket);
    }
  }
}

// A chain of folders deeper than a process may hold descriptors open (the
// driver run with a limit of 256) is purged whole: the walk holds the
// folder it empties, not every folder above it.
TEST(PurgeThroughTheDriver, RemovesAChainDeeperThanTheDescriptorLimit) {
  TempDir dir;
  const fs::path bucket = dir / "data" / std::string(config::identifier) / "sessions" / "u00000000-chat";
  write_file(bucket / "a.json", "{}");
  write_file(bucket / "index.json", R"([{"id":"a"}])");
  test::make_folder_chain(bucket, 1'000, "d", "x");
  test::DriverProcess driver(test::xdg_env(dir), {}, {"prlimit", "--nofile=256:256"});
  EXPECT_EQ(ok_value(driver.call("sessions_purge", {{"prefix", "u00000000-"}})), 1);
  EXPECT_FALSE(fs::exists(bucket));
}

// A chats or local documents folder that is a link to the same folder of
// another driver's data folder is never listed or removed from: the purge
// is refused naming the link, and the other driver keeps everything.
TEST(PurgeThroughTheDriver, RemovesNothingThroughAFolderThatIsALink) {
  const std::string user = "u1234abcd-";
  for (const std::string folder : {"sessions", "local"}) {
    SCOPED_TRACE(folder);
    TempDir dir;
    TempDir others_dir;
    const fs::path data = dir / "data" / std::string(config::identifier);
    const fs::path other = others_dir / "data" / std::string(config::identifier);
    write_file(other / "sessions" / (user + "chat") / "index.json", "[]");
    write_file(other / "local" / (user + "local.json"), "{}");
    test::DriverProcess others(test::xdg_env(others_dir));
    ASSERT_TRUE(ok_value(others.call("sessions_list", {{"bucket", user + "chat"}})).is_array());
    fs::create_directories(data);
    fs::create_directory_symlink(other / folder, data / folder);
    test::DriverProcess driver(test::xdg_env(dir));
    EXPECT_EQ(err_value(driver.call("sessions_purge", {{"prefix", user}})),
              "Yazılamadı: " + (data / folder).string() + ": " + os_error_text(ENOTDIR));
    EXPECT_TRUE(fs::exists(other / "sessions" / (user + "chat") / "index.json"));
    EXPECT_TRUE(fs::exists(other / "local" / (user + "local.json")));
  }
}

}  // namespace
}  // namespace vexlo
