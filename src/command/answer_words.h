#pragma once
// The words of the native answers that the page recognises and tells the
// user in the user's own words. The page reads the same list from
// ui/src/engine/nativeAnswers.json; a test holds the two to each other, so
// rewording one here without the other fails it. Write these answers only
// through the names below.
#include <string_view>

namespace vexlo {

// A document over its size cap.
inline constexpr std::string_view too_large_answer = "Veri çok büyük.";
// A chat that is not there, or whose document does not read as one.
inline constexpr std::string_view chat_gone_answer = "Oturum bulunamadı.";

// The first word of a failed file step, followed by "<path>: <the system's
// error>" (or the system's error alone).
inline constexpr std::string_view read_failed_word = "Okunamadı: ";
inline constexpr std::string_view write_failed_word = "Yazılamadı: ";
inline constexpr std::string_view folder_failed_word = "Klasör oluşturulamadı: ";
inline constexpr std::string_view remove_failed_word = "Silinemedi: ";

// An undo's refusal of a file that no longer holds what the change left, "{}"
// the file as the user sees it; more may follow it. The page tells it by its
// words before and after the file.
inline constexpr std::string_view restore_changed_message =
    "Geri alınmadı: \"{}\" değişiklikten sonra değişti; dosyaya dokunulmadı.";
// Added to a refusal when the entry found at a file's name was left under
// another name (WriteFailure::left_at), "{}" where; the page reads that name
// back from between the words around it.
inline constexpr std::string_view left_aside_message = " Orada bulunan \"{}\" adıyla bırakıldı.";

}  // namespace vexlo
