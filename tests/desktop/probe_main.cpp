// The real app with a small probe page in place of the embedded one, for the
// tests of the desktop integration: everything else (start-up, set-up, the
// window, tray, hot key, notifications, close and quit) is the app's own.
//
// Each line on standard input is a JSON object {id, cmd, args}; the page
// receives it as the event "probe-call", calls that command through the
// app's bridge and keeps the reply. Besides commands it knows "probe.scheme"
// (the page's colour-scheme preference) and "probe.answerQuit" (from then on
// it answers the shell's "quit" with shell_quit, once what it saw is
// written, as the app's page does once it has saved). It
// writes what it saw to the local document "probe-out" of the data folder:
// {ready, results: {id: {ok, value}}, events: [{event, payload}], pressed}.
// Its top 48 pixels are a title bar that calls window_drag on a press.
//
// The line "trap-holding-output" is the native side's own: the reading
// thread takes standard error's lock and raises SIGTRAP, as a thread that a
// library's fatal error stops while it holds what the program's end needs.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "base/json.h"

namespace {

constexpr char page_html[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<style>
  html, body { margin: 0; height: 100%; background: #1f1e1c; color: #e8e6e3; font: 14px sans-serif; }
  #bar { height: 48px; background: #2d6a4f; display: flex; align-items: center; padding-left: 16px; }
  @media (prefers-color-scheme: light) { body { background: #f4f1ec; color: #1f1e1c; } }
</style>
<script src="/probe.js" defer></script></head>
<body><div id="bar">probe title bar</div><p id="state">starting</p></body></html>
)HTML";

constexpr char probe_js[] = R"JS("use strict";
const post = (m) => window.webkit.messageHandlers.vexlo.postMessage(JSON.stringify(m));
let nextId = 1;
const pending = new Map();
const log = { ready: false, results: {}, events: [], pressed: 0 };
let writing = Promise.resolve();

function invoke(cmd, args = {}) {
  return new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    post({ id, cmd, args });
  });
}

function save() {
  const value = JSON.parse(JSON.stringify(log));
  writing = writing.then(() => invoke("local_doc_write", { key: "probe-out", value }));
}

let answerQuit = false;
const local = {
  "probe.scheme": () => (matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light"),
  "probe.answerQuit": () => (answerQuit = true),
};

async function run(call) {
  let result;
  if (local[call.cmd]) {
    result = { ok: true, value: local[call.cmd]() };
  } else {
    const reply = await invoke(call.cmd, call.args || {});
    result = { ok: reply.ok, value: reply.value };
  }
  log.results[call.id] = result;
  save();
}

window.__vexloReceive = (text) => {
  const m = typeof text === "string" ? JSON.parse(text) : text;
  if (m.kind === "reply") {
    const resolve = pending.get(m.id);
    pending.delete(m.id);
    if (resolve) resolve(m);
  } else if (m.kind === "event" && m.event === "probe-call") {
    run(m.payload);
  } else if (m.kind === "event") {
    log.events.push({ event: m.event, payload: m.payload });
    save();
    if (answerQuit && m.event === "shell-action" && m.payload === "quit") writing.then(() => invoke("shell_quit"));
  }
};

document.getElementById("bar").addEventListener("mousedown", (e) => {
  if (e.button !== 0) return;
  log.pressed += 1;
  invoke("window_drag");
  save();
});

(async () => {
  for (const event of ["probe-call", "shell-action", "deep-link"]) await invoke("host_event_listen", { event });
  const info = await invoke("shell_settings_get");
  if (!info.value.startHidden) {
    await invoke("host_window_show");
    await invoke("host_window_set_focus");
  }
  document.getElementById("state").textContent = "ready";
  log.ready = true;
  save();
})();
)JS";

constexpr char policy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'none'; frame-src 'none'";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  vexlo::RunOptions options;
  options.serve = [](std::string_view path) -> std::optional<vexlo::platform::PageResponse> {
    if (path == "/probe.js") return vexlo::platform::PageResponse{"text/javascript", probe_js, {}};
    return vexlo::platform::PageResponse{"text/html", page_html, {{"Content-Security-Policy", policy}}};
  };
  options.started = [](vexlo::Managed&, vexlo::platform::Host& host) {
    std::thread([&host] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line == "trap-holding-output") {
          ::flockfile(stderr);
          std::raise(SIGTRAP);
        }
        if (auto call = vexlo::parse_json(line)) host.emit("probe-call", std::move(*call));
      }
    }).detach();
  };
  vexlo::run(args, options);
}
