/*
 * Checks the project path sandbox. `check_relative_path` splits text into components or refuses
 * it. `resolve_existing_path` and `resolve_write_path` map a relative path onto an `OpenProject`,
 * refusing links that lead out of the root, writes into protected folders, and writes that reach
 * .git through a link. The display helpers, comparison keys, message constants, `canonical_path`
 * and `write_bytes` are checked alongside. `SandboxRules` builds a project under a canonical temp
 * folder with an outside tree, links out of and inside the project, a dangling link and two
 * protected folders, one of which does not exist yet.
 */
#include "workspace/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/text.h"
#include "support/test_env.h"
#include "support/write_steps.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

using Components = std::vector<std::string>;

// A case is accepted with `components` as its result when `message` is empty, and refused with
// `message` otherwise.
struct TextCase {
  std::string text;
  Components components;  // when `message` is empty
  std::string message;
};

TEST(Sandbox, TextRule) {
  // 1,024 bytes are accepted and 1,025 refused. Surrounding white space is trimmed before the
  // length counts.
  const std::string long_name(1024, 'a');
  // Backslash acts as a separator, and empty and "." components are dropped, so "", white space
  // and "." all give no components (the root). Reserved device names are refused regardless of
  // case when the part before the first dot matches exactly, so com0, lpt10, con2, xcon, .con and
  // "con .txt" pass. Components are judged left to right: in "a./.." the trailing dot of "a." is
  // reported before the "..". A leading separator is absolute even after white space, and any ':'
  // is refused.
  const TextCase cases[] = {
      {"src\\main.ts", {"src", "main.ts"}, ""},
      {" src/main.ts ", {"src", "main.ts"}, ""},
      {"./src//main.ts", {"src", "main.ts"}, ""},
      {"src/", {"src"}, ""},
      {"", {}, ""},
      {"  \t ", {}, ""},
      {".", {}, ""},
      {"./.", {}, ""},
      {"\xE3\x80\x80src\xE3\x80\x80", {"src"}, ""},  // ideographic spaces are white space
      {".hidden/.x", {".hidden", ".x"}, ""},
      {"\xC3\xA7\xC4\xB1kt\xC4\xB1.txt", {"\xC3\xA7\xC4\xB1kt\xC4\xB1.txt"}, ""},
      {"a\x7f", {"a\x7f"}, ""},
      {"com0", {"com0"}, ""},
      {"console.log", {"console.log"}, ""},
      {"lpt10", {"lpt10"}, ""},
      {"con2", {"con2"}, ""},
      {"xcon", {"xcon"}, ""},
      {".con", {".con"}, ""},
      {"con .txt", {"con .txt"}, ""},
      {long_name, {long_name}, ""},
      {"  " + long_name + "  ", {long_name}, ""},
      {std::string("a\0b", 3), {}, "Geçersiz yol (NUL karakteri)."},
      {long_name + "b", {}, "Yol çok uzun."},
      {"/etc/passwd",
       {},
       "Mutlak yollar kabul edilmez: \"/etc/passwd\". Proje köküne göre göreli bir yol kullanın (ör. src/main.ts)."},
      {"\\Windows",
       {},
       "Mutlak yollar kabul edilmez: \"\\Windows\". Proje köküne göre göreli bir yol kullanın (ör. src/main.ts)."},
      {" /x ",
       {},
       "Mutlak yollar kabul edilmez: \" /x \". Proje köküne göre göreli bir yol kullanın (ör. src/main.ts)."},
      {"C:\\x",
       {},
       "Geçersiz yol: \"C:\\x\". Sürücü harfi veya ':' içeren yollar kabul edilmez; proje köküne göre göreli bir yol "
       "kullanın."},
      {"C:x",
       {},
       "Geçersiz yol: \"C:x\". Sürücü harfi veya ':' içeren yollar kabul edilmez; proje köküne göre göreli bir yol "
       "kullanın."},
      {"a:b",
       {},
       "Geçersiz yol: \"a:b\". Sürücü harfi veya ':' içeren yollar kabul edilmez; proje köküne göre göreli bir yol "
       "kullanın."},
      {"a/../b", {}, "Proje klasörünün dışına çıkan yollar ('..') kabul edilmez: \"a/../b\"."},
      {" ..\\x", {}, "Proje klasörünün dışına çıkan yollar ('..') kabul edilmez: \" ..\\x\"."},
      {"a/.../b", {}, "Geçersiz dosya adı (nokta veya boşlukla bitemez): \"...\"."},
      {"notes.txt.", {}, "Geçersiz dosya adı (nokta veya boşlukla bitemez): \"notes.txt.\"."},
      {"dir /x", {}, "Geçersiz dosya adı (nokta veya boşlukla bitemez): \"dir \"."},
      {"a./..", {}, "Geçersiz dosya adı (nokta veya boşlukla bitemez): \"a.\"."},
      {"a\tb", {}, "Geçersiz karakter içeren dosya adı: \"a\\tb\"."},  // written out, never raw
      {"what?.md", {}, "Geçersiz karakter içeren dosya adı: \"what?.md\"."},
      {"src/a*b", {}, "Geçersiz karakter içeren dosya adı: \"a*b\"."},
      {"x/\"q\"", {}, "Geçersiz karakter içeren dosya adı: \"\"q\"\"."},
      {"<a", {}, "Geçersiz karakter içeren dosya adı: \"<a\"."},
      {"a>", {}, "Geçersiz karakter içeren dosya adı: \"a>\"."},
      {"a|b", {}, "Geçersiz karakter içeren dosya adı: \"a|b\"."},
      {"con.txt", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"con.txt\"."},
      {"CON", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"CON\"."},
      {"src/Aux.tar.gz", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"Aux.tar.gz\"."},
      {"NUL", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"NUL\"."},
      {"LPT1", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"LPT1\"."},
      {"com\xC2\xB9", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"com\xC2\xB9\"."},
      {"LPT\xC2\xB3.x", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"LPT\xC2\xB3.x\"."},
      {"conout$", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"conout$\"."},
      {"CONIN$.log", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"CONIN$.log\"."},
      {"prn", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"prn\"."},
      {"com9", {}, "Windows'ta ayrılmış bir ad kullanılamaz: \"com9\"."},
  };
  for (const auto& c : cases) {
    const auto r = check_relative_path(c.text);
    if (c.message.empty()) {
      // On an unexpected refusal, the error text is printed with the input.
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, c.components) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.message) << c.text;
    }
  }
}

