/*
 * Keeps the stored MCP document, the table of server slots and the server secrets. Every change to
 * the document is made on a copy under the store lock and takes the place of the document only
 * once the whole copy is saved. While the file could not be read, every change is refused;
 * retry_store_read and set_store_aside are the only ways out of that state. Slots are found or
 * replaced by key under the table lock, but they are always stopped after that lock is released.
 * Secrets live in the credential store under entry names built from a hash of the server key.
 */
#include "mcp/mcp_manager.h"

#include "base/hash.h"
#include "base/os_error.h"
#include "base/text.h"
#include "command/answer_words.h"
#include "platform/credentials.h"
#include "store/json_file.h"

namespace vexlo {

// Example: user_server_key("git") gives "u:git".
std::string user_server_key(std::string_view name) { return "u:" + std::string(name); }

// Example: project_server_key("abc", "git") gives "p:abc:git".
std::string project_server_key(std::string_view project_key, std::string_view name) {
  return "p:" + std::string(project_key) + ":" + std::string(name);
}

// The initializers read options_ after it has been moved in, which relies on options_ being
// declared before these members. The document is moved out of options_, so store_ holds the live
// copy from here on.
McpManager::McpManager(McpManagerOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : std::make_shared<const McpClock>()),
      store_(std::move(options_.store)),
      store_unread_(options_.store_unread),
      store_unkept_members_(options_.store_unkept_members) {
  // Without a lock table from the caller, the manager gets one of its own, so every later read and
  // write of the store path has one.
  if (!options_.documents) options_.documents = std::make_shared<PathLocks>();
}

std::shared_ptr<McpManager> McpManager::create(McpManagerOptions options) {
  // The constructor is private and the class derives from enable_shared_from_this, so the manager
  // is only ever made here, owned by a shared_ptr.
  return std::shared_ptr<McpManager>(new McpManager(std::move(options)));
}

// ---- the stored document

McpStoreRead read_mcp_store(const std::filesystem::path& path) {
  McpStoreRead read;
  auto stored = load_json_document(path, mcp_store_cap_bytes);
  if (!stored) {
    read.unread = std::move(stored.error());
    return read;
  }
  // When the value does not read as a document, it only counts as unread if the value is not null
  // or something exists at the path, even a dangling link. A missing file therefore leaves both
  // the error and the document empty, and a first start is not refused.
  auto doc = read_mcp_doc(*stored);
  if (doc) {
    read.unkept_members = holds_unkept_members(*stored, *doc);
    read.store = std::move(*doc);
  } else if (std::error_code ec;
             !stored->is_null() || std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    // The reader names the parts from the document's root, "mcp.json",
    // which the path names already.
    std::string_view where = doc.error();
    // The prefixes are 9 and 10 characters long. Example: "mcp.json.servers[0]: missing name"
    // becomes "<path>: servers[0]: missing name".
    if (where.starts_with("mcp.json.")) where.remove_prefix(9);
    if (where.starts_with("mcp.json: ")) where.remove_prefix(10);
    read.unread = path.string() + ": " + std::string(where);
  }
  return read;
}

// Example: an unread text "<path>: bad" gives read_failed_word followed by "<path>: bad".
std::string store_unread_refusal(const std::string& unread) { return std::string(read_failed_word) + unread; }

void McpManager::retry_store_read() {
  std::lock_guard guard(store_mutex_);
  // A file that read before is never read again here, so changes made to it from outside are not
  // picked up.
  if (!store_unread_) return;
  McpStoreRead read = read_mcp_store(options_.store_path);
  store_unread_ = std::move(read.unread);
  if (store_unread_) return;
  store_ = std::move(read.store);
  store_unkept_members_ = read.unkept_members;
}

std::expected<std::optional<std::filesystem::path>, std::string> McpManager::set_store_aside() {
  std::lock_guard guard(store_mutex_);
  McpStoreRead read = read_mcp_store(options_.store_path);
  // A file that reads again is taken into force, and nothing is moved.
  if (!read.unread) {
    store_ = std::move(read.store);
    store_unkept_members_ = read.unkept_members;
    store_unread_.reset();
    return std::nullopt;
  }
  // The error from the writer is returned as it is; the success value is the new name of the file.
  auto aside = set_document_aside(*options_.documents, options_.store_path);
  if (!aside) return aside;
  // What is in force stays (empty where the file could not be read at
  // start), and the next change stores it.
  store_unread_.reset();
  return aside;
}

Doc McpManager::store() const {
  std::lock_guard guard(store_mutex_);
  return store_;
}

std::vector<UserServer> McpManager::user_servers() const {
  std::lock_guard guard(store_mutex_);
  return store_.servers;
}

McpDone McpManager::edit_store(const std::function<McpDone(Doc&)>& edit) {
  std::lock_guard guard(store_mutex_);
  if (store_unread_) return std::unexpected(store_unread_refusal(*store_unread_));
  Doc next = store_;
  // An edit that answers an error returns before the save, so neither the file nor store_ changes.
  if (auto edited = edit(next); !edited) return edited;
  if (auto saved = save_store_locked(next); !saved) {
    // Refused for a file found to be no document since: shown as one that
    // cannot be read, until it can be or is put aside.
    if (McpStoreRead read = read_mcp_store(options_.store_path); read.unread) store_unread_ = std::move(read.unread);
    return saved;
  }
  store_ = std::move(next);
  return {};
}

McpDone McpManager::change_store(const std::function<void(Doc&)>& change) {
  return edit_store([&](Doc& doc) -> McpDone {
    change(doc);
    return {};
  });
}

// Always called with store_mutex_ held, from edit_store.
std::expected<void, std::string> McpManager::save_store_locked(const Doc& doc) {
  // What the document does not keep (another client's servers, a later
  // version's members) is kept whole, beside it, before it is replaced.
  if (store_unkept_members_) {
    // Write permission is asked first, so a save that would be refused moves nothing aside.
    if (auto may = options_.documents->may_write(options_.store_path); !may) return may;
    // Kept in the folder held, as the write that follows is made there.
    auto kept = keep_document_aside_held(*options_.documents, options_.store_path);
    if (!kept) return std::unexpected(std::move(kept.error()));
    // The flag is cleared so that later saves do not keep the file aside again. A result without a
    // name records nothing.
    store_unkept_members_ = false;
    if (*kept) store_kept_aside_ = std::move(**kept);
  }
  return write_json_file(*options_.documents, options_.store_path, to_json(doc), mcp_store_cap_bytes);
}

// ---- slots

std::shared_ptr<ServerSlot> McpManager::slot_for(const std::string& key, const SlotIdentity& identity) {
  std::shared_ptr<ServerSlot> replaced;
  std::shared_ptr<ServerSlot> slot;
  {
    std::lock_guard guard(servers_mutex_);
    // operator[] inserts an empty entry when the key is new, and the lines below always fill it.
    auto& entry = servers_[key];
    // A slot is reused only when both the fingerprint and the timeout match; a change in either
    // replaces it.
    if (entry && entry->fingerprint() == identity.fingerprint && entry->timeout_secs() == identity.timeout_secs) {
      return entry;
    }
    replaced = std::move(entry);
    entry = std::make_shared<ServerSlot>(key, identity.fingerprint, identity.timeout_secs, clock_);
    slot = entry;
  }
  // Stopped outside the table's lock, so nobody waits behind a closing server.
  if (replaced) replaced->stop();
  return slot;
}

std::shared_ptr<ServerSlot> McpManager::find_slot(std::string_view key) const {
  std::lock_guard guard(servers_mutex_);
  const auto it = servers_.find(key);
  return it == servers_.end() ? nullptr : it->second;
}

void McpManager::stop_server(std::string_view key) {
  // The slot stays in the table, so a later slot_for with the same identity finds it again.
  if (auto slot = find_slot(key)) slot->stop();
}

void McpManager::drop_slot(std::string_view key) {
  std::shared_ptr<ServerSlot> slot;
  {
    std::lock_guard guard(servers_mutex_);
    if (auto it = servers_.find(key); it != servers_.end()) {
      slot = std::move(it->second);
      servers_.erase(it);
    }
  }
  if (slot) slot->stop();
}

void McpManager::stop_all() {
  std::vector<std::shared_ptr<ServerSlot>> slots;
  {
    std::lock_guard guard(servers_mutex_);
    // The slots are moved out so that stop_slots runs after the table lock is released.
    for (auto& [key, slot] : servers_) slots.push_back(std::move(slot));
    servers_.clear();
  }
  stop_slots(slots);
}

std::string McpManager::log_text(std::string_view key) const {
  std::vector<std::string> lines;
  {
    std::lock_guard guard(servers_mutex_);
    const auto it = servers_.find(key);
    if (it != servers_.end()) lines = it->second->log_lines();
  }
  std::string text;
  for (const auto& line : lines) {
    // A line feed goes before each line except the first, so the text never ends with one.
    if (&line != &lines.front()) text += '\n';
    text += line;
  }
  return text;
}

// ---- secrets

std::string secret_entry_name(std::string_view server_key, std::string_view name) {
  // Only the first 16 hex digits of the hash appear, so the server key itself is never visible in
  // the store.
  return "mcp." + sha256_hex(server_key).substr(0, 16) + "." + std::string(name);
}

std::optional<std::string> McpManager::get_secret(std::string_view key, std::string_view name) const {
  if (!options_.secrets) return std::nullopt;
  auto entry = options_.secrets->read(options_.service_name, secret_entry_name(key, name));
  // A failed read and an absent entry both count as a missing secret.
  if (!entry || !*entry) return std::nullopt;
  return std::move((*entry)->secret);
}

bool McpManager::is_secret_set(std::string_view key, std::string_view name) const {
  if (!options_.secrets) return false;
  auto found = options_.secrets->exists(options_.service_name, secret_entry_name(key, name));
  // A failed lookup counts as not set.
  return found && *found;
}

std::expected<void, std::string> McpManager::set_secret(std::string_view key, std::string_view name,
                                                        std::string_view value) {
  if (!options_.secrets) return std::unexpected("secret_store: no credential store");
  auto opened = options_.secrets->open();
  if (!opened) return std::unexpected("secret_store: " + opened.error());
  // The store is opened first, so a failure to open is reported apart from a failure to write.
  auto written = options_.secrets->write(options_.service_name, secret_entry_name(key, name), value, {});
  if (!written) return std::unexpected("secret_store: " + written.error());
  return {};
}

void McpManager::delete_secret(std::string_view key, std::string_view name) {
  // Any failure to remove is ignored.
  if (options_.secrets) (void)options_.secrets->remove(options_.service_name, secret_entry_name(key, name));
}

std::expected<std::string, std::string> McpManager::resolve_file_value(std::string_view key, std::string_view entry,
                                                                       const FileValue& value) const {
  if (value.kind == FileValue::Kind::literal) return value.value;
  // A placeholder is filled from the secret named after its entry; if there is none, the entry
  // name is put in the error.
  if (auto secret = get_secret(key, entry)) return std::move(*secret);
  return std::unexpected("missing_secret: " + std::string(entry));
}

}  // namespace vexlo
