// A server's tool list where a screen shows it: asked of the manager when
// first shown and again whenever the overview's rev of it moves on, so that
// the overview itself never carries a list.

import { useEffect, useState } from "react";

import { mcpErrorText, shownToolList, type HeldToolList } from "../../engine/mcpActions";
import { readToolList, type ServerOverview, type ToolView } from "./mcpView";

export interface ShownToolList {
  /** The tools as last answered (kept while a newer list is asked for); null until the first answer. */
  tools: ToolView[] | null;
  /** The list as it came, what accepting it confirms; null until the first answer. */
  list: HeldToolList | null;
  /** Why the last asking failed, or null. */
  error: string | null;
}

export function useToolList(server: Pick<ServerOverview, "key" | "toolsRev">): ShownToolList {
  const [shown, setShown] = useState<{ list: HeldToolList | null; error: string | null }>({ list: null, error: null });
  useEffect(() => {
    let live = true;
    shownToolList(server.key).then(
      (list) => live && setShown({ list, error: null }),
      (error: unknown) => live && setShown((before) => ({ list: before.list, error: mcpErrorText(error) })),
    );
    return () => {
      live = false;
    };
  }, [server.key, server.toolsRev]);
  return { tools: shown.list ? readToolList(shown.list.tools) : null, list: shown.list, error: shown.error };
}
