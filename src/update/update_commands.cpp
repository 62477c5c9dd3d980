// The updater's commands. This build never installs: update_install
// downloads the pending release, checks its signature, answers "verified"
// and drops the bytes; nothing downloaded is written to disk or run, and the
// new version comes from the download page.
#include "update/update_commands.h"

#include "api/api_state.h"
#include "command/managed.h"
#include "config/app_config.h"
#include "update/download_progress.h"
#include "update/minisign.h"
#include "update/update_error.h"
#include "update/update_fetch.h"
#include "update/update_state.h"

namespace vexlo {

namespace {

// No build of this program installs what it downloads.
constexpr bool can_install = false;

CommandResult fail(std::string_view code, std::string message) {
  return std::unexpected(to_json(new_update_error(code, std::move(message))));
}

// The code of a failed fetch whose reply status is not the cause; an
// oversized manifest is malformed, an oversized download a network failure.
std::string_view fetch_failure_code(FetchFailure::Kind kind, std::string_view too_large) {
  switch (kind) {
    case FetchFailure::Kind::bad_address:
      return update_code::manifest;
    case FetchFailure::Kind::insecure:
      return update_code::insecure;
    case FetchFailure::Kind::too_large:
      return too_large;
    default:
      return update_code::network;
  }
}

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

CommandResult update_check(Invocation& in) {
  UpdateState& state = *in.managed.update;
  if (state.installing.load()) return fail(update_code::busy, "An update is being installed.");
  const UpdateSettings& settings = state.settings();

  FetchOptions options;
  options.timeout = settings.check_timeout;
  options.max_bytes = settings.max_manifest_bytes;
  options.accept = "application/json";
  auto body = fetch_update_file(in.managed.api->client(), settings, settings.manifest_url, options);
  if (!body) {
    const auto& e = body.error();
    if (e.kind == FetchFailure::Kind::insecure) {
      return fail(update_code::insecure, "The configured updater endpoint must use a secure protocol like `https`.");
    }
    if (e.kind == FetchFailure::Kind::status) {
      return fail(update_code::unavailable,
                  "Could not fetch a valid release JSON from the remote (status " + std::to_string(e.status) + ")");
    }
    return fail(fetch_failure_code(e.kind, update_code::manifest), e.message);
  }
  const auto manifest = parse_json(*body);
  if (!manifest) return fail(update_code::manifest, "The release manifest is not valid JSON");
  auto release = read_manifest(*manifest, config::version, config::update_platform);
  if (!release) return fail(update_code::manifest, release.error());

  // UpdateInfo, in the order the page reads it.
  ordered_json info{{"available", release->has_value()},
                    {"currentVersion", config::version},
                    {"version", nullptr},
                    {"notes", nullptr},
                    {"date", nullptr},
                    {"canInstall", can_install}};
  if (*release) {
    info["version"] = (*release)->version;
    info["notes"] = optional_text((*release)->notes);
    info["date"] = optional_text((*release)->date);
  }
  state.set_pending(std::move(*release));
  return in_given_order(info);
}

CommandResult update_install(Invocation& in) {
  VX_ARG(on_event, Channel, "onEvent");
  UpdateState& state = *in.managed.update;
  if (state.installing.exchange(true)) return fail(update_code::busy, "An update is already being downloaded.");
  // Cleared on every way out from here.
  struct Installing {
    UpdateState& state;
    ~Installing() { state.installing.store(false); }
  } installing{state};

  // A copy: the pending release stays for another try.
  const auto pending = state.pending();
  if (!pending) return fail(update_code::no_update, "No update to install. Check for updates first.");
  const UpdateSettings& settings = state.settings();
  // What the signature says without the file is checked before the download.
  auto check = MinisignCheck::prepare(pending->signature, settings.public_key, pending->version);
  if (!check) return fail(update_code::signature, check.error());

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto wake = std::make_shared<AbortSignal>();
  state.set_cancel([stop, wake] {
    stop->store(true);
    wake->signal();
  });
  // A page gone before the download was known ends it as the page's end ends the others.
  if (in.page_gone()) (void)state.cancel();

  DownloadProgress progress(DownloadProgress::Clock::now());
  FetchOptions options;
  options.timeout = settings.download_timeout;
  options.max_bytes = settings.max_download_bytes;
  options.accept = "application/octet-stream";
  options.stop = stop;
  options.wake = wake.get();
  options.on_chunk = [&](std::string_view piece, std::optional<std::uint64_t> total) {
    for (auto& message : progress.on_chunk(piece.size(), total, DownloadProgress::Clock::now())) {
      on_event.send(in_given_order(message));
    }
    check->update(piece);
  };
  auto body = fetch_update_file(in.managed.api->client(), settings, pending->url, options);
  if (!body) {
    const auto& e = body.error();
    if (e.kind == FetchFailure::Kind::cancelled) return json("cancelled");
    if (e.kind == FetchFailure::Kind::status) {
      return fail(update_code::network, "Download request failed with status: " + std::to_string(e.status));
    }
    return fail(fetch_failure_code(e.kind, update_code::network), e.message);
  }
  const auto verified = check->finish(*body);
  if (!verified) return fail(update_code::signature, verified.error());

  // From here on a cancel finds nothing; one that came first still counts.
  state.clear_cancel();
  if (stop->load()) return json("cancelled");
  on_event.send(json{{"kind", "verified"}});
  return json("verified");
}

CommandResult update_cancel(Invocation& in) {
  in.managed.update->cancel();
  return json(nullptr);
}

}  // namespace

std::vector<CommandSpec> update_commands() {
  return {
      {"update_check", CommandKind::async, update_check},
      {"update_install", CommandKind::async, update_install},
      {"update_cancel", CommandKind::sync, update_cancel},
  };
}

}  // namespace vexlo
