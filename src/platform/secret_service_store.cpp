// The credential store on the desktop's Secret Service (libsecret). Items are
// found by the attributes "service" and "user"; extra attributes are stored
// on the same item.
#include <libsecret/secret.h>

#include <memory>

#include "platform/credentials.h"

namespace vexlo::platform {
namespace {

// The two lookup attributes every item of this store carries; read leaves them out of a
// credential's attributes.
constexpr const char* service_key = "service";
constexpr const char* user_key = "user";

// Deleters that release a GError or GHashTable on every return path.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashFree {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashPtr = std::unique_ptr<GHashTable, HashFree>;

// Uses the library's message when there is one, else `fallback`, so a failure with a null error
// still has text.
std::string error_text(GError* error, const char* fallback) {
  return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

// The table owns copies of its keys and values, freed with g_free; the views are copied with
// g_strndup because they need not end in a null byte.
HashPtr lookup_attributes(std::string_view service, std::string_view user) {
  HashPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup(service_key), g_strndup(service.data(), service.size()));
  g_hash_table_insert(table.get(), g_strdup(user_key), g_strndup(user.data(), user.size()));
  return table;
}

class SecretServiceStore : public CredentialStore {
 public:
  // Only checks that a session can be opened; each method connects again and releases its own
  // reference.
  std::expected<void, std::string> open() override {
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    g_object_unref(*service);
    return {};
  }

  std::expected<std::optional<Credential>, std::string> read(std::string_view service_name,
                                                             std::string_view user) override {
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    GError* raw = nullptr;
    auto attributes = lookup_attributes(service_name, user);
    // Asks to unlock matching items and loads their secrets along with the search.
    GList* items = secret_service_search_sync(
        *service, nullptr, attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &raw);
    g_object_unref(*service);
    ErrorPtr error(raw);
    if (error) return std::unexpected(error_text(error.get(), "secret service search failed"));
    std::optional<Credential> found;
    for (GList* l = items; l != nullptr; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      // Only the first item with a loaded secret becomes the credential; later items are skipped.
      if (found) continue;
      SecretValue* value = secret_item_get_secret(item);
      // An item whose secret did not load gives no credential, and the next one is tried.
      if (value == nullptr) continue;
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      Credential credential;
      credential.secret.assign(bytes, length);
      secret_value_unref(value);
      HashPtr item_attributes(secret_item_get_attributes(item));
      GHashTableIter iter;
      gpointer key = nullptr;
      gpointer text = nullptr;
      g_hash_table_iter_init(&iter, item_attributes.get());
      while (g_hash_table_iter_next(&iter, &key, &text)) {
        std::string_view name(static_cast<const char*>(key));
        // The lookup keys and the xdg: attributes are left out, so only the extras given to write
        // come back.
        if (name == service_key || name == user_key || name.starts_with("xdg:")) continue;
        credential.attributes.emplace(std::string(name), std::string(static_cast<const char*>(text)));
      }
      found = std::move(credential);
    }
    // Each item's reference is dropped along with the list.
    g_list_free_full(items, g_object_unref);
    return found;
  }

  std::expected<bool, std::string> exists(std::string_view service_name, std::string_view user) override {
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    GError* raw = nullptr;
    auto attributes = lookup_attributes(service_name, user);
    // Neither unlocking nor loading: a locked keyring is searched as it is.
    GList* items = secret_service_search_sync(*service, nullptr, attributes.get(), SECRET_SEARCH_NONE, nullptr, &raw);
    g_object_unref(*service);
    ErrorPtr error(raw);
    // Any match counts, locked or not; the list is freed before the error is checked, so no path
    // keeps it.
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (error) return std::unexpected(error_text(error.get(), "secret service search failed"));
    return found;
  }

  std::expected<void, std::string> write(std::string_view service_name, std::string_view user, std::string_view secret,
                                         const CredentialAttributes& extra) override {
    // Items are matched on every attribute when stored, so an entry with
    // other extra attributes would stay beside the new one: remove it first.
    if (auto removed = remove(service_name, user); !removed) return std::unexpected(removed.error());
    // No match to remove is not an error; only a failed clear stops the write before this point.
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto attributes = lookup_attributes(service_name, user);
    // Extras join the lookup table, which owns the new copies.
    for (const auto& [name, text] : extra) {
      g_hash_table_insert(attributes.get(), g_strdup(name.c_str()), g_strdup(text.c_str()));
    }
    // The item's label is the service and user joined by a space: "mail" and "ann" give "mail
    // ann".
    const std::string label = std::string(service_name) + " " + std::string(user);
    // The length is passed, so a secret with null bytes is kept whole.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* raw = nullptr;
    // Stores into the user's default collection.
    const gboolean stored = secret_service_store_sync(*service, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, nullptr, &raw);
    secret_value_unref(value);
    g_object_unref(*service);
    ErrorPtr error(raw);
    // A false result or an error fails; error_text gives the fallback when no error was set.
    if (!stored || error) return std::unexpected(error_text(error.get(), "secret service store failed"));
    return {};
  }

  std::expected<bool, std::string> remove(std::string_view service_name, std::string_view user) override {
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto attributes = lookup_attributes(service_name, user);
    GError* raw = nullptr;
    const gboolean removed = secret_service_clear_sync(*service, nullptr, attributes.get(), nullptr, &raw);
    g_object_unref(*service);
    ErrorPtr error(raw);
    if (error) return std::unexpected(error_text(error.get(), "secret service clear failed"));
    // True when at least one item was deleted, false when none matched.
    return removed != FALSE;
  }

 private:
  // Opens a session on each call; the caller owns the returned reference and must unref it.
  static std::expected<SecretService*, std::string> connect() {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (service == nullptr || error) {
      // A service returned together with an error is released, so only the error is reported.
      if (service != nullptr) g_object_unref(service);
      return std::unexpected(error_text(error.get(), "no secret service"));
    }
    return service;
  }
};

}  // namespace

// Each call makes a new store; it keeps no state, since every operation opens its own connection.
std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace vexlo::platform
