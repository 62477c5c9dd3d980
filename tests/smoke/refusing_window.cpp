// The real app (start-up, window and embedded page all its own) whose
// scheme refuses the first request of each named chunk of the page, as a
// file that cannot be read at that moment would be. For the real-window
// check that the page's tries fetch a refused chunk again and draw what it
// holds. On standard output, one line per request of a named chunk:
// "refused NAME PATH" or "served NAME PATH".
//
// Usage: smoke_refusing_window NAME[,NAME...] [app arguments...]
// where NAME is a chunk's name without its hash ("SettingsDialog").
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets.h"
#include "app/run.h"

namespace {

// The chunk name of a request path "/assets/NAME-HASH.js", or "" for any
// other. The page's chunk names hold no dash; a hash may.
std::string_view chunk_name(std::string_view path) {
  constexpr std::string_view folder = "/assets/";
  if (!path.starts_with(folder) || !path.ends_with(".js")) return {};
  path.remove_prefix(folder.size());
  const auto dash = path.find('-');
  return dash == std::string_view::npos ? std::string_view{} : path.substr(0, dash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: smoke_refusing_window NAME[,NAME...] [app arguments...]\n");
    return 2;
  }
  // The names whose first request is still to be refused.
  auto pending = std::make_shared<std::set<std::string, std::less<>>>();
  for (std::string_view names = argv[1]; !names.empty();) {
    const auto comma = names.find(',');
    pending->emplace(names.substr(0, comma));
    names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
  }
  std::vector<std::string> args{argv[0]};
  args.insert(args.end(), argv + 2, argv + argc);

  vexlo::RunOptions options;
  // Called on the event-loop thread only.
  options.serve = [pending, named = *pending](std::string_view path) -> std::optional<vexlo::platform::PageResponse> {
    const std::string_view name = chunk_name(path);
    const bool watched = named.contains(name);
    const auto left = pending->find(name);
    const bool refuse = left != pending->end();
    if (refuse) pending->erase(left);
    if (watched) {
      std::printf("%s %.*s %.*s\n", refuse ? "refused" : "served", static_cast<int>(name.size()), name.data(),
                  static_cast<int>(path.size()), path.data());
      std::fflush(stdout);
    }
    if (refuse) return std::nullopt;
    auto r = vexlo::serve_asset(vexlo::embedded_assets(), path);
    if (!r) return std::nullopt;
    return vexlo::platform::PageResponse{std::move(r->content_type), std::move(r->body), std::move(r->headers)};
  };
  vexlo::run(args, options);
}
