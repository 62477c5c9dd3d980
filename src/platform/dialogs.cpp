/*
 * Answers file dialogs from a queue of answers instead of showing a dialog. RequestDialogs turns
 * its save, open and folder calls into a DialogRequest for next(). ScriptedDialogs answers from a
 * queue filled by push and keeps every request. FileScriptedDialogs reads its queue from a JSON
 * array file named by VEXLO_DIALOG_SCRIPT and appends each request to VEXLO_DIALOG_LOG.
 */
#include "platform/dialogs.h"

#include <cstdlib>
#include <fstream>

#include "platform/fs.h"

namespace vexlo::platform {
namespace fs = std::filesystem;

json to_json(const DialogRequest& request) {
  return json{{"kind", request.kind},
              {"suggestedName", request.suggested_name},
              {"filter", json{{"name", request.filter.name}, {"extensions", request.filter.extensions}}},
              {"title", request.texts.title},
              {"accept", request.texts.accept},
              {"cancel", request.texts.cancel}};
}

DialogAnswer RequestDialogs::save_file(const std::string& suggested_name, const FileFilter& filter,
                                       const DialogTexts& texts) {
  return next({"save", suggested_name, filter, texts});
}

DialogAnswer RequestDialogs::open_file(const FileFilter& filter, const DialogTexts& texts) {
  return next({"open", "", filter, texts});
}

DialogAnswer RequestDialogs::pick_folder(const DialogTexts& texts) { return next({"folder", "", {}, texts}); }

void ScriptedDialogs::push(DialogAnswer answer) {
  std::lock_guard guard(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<DialogRequest> ScriptedDialogs::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

DialogAnswer ScriptedDialogs::next(DialogRequest request) {
  std::lock_guard guard(mutex_);
  // The request is kept even when no answer is queued, so requests() lists every call in order.
  requests_.push_back(std::move(request));
  if (answers_.empty()) return drop();
  DialogAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

FileScriptedDialogs::FileScriptedDialogs(std::optional<fs::path> script, std::optional<fs::path> log)
    : script_(std::move(script)), log_(std::move(log)) {}

std::shared_ptr<FileScriptedDialogs> FileScriptedDialogs::from_environment() {
  auto env_path = [](const char* name) -> std::optional<fs::path> {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
  };
  return std::make_shared<FileScriptedDialogs>(env_path("VEXLO_DIALOG_SCRIPT"), env_path("VEXLO_DIALOG_LOG"));
}

namespace {

DialogAnswer scripted_answer(const json& entry) {
  // A string entry chooses that path, null cancels, and any other JSON value gives the drop
  // answer.
  if (entry.is_string()) return ScriptedDialogs::choose(fs::path(entry.get<std::string>()));
  if (entry.is_null()) return ScriptedDialogs::cancel();
  return ScriptedDialogs::drop();
}

}  // namespace

DialogAnswer FileScriptedDialogs::next(DialogRequest request) {
  std::lock_guard guard(mutex_);
  if (log_) {
    // Written as one JSON line per request, before the script is read and whether or not a script
    // is set.
    std::ofstream out(*log_, std::ios::app | std::ios::binary);
    out << dump_json(to_json(request)) << '\n';
  }
  if (!script_) return ScriptedDialogs::drop();
  // The file is read again on every call; an unreadable file, invalid JSON, a non-array or an
  // empty array each give drop.
  auto text = read_whole_file(*script_);
  if (!text) return ScriptedDialogs::drop();
  auto answers = parse_json(*text);
  if (!answers || !answers->is_array() || answers->empty()) return ScriptedDialogs::drop();
  const json entry = answers->front();
  answers->erase(answers->begin());
  // The queue lives in the file: write back what is left.
  if (replace_file_synced(*script_, script_->string() + ".tmp", dump_json(*answers))) return scripted_answer(entry);
  // When the rewrite fails, the entry stays in the file and gets no answer now either.
  return ScriptedDialogs::drop();
}

}  // namespace vexlo::platform
