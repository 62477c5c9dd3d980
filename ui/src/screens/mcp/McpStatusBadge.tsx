// A server's state as one badge: review, switched off, or connection status.

import { useT } from "../../i18n/useT";
import { Badge } from "../components/bits";
import { statusBadge, type ServerOverview } from "./mcpView";

export function McpStatusBadge({ s }: { s: ServerOverview }) {
  const t = useT();
  const { state, tone } = statusBadge(s);
  return (
    <span data-status={state} className="inline-flex">
      <Badge tone={tone}>{t(`mcp.status.${state}`)}</Badge>
    </span>
  );
}
