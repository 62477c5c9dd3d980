#include "store/store_commands.h"

#include "store/documents.h"

namespace vexlo {

std::vector<CommandSpec> store_commands() {
  return {
      {"settings_read", CommandKind::sync, settings_read},
      {"settings_write", CommandKind::sync, settings_write},
      {"allowlist_read", CommandKind::sync, allowlist_read},
      {"allowlist_write", CommandKind::sync, allowlist_write},
      {"local_doc_read", CommandKind::sync, local_doc_read},
      {"local_doc_write", CommandKind::sync, local_doc_write},
  };
}

}  // namespace vexlo
