#pragma once
// Saving a text the page built to a file the user chooses, and reading back
// a text file the user chooses, through the system's file dialogs.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "command/command.h"

namespace vexlo {

// Size limit of both directions, in bytes.
constexpr std::uint64_t max_saved_text_bytes = 104'857'600;

// The suggested name of a save, cleaned: trimmed, cut to 100 characters,
// every character but ASCII letters, digits, '-', '.' and '_' made '-'.
std::string clean_file_name(std::string_view name);

// The extension ("json" or "md") of a cleaned name, or "Geçersiz dosya adı.".
std::expected<std::string, std::string> suggested_extension(std::string_view cleaned);

CommandResult file_save_text(Invocation& in);
CommandResult file_open_text(Invocation& in);

}  // namespace vexlo
