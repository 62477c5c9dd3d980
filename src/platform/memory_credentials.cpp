/*
 * Keeps credentials in a map keyed by service and user, with every call under one mutex.
 * set_unreachable makes each store operation fail with its text. That check comes before
 * set_write_failure, which makes only write fail. Passing nullopt clears either one, and size
 * ignores both.
 */
#include "platform/credentials.h"

namespace vexlo::platform {

std::expected<void, std::string> MemoryCredentialStore::open() {
  std::lock_guard guard(mutex_);
  if (unreachable_) return std::unexpected(*unreachable_);
  return {};
}

std::expected<std::optional<Credential>, std::string> MemoryCredentialStore::read(std::string_view service,
                                                                                  std::string_view user) {
  std::lock_guard guard(mutex_);
  if (unreachable_) return std::unexpected(*unreachable_);
  auto it = entries_.find({std::string(service), std::string(user)});
  // A missing entry is a success with no credential, not an error.
  if (it == entries_.end()) return std::optional<Credential>{};
  return std::optional<Credential>(it->second);
}

std::expected<void, std::string> MemoryCredentialStore::write(std::string_view service, std::string_view user,
                                                              std::string_view secret,
                                                              const CredentialAttributes& attributes) {
  std::lock_guard guard(mutex_);
  if (unreachable_) return std::unexpected(*unreachable_);
  // While the store is unreachable, that text is returned instead of the write failure.
  if (write_failure_) return std::unexpected(*write_failure_);
  // Writing an existing service and user replaces its secret and attributes.
  entries_[{std::string(service), std::string(user)}] = Credential{std::string(secret), attributes};
  return {};
}

std::expected<bool, std::string> MemoryCredentialStore::remove(std::string_view service, std::string_view user) {
  std::lock_guard guard(mutex_);
  if (unreachable_) return std::unexpected(*unreachable_);
  // True only when an entry was there to erase.
  return entries_.erase({std::string(service), std::string(user)}) > 0;
}

std::expected<bool, std::string> MemoryCredentialStore::exists(std::string_view service, std::string_view user) {
  std::lock_guard guard(mutex_);
  if (unreachable_) return std::unexpected(*unreachable_);
  // Only whether the pair is present is returned; the secret is not read.
  return entries_.contains({std::string(service), std::string(user)});
}

void MemoryCredentialStore::set_unreachable(std::optional<std::string> text) {
  std::lock_guard guard(mutex_);
  unreachable_ = std::move(text);
}

void MemoryCredentialStore::set_write_failure(std::optional<std::string> text) {
  std::lock_guard guard(mutex_);
  write_failure_ = std::move(text);
}

std::size_t MemoryCredentialStore::size() {
  std::lock_guard guard(mutex_);
  // Counts entries even while the store is unreachable.
  return entries_.size();
}

}  // namespace vexlo::platform
