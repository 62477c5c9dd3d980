#pragma once
// What the page started natively ends with it: when the page's process ends
// (and the page is loaded again), its running commands, MCP calls, streamed
// replies, file dialogs and update download are stopped as the page's own
// stop would stop them. Nothing is left running that no page can see or stop.

namespace vexlo {

struct Managed;

// Stops every command, MCP call, stream, file dialog and download of the
// page that went. Any thread.
void stop_page_work(Managed& managed);

}  // namespace vexlo
