/*
 * Builds the error value of the update commands and its JSON object with "code" and "message".
 */
#include "update/update_error.h"

namespace vexlo {

UpdateError new_update_error(std::string_view code, std::string message) {
  return UpdateError{code, std::move(message)};
}

json to_json(const UpdateError& error) { return json{{"code", error.code}, {"message", error.message}}; }

}  // namespace vexlo
