// What stands in the place of a part of the page whose chunk could not be
// loaded: a plain error with a button that tries again.

import { useT } from "../../i18n/useT";
import { LoadState } from "./bits";

export function LoadError({ onRetry }: { onRetry: () => void }) {
  const t = useT();
  return (
    <div data-load-error="">
      <LoadState error={t("common.loadFailed")} onRetry={onRetry} retryLabel={t("common.retry")} />
    </div>
  );
}
