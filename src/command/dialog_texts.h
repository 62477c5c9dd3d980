#pragma once
// The texts of a system file dialog, as the page gives them with a command
// that shows one (the optional argument "dialog": {title, accept, cancel}):
// the page's title for the action and the labels of its buttons, in the
// user's language. Each is cut to max_dialog_text_chars; what the page leaves
// out or blank is the English default of the dialog's kind.
#include <cstddef>
#include <expected>

#include "command/command.h"
#include "platform/dialogs.h"

namespace vexlo {

inline constexpr std::size_t max_dialog_text_chars = 200;

enum class DialogKind { save, open, folder };

std::expected<platform::DialogTexts, json> dialog_texts(const Invocation& in, DialogKind kind);

}  // namespace vexlo