TEST(Sandbox, ComponentsAndDisplayPaths) {
  // No components displays as ".", while the root itself displays as the empty string.
  EXPECT_EQ(display_components({}), ".");
  EXPECT_EQ(display_components({"a", "b.txt"}), "a/b.txt");

  const fs::path root = "/work/app";
  EXPECT_EQ(display_path(root, root), "");
  EXPECT_EQ(display_path(root, root / "src" / "a.ts"), "src/a.ts");
  // A path outside the root shares only a string prefix with it, not a component, so it is shown
  // relative to "/".
  EXPECT_EQ(display_path(root, "/work/application/x"), "work/application/x");
  EXPECT_EQ(display_path(root, "/etc/./passwd"), "etc/passwd");
  // A byte that is not valid UTF-8 is shown replaced rather than raw.
  EXPECT_EQ(display_path(root, root / "bad\xFFname"), "bad\xEF\xBF\xBDname");
  // Containment is checked component by component: a trailing slash is ignored, a path counts as
  // inside itself, and "/work/apple" is not inside "/work/app".
  EXPECT_TRUE(path_is_inside("/work/app/x", "/work/app"));
  EXPECT_TRUE(path_is_inside("/work/app", "/work/app/"));
  EXPECT_FALSE(path_is_inside("/work/apple", "/work/app"));
  EXPECT_FALSE(path_is_inside("/work", "/work/app"));
}

