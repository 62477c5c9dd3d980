// The translate function of the page's language, for components. It changes
// only when settings.lang does, so other store changes re-render nothing.

import { useStore } from "zustand";

import { appStore } from "../engine/store";
import { translator, type Translate } from ".";

export function useT(): Translate {
  return translator(useStore(appStore, (state) => state.settings.lang));
}
