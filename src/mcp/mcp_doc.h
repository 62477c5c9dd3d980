#pragma once
// The stored MCP document (mcp.json): servers, projectPrefs, reviews,
// toolSnapshots and allow. Read once at set-up; a document that breaks the
// reading rules gives the empty document and the file is left as it is.
#include "base/json.h"

namespace vexlo {

// {"allow":{},"projectPrefs":{},"reviews":{},"servers":[],"toolSnapshots":{}}
json empty_mcp_doc();

// The document held in `value` (what read_json_file gave), with every member
// present, or the empty document when `value` is not a readable document.
json read_mcp_doc(const json& value);

}  // namespace vexlo
