#pragma once
// Fingerprints of server definitions: 32 lower-case hexadecimal digits (the
// first half of a SHA-256 digest) over a canonical JSON text whose members
// come in a fixed order. A project server's review is bound to its
// definition hash; a user server's slot to its identity.
#include <string>

#include "mcp/config/project_servers.h"
#include "mcp/config/user_server.h"

namespace vexlo {

// {"name":…,"transport":{"kind":…,…}} of the definition as read.
std::string canonical_text(const ProjectServer& server);
std::string definition_hash(const ProjectServer& server);

// [transport, timeoutSecs]: what launching depends on, without the name,
// the switches and the secret values.
std::string canonical_text(const UserServer& server);
std::string server_identity(const UserServer& server);

}  // namespace vexlo
