// Whether the window is maximised and has the focus, kept up to date from
// the window's events.

import { useEffect, useState } from "react";

import { currentWindow } from "../../engine/window";
import type { UnlistenFn } from "../../engine/ipc";

export interface WindowState {
  maximized: boolean;
  focused: boolean;
}

export function useWindowState(): WindowState {
  const [state, setState] = useState<WindowState>({ maximized: false, focused: true });
  useEffect(() => {
    let live = true;
    const unlisten: UnlistenFn[] = [];
    const keep = (stop: UnlistenFn) => (live ? unlisten.push(stop) : stop());
    const update = (patch: Partial<WindowState>) => {
      if (live) setState((old) => ({ ...old, ...patch }));
    };
    void (async () => {
      const window = await currentWindow().catch(() => null);
      if (!window || !live) return;
      const askMaximized = () =>
        window.isMaximized().then(
          (maximized) => update({ maximized }),
          () => {},
        );
      askMaximized();
      window.onResized(askMaximized).then(keep, () => {});
      window.onFocusChanged((focused) => update({ focused })).then(keep, () => {});
    })();
    return () => {
      live = false;
      for (const stop of unlisten) stop();
    };
  }, []);
  return state;
}
