/*
 * Converts single JSON argument values into typed values, or into a problem text that invalid_args
 * wraps with the key and the command. It also sends on a channel to the page the call came from
 * and checks whether that page is gone.
 */
#include "command/command.h"

#include <cmath>

#include "base/text.h"
#include "platform/host.h"

namespace vexlo {

void Channel::send(json message) const { host_->channel_message(id_, std::move(message), page_); }

// Any change of the host's page number since the call counts as gone.
bool Invocation::page_gone() const { return host.page() != page; }

json invalid_args(std::string_view key, std::string_view command, std::string_view problem) {
  return fill("invalid args `{}` for command `{}`: {}", {key, command, problem});
}

namespace detail {
namespace {

// How the argument reader names a value it did not expect.
std::string describe(const json& v) {
  // Error texts name the value's kind and, for scalars, its value. For example, true gives boolean
  // `true`, while arrays and objects are named without their contents.
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + to_text(static_cast<long long>(v.get<std::int64_t>())) + "`";
    case json::value_t::number_unsigned: return "integer `" + to_text(static_cast<unsigned long long>(v.get<std::uint64_t>())) + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + dump_json(v);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: " + describe(v) + ", expected " + std::string(expected);
}

}  // namespace

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> to_string_arg(const json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::expected<bool, std::string> to_bool_arg(const json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::expected<std::int64_t, std::string> to_i64_arg(const json& v, std::int64_t min, std::int64_t max,
                                                    std::string_view type_name) {
  // In nlohmann::json an unsigned value also counts as an integer, so unsigned values are split
  // off first. Signed values are checked against both bounds. For i8, a stored -200 fails against
  // min -128.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    const auto n = v.get<std::int64_t>();
    if (n < min || n > max) return std::unexpected(invalid_value(v, type_name));
    return n;
  }
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // An unsigned value is never negative, so only max is checked. The max of a signed type is
    // positive, so casting it to unsigned keeps its value; for i8, 200 fails against 127.
    if (n > static_cast<std::uint64_t>(max)) return std::unexpected(invalid_value(v, type_name));
    return static_cast<std::int64_t>(n);
  }
  return std::unexpected(invalid_type(v, type_name));
}

std::expected<std::uint64_t, std::string> to_u64_arg(const json& v, std::uint64_t max,
                                                     std::string_view type_name) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return std::unexpected(invalid_value(v, type_name));
    return n;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // A negative value is refused before the cast, since casting it would wrap it: -1 would become
    // 2^64-1.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return std::unexpected(invalid_value(v, type_name));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid_type(v, type_name));
}

std::expected<double, std::string> to_f64_arg(const json& v) {
  // Any number is taken, integer or floating, and read as a double.
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

std::expected<std::int64_t, std::string> to_channel_arg(const json& v) {
  // Only an object whose single member is __channel, holding an integer, is a channel.
  // {"__channel": 3, "x": 1} is refused.
  if (v.is_object() && v.size() == 1 && v.contains("__channel")) {
    const json& id = v["__channel"];
    if (id.is_number_integer()) return id.get<std::int64_t>();
  }
  return std::unexpected(invalid_type(v, "a channel"));
}

}  // namespace detail
}  // namespace vexlo
