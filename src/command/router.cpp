/*
 * Routes one page call to its handler by name and answers it once through the host, either inline
 * or from a runtime task. Handler throws and runtime refusals become error answers.
 */
#include "command/router.h"

#include <algorithm>
#include <memory>

#include "command/managed.h"
#include "command/runtime.h"
#include "platform/host.h"

namespace vexlo {

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  // This is a linear search, so when names repeat the first matching entry wins.
  const auto it = std::find_if(table.begin(), table.end(), [&](const CommandSpec& c) { return c.name == name; });
  return it == table.end() ? nullptr : &*it;
}

namespace {

// Any exception from a handler becomes an error answer instead of leaving the call unanswered.
CommandResult guarded(Handler handler, Invocation& in) {
  try {
    return handler(in);
  } catch (const std::exception& e) {
    return std::unexpected(json(std::string("İç hata: ") + e.what()));
  } catch (...) {
    return std::unexpected(json("İç hata: unknown failure"));
  }
}

// Answers the call for the page that made it.
void answer(platform::Host& host, const json& id, std::uint64_t page, CommandResult result) {
  if (result) {
    host.reply(id, true, std::move(*result), page);
  } else {
    host.reply(id, false, std::move(result.error()), page);
  }
}

}  // namespace

bool dispatch_command(Call call, std::span<const CommandSpec> table, Managed& managed, platform::Host& host) {
  const CommandSpec* spec = find_command(table, call.name);
  if (spec == nullptr) return false;

  // The Invocation is shared so that a spawned task keeps it alive after dispatch_command returns.
  // Its page is recorded now, at the time of the call.
  auto in = std::make_shared<Invocation>(Invocation{call.name, std::move(call.args), managed, host, host.page()});
  const std::uint64_t page = in->page;
  const json id = std::move(call.id);
  // The host lives at least as long as the call (a bridge connection's host
  // goes when its connection and its last call have ended).
  auto held = host.hold();
  std::expected<void, std::string> spawned;
  switch (spec->kind) {
    case CommandKind::sync:
      answer(host, id, page, guarded(spec->handler, *in));
      break;
    case CommandKind::async:
      spawned = managed.runtime->spawn(
          [in, id, page, handler = spec->handler, &host, held] { answer(host, id, page, guarded(handler, *in)); });
      break;
    case CommandKind::blocking:
    case CommandKind::reserved:
    case CommandKind::file_tool:
      spawned = managed.runtime->spawn(
          [in, id, page, handler = spec->handler, &host, held, runtime = managed.runtime, kind = spec->kind] {
            // The handler runs inside a job of the blocking pool while this task waits for it. The
            // kind decides which threads that job may take.
            const auto body = [in, handler] { return handler(*in); };
            answer(host, id, page,
                   kind == CommandKind::reserved    ? runtime->run_reserved(body)
                   : kind == CommandKind::file_tool ? runtime->run_file_tool(body)
                                                    : runtime->run_blocking(body));
          });
      break;
  }
  // A task the runtime could not take is answered here, once.
  if (!spawned) answer(host, id, page, std::unexpected(json(std::move(spawned.error()))));
  return true;
}

}  // namespace vexlo