class SandboxRules : public ::testing::Test {
 protected:
  SandboxRules() {
    // The temp folder is canonicalised first, so that resolved paths compare equal to strings
    // built from the root.
    project_.root = fs::canonical(dir_.path()) / "app";
    project_.key = "p0";
    write_file(project_.root / "src/main.ts", "x");
    write_file(outside_.path() / "secret.txt", "x");
    fs::create_directories(project_.root / "Data/vexlo");
    // The second protected folder does not exist and is written with a final "/".
    project_.protected_dirs = {project_.root / "Data/vexlo", project_.root / "later/folder/"};
    // Links leading outside are provided as a folder and as a file, alongside a dangling link and
    // a link to a folder inside the project.
    fs::create_symlink(outside_.path(), project_.root / "out");
    fs::create_symlink(outside_.path() / "secret.txt", project_.root / "out-file");
    fs::create_symlink(project_.root / "missing", project_.root / "dangling");
    fs::create_symlink(project_.root / "src", project_.root / "src-link");
  }

  // The "ok:" prefix keeps a resolved path from being mistaken for an error text in a single
  // comparison.
  std::string read_error(const std::string& text) {
    auto r = resolve_existing_path(project_, text);
    return r ? "ok:" + r->string() : r.error();
  }
  std::string write_error(const std::string& text) {
    auto r = resolve_write_path(project_, text);
    return r ? "ok:" + r->string() : r.error();
  }

  // `dir_` holds the project under "app", and `outside_` is a separate tree that the outward links
  // point to.
  TempDir dir_;
  TempDir outside_;
  OpenProject project_;
};

// A file removed between the look at the path and its resolving is absent,
// as one never there: a write (or an undo) goes on to the name, a read finds
// nothing; neither is refused as a path that cannot be resolved.
TEST_F(SandboxRules, AFileGoneAsItsPathIsResolvedIsAbsent) {
  for (const bool write : {true, false}) {
    SCOPED_TRACE(write ? "write" : "read");
    write_file(project_.root / "src/gone.txt", "x");
    // The hook runs at the resolve step for this name and removes the file after the path was
    // checked but before it is resolved.
    const test::BeforeWriteStep step(test::WriteStep::resolve, "gone.txt",
                                     [&] { fs::remove(project_.root / "src/gone.txt"); });
    // A write goes on to the full path, while a read reports the file as not found rather than as
    // unresolvable.
    EXPECT_EQ(write ? write_error("src/gone.txt") : read_error("src/gone.txt"),
              write ? "ok:" + project_.root.string() + "/src/gone.txt" : "Bulunamadı: src/gone.txt");
    // Confirms the removal happened during resolving, so the case above was really exercised.
    EXPECT_TRUE(step.ran());
  }
}

TEST_F(SandboxRules, ReadRule) {
  const auto root = project_.root.string();
  EXPECT_EQ(read_error(""), "ok:" + root);
  EXPECT_EQ(read_error("."), "ok:" + root);
  EXPECT_EQ(read_error("src\\main.ts"), "ok:" + root + "/src/main.ts");
  // A link inside the project is followed to its target, and the resolved path names the target.
  EXPECT_EQ(read_error("src-link/main.ts"), "ok:" + root + "/src/main.ts");
  EXPECT_EQ(read_error("src/nope.ts"), "Bulunamadı: src/nope.ts");
  // A path that continues through a regular file is not found, not refused.
  EXPECT_EQ(read_error("src/main.ts/x"), "Bulunamadı: src/main.ts/x");
  // A link leading out of the project is refused whether it is the last component or one passed
  // through.
  EXPECT_EQ(read_error("out"),
            "Erişim reddedildi: \"out\" proje klasörünün dışını gösteriyor (sembolik bağlantı/junction).");
  EXPECT_EQ(read_error("out/secret.txt"),
            "Erişim reddedildi: \"out/secret.txt\" proje klasörünün dışını gösteriyor (sembolik "
            "bağlantı/junction).");
  EXPECT_EQ(read_error("out-file"),
            "Erişim reddedildi: \"out-file\" proje klasörünün dışını gösteriyor (sembolik bağlantı/junction).");
  // A dangling link is unresolvable, with the OS text, and is not reported as not found.
  EXPECT_EQ(read_error("dangling"), "Yol çözümlenemedi: No such file or directory (os error 2)");
  EXPECT_EQ(read_error("../x"), "Proje klasörünün dışına çıkan yollar ('..') kabul edilmez: \"../x\".");
  // Reading the protected folder is allowed.
  EXPECT_EQ(read_error("Data/vexlo"), "ok:" + root + "/Data/vexlo");
}

