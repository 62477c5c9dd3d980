// The line under a view whose data comes from the service: "loading" while
// nothing has come, else the failure's text with a retry button.

import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { LoadState } from "./bits";
import type { Loaded } from "./hooks";

export function RequestLine({ load, onRetry, showLoading = true }: { load: Pick<Loaded<unknown>, "loading" | "failure" | "reload">; onRetry?: () => void; showLoading?: boolean }) {
  const t = useT();
  return (
    <LoadState
      loading={showLoading && load.loading}
      loadingLabel={t("common.loading")}
      error={load.failure ? apiErrorText(load.failure.error) : null}
      onRetry={onRetry ?? load.reload}
      retryLabel={t("common.retry")}
    />
  );
}
