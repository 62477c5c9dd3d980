// The signed-in window: the title bar over the sidebar, the main column (the
// conversation and the composer, or the characters screen) and, in code
// mode, the side panel. Its own chunk of the page: it loads once someone is
// signed in.

import { useStore } from "zustand";

import { appStore } from "../engine/store";
import { TitleBar } from "./chrome/TitleBar";
import { Composer } from "./composer/Composer";
import { ConversationView } from "./conversation/ConversationView";
import { lazyScreen } from "./lazyScreen";
import { SidePanel } from "./panel/SidePanel";
import { Sidebar } from "./sidebar/Sidebar";
import { useSidePanel } from "./sidebar/sidebarRail";
import { VerifyBanner } from "./verify/VerifyBanner";

const CharactersScreen = lazyScreen(() => import("./personas/CharactersScreen"), "CharactersScreen");

export function SignedInLayout() {
  const screen = useStore(appStore, (state) => state.screen);
  const panel = useSidePanel();
  return (
    <div className="flex h-full flex-col" data-screen="signed-in" data-boot="ok">
      <TitleBar variant="app" />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="flex min-w-0 flex-1 flex-col">
          <VerifyBanner />
          {screen === "characters" ? (
            <CharactersScreen />
          ) : (
            <>
              <div className="min-h-0 flex-1">
                <ConversationView />
              </div>
              <Composer />
            </>
          )}
        </main>
        {panel ? <SidePanel /> : null}
      </div>
    </div>
  );
}