TEST_F(SandboxRules, WriteRule) {
  const auto root = project_.root.string();
  EXPECT_EQ(write_error("src/main.ts"), "ok:" + root + "/src/main.ts");
  // Missing parent folders are allowed for a write.
  EXPECT_EQ(write_error("new/dir/file.txt"), "ok:" + root + "/new/dir/file.txt");
  EXPECT_EQ(write_error("src-link/new.ts"), "ok:" + root + "/src/new.ts");
  // Paths naming the root, however written, are refused because a file is required.
  EXPECT_EQ(write_error(""), "Bir dosya yolu gerekli.");
  EXPECT_EQ(write_error("."), "Bir dosya yolu gerekli.");
  EXPECT_EQ(write_error("./"), "Bir dosya yolu gerekli.");
  EXPECT_EQ(write_error("src"), "\"src\" bir klasör; dosya yolu bekleniyordu.");
  EXPECT_EQ(write_error("src-link"), "\"src-link\" bir klasör; dosya yolu bekleniyordu.");
  // The outward-link refusal of a write has no link hint at its end, unlike that of a read.
  EXPECT_EQ(write_error("out/new.txt"), "Erişim reddedildi: \"out/new.txt\" proje klasörünün dışını gösteriyor.");
  EXPECT_EQ(write_error("out-file"), "Erişim reddedildi: \"out-file\" proje klasörünün dışını gösteriyor.");
  EXPECT_EQ(write_error("dangling"), "Yol çözümlenemedi: No such file or directory (os error 2)");
  EXPECT_EQ(write_error("/abs"),
            "Mutlak yollar kabul edilmez: \"/abs\". Proje köküne göre göreli bir yol kullanın (ör. src/main.ts).");
  const std::string refused = "Erişim reddedildi: uygulamanın kendi ayar/izin dosyaları düzenlenemez.";
  // A protected folder refuses writes below it, even where the subfolder does not exist yet.
  EXPECT_EQ(write_error("Data/vexlo/settings.json"), refused);
  EXPECT_EQ(write_error("Data/vexlo/new/x.json"), refused);
  // Letter case is ignored there (only ever refusing more).
  EXPECT_EQ(write_error("data/VEXLO/settings.json"), refused);
  // A sibling whose name only starts with the protected folder's name is allowed, because the
  // comparison is by whole component.
  EXPECT_EQ(write_error("Data/vexlo2/x"), "ok:" + root + "/Data/vexlo2/x");
  // A protected folder that does not exist yet (written with a final "/").
  EXPECT_EQ(write_error("later/folder/x"), refused);
  // The protected folder's own path is refused as well as anything below it.
  EXPECT_EQ(write_error("later/folder"), refused);
  EXPECT_EQ(write_error("later/folderx"), "ok:" + root + "/later/folderx");
}

