/*
 * Stops each kind of native work the page started. Any manager the Managed has not set is skipped,
 * and the result of the update's cancel is ignored.
 */
#include "app/page_work.h"

#include "api/api_state.h"
#include "command/managed.h"
#include "mcp/mcp_manager.h"
#include "platform/dialogs.h"
#include "update/update_state.h"
#include "workspace/app_state.h"

namespace vexlo {

void stop_page_work(Managed& managed) {
  if (managed.state) managed.state->stop_all_commands();
  if (managed.mcp) managed.mcp->cancel_all_calls();
  if (managed.api) managed.api->abort_all_streams();
  if (managed.dialogs) managed.dialogs->close_all();
  if (managed.update) (void)managed.update->cancel();
}

}  // namespace vexlo
