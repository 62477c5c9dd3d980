#pragma once
// The workspace's glob matcher: "?", "*", "**" as a whole path component,
// "{a,b}" alternatives and "[…]" / "[!…]" classes, matched without regard to
// letter case. A backslash is an ordinary character.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace vexlo {

class GlobMatcher {
 public:
  // `literal_separator`: "?", "*" and classes never match "/" (tool_glob);
  // otherwise they do (grep's include filter). The error describes the fault.
  static std::expected<GlobMatcher, std::string> compile(std::string_view glob, bool literal_separator);

  // True when the whole of `path` ("/" between names) matches.
  bool matches(std::string_view path) const;

 private:
  explicit GlobMatcher(std::shared_ptr<const re2::RE2> re) : re_(std::move(re)) {}
  std::shared_ptr<const re2::RE2> re_;
};

// A tool's glob as the model wrote it, made ready to compile: white space
// trimmed, every "\" turned into "/", and "**/" put in front when no "/" is
// left (so that it matches at any depth). Empty when the glob was blank.
std::string prepare_glob(std::string_view glob);

}  // namespace vexlo
