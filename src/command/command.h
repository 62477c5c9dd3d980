#pragma once
// One call of a named command and the pieces every handler uses: typed
// argument extraction, channels, results.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json.h"

namespace vexlo {

namespace platform {
class Host;
}
struct Managed;

// A command's answer: the value (null for none) or the error value.
using CommandResult = std::expected<json, json>;

// A per-call channel from the page ({"__channel": N} in the arguments).
// Messages reach the page in the order sent, before the call's reply.
// A channel belongs to the page that made the call: once that page is gone,
// what is sent on it reaches no other.
class Channel {
 public:
  Channel(platform::Host& host, std::int64_t id, std::uint64_t page) : host_(&host), id_(id), page_(page) {}
  void send(json message) const;
  std::int64_t id() const { return id_; }

 private:
  platform::Host* host_;
  std::int64_t id_;
  std::uint64_t page_;
};

// The error of an argument that cannot be taken.
json invalid_args(std::string_view key, std::string_view command, std::string_view problem);

// Everything a handler receives: the call's name and arguments, the managed
// objects and the host.
struct Invocation {
  std::string command;
  json args;
  Managed& managed;
  platform::Host& host;
  // The page that made the call (Host::page() when it came).
  std::uint64_t page = 0;

  // True once that page is gone (its process ended): what it started stops.
  bool page_gone() const;

  // Required argument of type T (std::string, bool, std::int64_t,
  // std::uint64_t, std::uint32_t, std::uint16_t, double, json, Channel).
  // A missing member fails; for json any present value (null too) is taken.
  template <class T>
  std::expected<T, json> arg(std::string_view key) const;

  // Optional argument: missing or null gives nullopt.
  template <class T>
  std::expected<std::optional<T>, json> opt_arg(std::string_view key) const;
};

namespace detail {
// "invalid type: <what v is>, expected <expected>".
std::string invalid_type(const json& v, std::string_view expected);

// Converts one JSON value; on failure the problem text ("invalid type: ...").
std::expected<std::string, std::string> to_string_arg(const json& v);
std::expected<bool, std::string> to_bool_arg(const json& v);
std::expected<std::int64_t, std::string> to_i64_arg(const json& v, std::int64_t min, std::int64_t max,
                                                    std::string_view type_name);
std::expected<std::uint64_t, std::string> to_u64_arg(const json& v, std::uint64_t max,
                                                     std::string_view type_name);
std::expected<double, std::string> to_f64_arg(const json& v);
std::expected<std::int64_t, std::string> to_channel_arg(const json& v);

template <class T>
std::expected<T, std::string> convert(const Invocation& in, const json& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return to_string_arg(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return to_bool_arg(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return to_f64_arg(v);
  } else if constexpr (std::is_same_v<T, json>) {
    return v;
  } else if constexpr (std::is_same_v<T, Channel>) {
    auto id = to_channel_arg(v);
    if (!id) return std::unexpected(id.error());
    return Channel(in.host, *id, in.page);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    constexpr std::string_view name = sizeof(T) == 8 ? "u64" : sizeof(T) == 4 ? "u32" : sizeof(T) == 2 ? "u16" : "u8";
    auto r = to_u64_arg(v, std::numeric_limits<T>::max(), name);
    if (!r) return std::unexpected(r.error());
    return static_cast<T>(*r);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    constexpr std::string_view name = sizeof(T) == 8 ? "i64" : sizeof(T) == 4 ? "i32" : sizeof(T) == 2 ? "i16" : "i8";
    auto r = to_i64_arg(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name);
    if (!r) return std::unexpected(r.error());
    return static_cast<T>(*r);
  } else {
    static_assert(sizeof(T) == 0, "unsupported argument type");
  }
}
}  // namespace detail

template <class T>
std::expected<T, json> Invocation::arg(std::string_view key) const {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end()) {
    return std::unexpected(invalid_args(key, command, "missing required key " + std::string(key)));
  }
  auto r = detail::convert<T>(*this, *it);
  if (!r) return std::unexpected(invalid_args(key, command, r.error()));
  return std::move(*r);
}

template <class T>
std::expected<std::optional<T>, json> Invocation::opt_arg(std::string_view key) const {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || it->is_null()) return std::optional<T>{};
  auto r = detail::convert<T>(*this, *it);
  if (!r) return std::unexpected(invalid_args(key, command, r.error()));
  return std::optional<T>(std::move(*r));
}

// Takes an argument or returns its error from the enclosing handler:
//   VX_ARG(path, std::string, "path");
#define VX_ARG(var, type, key)                                   \
  auto var##_arg_ = in.arg<type>(key);                          \
  if (!var##_arg_) return std::unexpected(var##_arg_.error());  \
  auto var = std::move(*var##_arg_)

#define VX_OPT_ARG(var, type, key)                               \
  auto var##_arg_ = in.opt_arg<type>(key);                      \
  if (!var##_arg_) return std::unexpected(var##_arg_.error());  \
  auto var = std::move(*var##_arg_)

// Turns an internal expected<T, std::string> into a command error.
template <class T>
CommandResult to_result(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(json(std::move(r.error())));
  if constexpr (std::is_void_v<T>) {
    return json(nullptr);
  } else {
    return json(std::move(*r));
  }
}

}  // namespace vexlo
