// Whether the sidebar shows whole or as its rail, and whether the side panel
// shows. The user's collapse, kept in the settings, always holds. Besides,
// where the whole sidebar would leave the chat column less than its least
// width (a narrow window, the side panel open), the sidebar gives way to its
// rail by itself, and comes back once the room is there again; an expand the
// user chose meanwhile holds until then, and the side panel gives way to it
// the same way, until the room is there or the user opens the panel again.

import { useEffect, useSyncExternalStore } from "react";
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";

import { changeSettings } from "../../engine/settings";
import { appStore, type AppState } from "../../engine/store";

/** The whole sidebar's width. */
export const SIDEBAR_PX = 272;
/** The rail's width. */
export const RAIL_PX = 56;
/** The side panel's width. */
export const SIDE_PANEL_PX = 300;
/** The least width the chat column keeps before the sidebar gives way to its rail. */
export const MIN_CHAT_COLUMN_PX = 480;

/** Whether the side panel is shown beside the chat column. */
export function sidePanelShown(state: AppState): boolean {
  return state.mode === "code" && state.settings.panelOpen && state.screen === "conversation";
}

/** Whether the whole sidebar leaves the chat column its least width in a window `width` wide. */
export function sidebarFits(width: number, panelShown: boolean): boolean {
  return width - SIDEBAR_PX - (panelShown ? SIDE_PANEL_PX : 0) >= MIN_CHAT_COLUMN_PX;
}

/** Whether the user expanded the sidebar while it did not fit: it stays whole until it fits again. */
const expandedAnyway = createStore<{ on: boolean }>(() => ({ on: false }));

function subscribeToWidth(changed: () => void): () => void {
  window.addEventListener("resize", changed);
  return () => window.removeEventListener("resize", changed);
}

const windowWidth = () => window.innerWidth;

function useWindowWidth(): number {
  return useSyncExternalStore(subscribeToWidth, windowWidth, windowWidth);
}

/** Whether the whole sidebar fits the window now (see `sidebarFits`). */
function useSidebarFits(): boolean {
  const width = useWindowWidth();
  const panel = useStore(appStore, sidePanelShown);
  return sidebarFits(width, panel);
}

/** Whether the side panel leaves the chat column its least width in a window `width` wide, beside the sidebar or its rail. */
export function sidePanelFits(width: number, rail: boolean): boolean {
  return width - (rail ? RAIL_PX : SIDEBAR_PX) - SIDE_PANEL_PX >= MIN_CHAT_COLUMN_PX;
}

/** Whether the side panel shows now: open (see `sidePanelShown`), and with room beside the sidebar as it stands. */
export function useSidePanel(): boolean {
  const open = useStore(appStore, sidePanelShown);
  const rail = useSidebarRail();
  const width = useWindowWidth();
  return open && sidePanelFits(width, rail);
}

/** Whether the side panel would show but gave way for lack of room: `shown` is what `useSidePanel` answers. */
export function panelGaveWay(state: AppState, shown: boolean): boolean {
  return sidePanelShown(state) && !shown;
}

/**
 * The user's toggle of the side panel: an open panel that gave way to a
 * sidebar the user expanded shows again, the sidebar giving way to its rail;
 * otherwise the panel opens or closes, stored.
 */
export function toggleSidePanel(shown: boolean, store: (patch: { panelOpen: boolean }) => void = (patch) => void changeSettings(patch)): void {
  const state = appStore.getState();
  if (panelGaveWay(state, shown) && expandedAnyway.getState().on) {
    expandedAnyway.setState({ on: false });
    return;
  }
  store({ panelOpen: !state.settings.panelOpen });
}

/** Whether the sidebar shows as its rail: collapsed by the user, or by itself where it does not fit. */
export function useSidebarRail(): boolean {
  const collapsed = useStore(appStore, (state) => state.settings.sidebarCollapsed);
  const fits = useSidebarFits();
  const expanded = useStore(expandedAnyway, (state) => state.on);
  // Once the sidebar fits again, the next narrowing makes way for the chat column again.
  useEffect(() => {
    if (fits && expandedAnyway.getState().on) expandedAnyway.setState({ on: false });
  }, [fits]);
  return collapsed || (!fits && !expanded);
}

/** The user's collapse: stored, and it holds however wide the window grows. */
export function collapseSidebar(store: (patch: { sidebarCollapsed: boolean }) => void = (patch) => void changeSettings(patch)): void {
  expandedAnyway.setState({ on: false });
  store({ sidebarCollapsed: true });
}

/** The user's expand: stored, and it holds where the sidebar does not fit until the window is wide enough again. */
export function expandSidebar(): void {
  const state = appStore.getState();
  if (!sidebarFits(window.innerWidth, sidePanelShown(state))) expandedAnyway.setState({ on: true });
  if (state.settings.sidebarCollapsed) void changeSettings({ sidebarCollapsed: false });
}
