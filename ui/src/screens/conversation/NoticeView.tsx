// A notice of a turn (stopped, cut off, failed…) with the one action its
// cause offers.

import type { NoticeBlock } from "../../engine/turn";
import { useT } from "../../i18n/useT";
import { Notice } from "../components/bits";
import { LINK_BUTTON } from "../components/looks";
import { openPlans, openSettings, openVerify } from "./viewActions";

const noticeActions: Readonly<Record<string, { label: string; action: string; run: () => void }>> = {
  limit_reached: { label: "errors.seePlans", action: "notice-plans", run: openPlans },
  agent_unavailable: { label: "errors.seePlans", action: "notice-plans", run: openPlans },
  email_unverified: { label: "errors.verify", action: "notice-verify", run: openVerify },
  mcp_cap: { label: "mcp.title", action: "notice-mcp", run: () => openSettings("mcp") },
  mcp_changed: { label: "mcp.title", action: "notice-mcp", run: () => openSettings("mcp") },
};

const tones = { error: "error", warn: "warn", info: "info" } as const;

export function NoticeView({ block }: { block: NoticeBlock }) {
  const t = useT();
  const offer = block.code !== undefined && Object.prototype.hasOwnProperty.call(noticeActions, block.code) ? noticeActions[block.code]! : null;
  return (
    <div data-notice={block.code ?? block.level} className="my-2">
      <Notice
        tone={tones[block.level]}
        action={
          offer ? (
            <button type="button" data-action={offer.action} onClick={offer.run} className={LINK_BUTTON}>
              {t(offer.label)}
            </button>
          ) : undefined
        }
      >
        <span className="selectable">{block.text}</span>
      </Notice>
    </div>
  );
}
