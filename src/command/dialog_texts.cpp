/*
 * Reads the page's optional dialog texts for a system file dialog. Each missing, null or blank
 * member gets the default for the dialog's kind or the product name, and long texts are cut.
 */
#include "command/dialog_texts.h"

#include <string>
#include <string_view>

#include "base/text.h"
#include "config/app_config.h"

namespace vexlo {

namespace {

// The member `key` of the page's texts, cut, with `fallback` where it is absent or blank.
std::expected<std::string, json> text_member(const Invocation& in, const json& texts, std::string_view key,
                                             std::string_view fallback) {
  const auto it = texts.find(key);
  // A null member counts as missing, so the page may send null to get the default.
  if (it == texts.end() || it->is_null()) return std::string(fallback);
  if (!it->is_string()) return std::unexpected(invalid_args("dialog", in.command, std::string(key) + " is no text"));
  // White space is trimmed before the blank check, so "  " gives the fallback. Only text that is
  // not blank is cut to max_dialog_text_chars.
  const std::string_view text = trim_white_space(it->get_ref<const std::string&>());
  return std::string(text.empty() ? fallback : cut_chars(text, max_dialog_text_chars));
}

}  // namespace

std::expected<platform::DialogTexts, json> dialog_texts(const Invocation& in, DialogKind kind) {
  // The folder kind falls through to "Select".
  const std::string_view accept = kind == DialogKind::save ? "Save" : kind == DialogKind::open ? "Open" : "Select";
  const auto it = in.args.is_object() ? in.args.find("dialog") : in.args.end();
  const json none = json::object();
  // A missing or null "dialog" is read as an empty object, so every text takes its default.
  const json& texts = it == in.args.end() || it->is_null() ? none : *it;
  if (!texts.is_object()) return std::unexpected(invalid_args("dialog", in.command, "expected an object"));
  auto title = text_member(in, texts, "title", config::product_name);
  if (!title) return std::unexpected(title.error());
  auto accept_label = text_member(in, texts, "accept", accept);
  if (!accept_label) return std::unexpected(accept_label.error());
  auto cancel = text_member(in, texts, "cancel", "Cancel");
  if (!cancel) return std::unexpected(cancel.error());
  return platform::DialogTexts{std::move(*title), std::move(*accept_label), std::move(*cancel)};
}

}  // namespace vexlo