// A repository's own files (its configuration and hooks decide what git
// runs) are written only by a path that names them, which is what an edit
// is judged by: one that reaches them through a link is refused.
TEST_F(SandboxRules, ARepositorysOwnFilesAreWrittenOnlyByTheirOwnPath) {
  const auto root = project_.root.string();
  fs::create_directories(project_.root / ".git/hooks");
  // "g" is a relative link to .git, and "src/h" is a relative link from src to .git/hooks.
  fs::create_directory_symlink(".git", project_.root / "g");
  fs::create_directory_symlink("../.git/hooks", project_.root / "src/h");
  const auto refused = [](const std::string& path) {
    return "Erişim reddedildi: \"" + path +
           "\" bir bağlantı üzerinden deponun kendi dosyalarını (.git) gösteriyor; onlar yalnızca kendi yollarıyla "
           "yazılır.";
  };
  EXPECT_EQ(write_error("g/config"), refused("g/config"));
  EXPECT_EQ(write_error("g/hooks/new/x"), refused("g/hooks/new/x"));
  EXPECT_EQ(write_error("src/h/pre-commit"), refused("src/h/pre-commit"));
  // .git written by its own path is allowed, in any letter case. So is ".gitignore" reached
  // through a link, since it does not lie inside .git.
  EXPECT_EQ(write_error(".git/config"), "ok:" + root + "/.git/config");
  EXPECT_EQ(write_error(".GIT/config"), "ok:" + root + "/.GIT/config");
  EXPECT_EQ(write_error("src-link/.gitignore"), "ok:" + root + "/src/.gitignore");
}

TEST_F(SandboxRules, ProtectedFolderReachedThroughALink) {
  // A protected folder written through a link resolves to where it is now.
  fs::create_symlink(project_.root / "Data", dir_.path() / "data-link");
  // The protected entry names a link, yet paths are matched against where it leads, the real
  // Data/vexlo folder.
  const std::vector<fs::path> dirs{dir_.path() / "data-link" / "vexlo"};
  EXPECT_TRUE(is_protected_path(project_.root / "Data/vexlo/x", dirs));
  // The comparison ignores letter case, and "Data/other" shows that only the protected folder
  // itself counts.
  EXPECT_TRUE(is_protected_path(project_.root / "DATA/Vexlo", dirs));
  EXPECT_FALSE(is_protected_path(project_.root / "Data/other", dirs));
  // The key lower-cases the path, treats backslash as a separator and drops trailing separators.
  EXPECT_EQ(path_compare_key("/A/B\\/"), "/a/b");
  EXPECT_EQ(path_compare_key("/\xC4\xB0z"), "/i\xCC\x87z");
}

TEST(Sandbox, MessageTexts) {
  // The guard after appending the missing names cannot be reached through the
  // rules (the names are checked first); its text is held here with the rest.
  namespace m = sandbox_message;
  // "{}" marks where the path or the OS text is filled in.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {m::outside, "Erişim reddedildi: proje klasörünün dışı."},
      {m::not_found, "Bulunamadı: {}"},
      {m::unresolved, "Yol çözümlenemedi: {}"},
      {m::file_required, "Bir dosya yolu gerekli."},
      {m::is_folder, "\"{}\" bir klasör; dosya yolu bekleniyordu."},
  };
  for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

TEST(Sandbox, CanonicalPathAndWriteBytes) {
  TempDir dir;
  // A missing path is unresolvable, with the OS text, and "." plus an empty last part resolve to
  // the folder itself.
  EXPECT_EQ(canonical_path(dir / "missing").error(), "Yol çözümlenemedi: No such file or directory (os error 2)");
  EXPECT_EQ(*canonical_path(dir.path() / "." / ""), dir.path());

  const auto file = dir / "f.txt";
  ASSERT_TRUE(write_bytes(file, "first version").has_value());
  // A shorter second write replaces the content whole, leaving no tail of the first.
  ASSERT_TRUE(write_bytes(file, "second").has_value());
  EXPECT_EQ(test::read_file(file), "second");
  // A missing parent folder fails with the bare OS text, with no localised prefix.
  EXPECT_EQ(write_bytes(dir / "no/such/f.txt", "x").error(), "No such file or directory (os error 2)");
  fs::create_symlink(file, dir / "link.txt");
  // A symlink is refused rather than written through to its target.
  EXPECT_FALSE(write_bytes(dir / "link.txt", "x").has_value());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(write_bytes(dir / "fifo", "x").has_value());  // refused at once, never waiting for a reader
}

}  // namespace
}  // namespace vexlo
