import { useEffect, useState } from "react";

import { bootApp, type BootOutcome } from "../boot";
import { TitleBar } from "./chrome/TitleBar";
import { LogoTile } from "./components/LogoTile";
import { DialogHost } from "./DialogHost";
import { ToastStack } from "./ToastStack";

/** The booting screen: the bare title bar and the logo tile, softly pulsing, in the middle. */
export function BootingScreen({ failed = false }: { failed?: boolean }) {
  return (
    <div className="relative flex h-full items-center justify-center" data-screen="booting" data-boot={failed ? "failed" : undefined}>
      <TitleBar variant="bare" />
      <div className="animate-pulse-soft">
        <LogoTile size={48} />
      </div>
    </div>
  );
}

/** The root of the page: the booting screen until the start has finished. */
export function AppRoot() {
  const [outcome, setOutcome] = useState<BootOutcome | null>(null);

  useEffect(() => {
    void bootApp().then(setOutcome);
  }, []);

  if (!outcome || !outcome.ok) return <BootingScreen failed={outcome?.ok === false} />;
  // Booted: the signed-out screens take this place once they exist.
  return (
    <>
      <div className="relative flex h-full flex-col items-center justify-center gap-3" data-screen="signed-out" data-boot="ok">
        <TitleBar variant="bare" />
        <LogoTile size={48} />
        <div className="font-display text-lg font-semibold tracking-wide">Vexlo</div>
      </div>
      <DialogHost />
      <ToastStack />
    </>
  );
}
