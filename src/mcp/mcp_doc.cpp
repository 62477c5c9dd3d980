#include "mcp/mcp_doc.h"

#include <array>
#include <string_view>

namespace vexlo {

json empty_mcp_doc() {
  return json{{"servers", json::array()},
              {"projectPrefs", json::object()},
              {"reviews", json::object()},
              {"toolSnapshots", json::object()},
              {"allow", json::object()}};
}

namespace {

// The members in declaration order, with the JSON type each must have.
struct Member {
  std::string_view name;
  bool array;
};
constexpr std::array<Member, 5> members{{
    {"servers", true},
    {"projectPrefs", false},
    {"reviews", false},
    {"toolSnapshots", false},
    {"allow", false},
}};

bool member_ok(const json& v, bool array) { return array ? v.is_array() : v.is_object(); }

}  // namespace

json read_mcp_doc(const json& value) {
  json doc = empty_mcp_doc();
  if (value.is_object()) {
    for (const auto& m : members) {
      auto it = value.find(m.name);
      if (it == value.end()) continue;
      if (!member_ok(*it, m.array)) return empty_mcp_doc();
      doc[m.name] = *it;
    }
    return doc;
  }
  if (value.is_array()) {
    // The array form: the members in declaration order, trailing ones left off.
    if (value.size() > members.size()) return empty_mcp_doc();
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!member_ok(value[i], members[i].array)) return empty_mcp_doc();
      doc[members[i].name] = value[i];
    }
    return doc;
  }
  return empty_mcp_doc();
}

}  // namespace vexlo
