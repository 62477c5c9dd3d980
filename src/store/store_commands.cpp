/*
 * Lists the data-store commands for the router: each entry pairs the name the page calls with a
 * CommandKind and the handler that answers it, from the documents, session, search and text-file
 * units included here.
 */
#include "store/store_commands.h"

#include "store/documents.h"
#include "store/session_commands.h"
#include "store/session_search.h"
#include "store/text_files.h"

namespace vexlo {

std::vector<CommandSpec> store_commands() {
  // A name here must be the one the page sends; the two file-dialog commands are the only ones
  // marked blocking, the session commands async and the rest sync.
  return {
      {"settings_read", CommandKind::sync, settings_read},
      {"settings_write", CommandKind::sync, settings_write},
      {"allowlist_read", CommandKind::sync, allowlist_read},
      {"allowlist_write", CommandKind::sync, allowlist_write},
      {"sessions_list", CommandKind::async, sessions_list},
      {"session_load", CommandKind::async, session_load},
      {"session_save", CommandKind::async, session_save},
      {"session_delete", CommandKind::async, session_delete},
      {"session_rename", CommandKind::async, session_rename},
      {"sessions_restore", CommandKind::async, sessions_restore},
      {"sessions_search", CommandKind::async, sessions_search},
      {"sessions_purge", CommandKind::async, sessions_purge},
      {"local_doc_read", CommandKind::sync, local_doc_read},
      {"local_doc_write", CommandKind::sync, local_doc_write},
      {"document_set_aside", CommandKind::sync, document_set_aside},
      {"file_save_text", CommandKind::blocking, file_save_text},
      {"file_open_text", CommandKind::blocking, file_open_text},
  };
}

}  // namespace vexlo
