// The order history: one row per order, in the service's order.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { textOr } from "../../i18n";
import { formatDate, formatDateTime } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { Badge } from "../components/bits";
import type { Order } from "./billingData";
import { formatMoney } from "./money";

const phaseTones: Record<string, string> = {
  finished: "success",
  attention: "danger",
  failed: "danger",
  expired: "neutral",
};

export function OrderList({ orders, missing }: { orders: Order[] | null; missing: boolean }) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  if (missing) return <p className="text-[13px] text-muted" data-orders="unavailable">{t("plans.ordersUnavailable")}</p>;
  if (orders === null) return null;
  if (orders.length === 0) return <p className="text-[13px] text-muted" data-orders="empty">{t("plans.ordersEmpty")}</p>;
  return (
    <ul className="divide-y divide-line" data-orders="">
      {orders.map((order) => (
        <li key={order.id} data-order={order.id} className="flex flex-wrap items-start justify-between gap-3 py-2.5 first:pt-0 last:pb-0">
          <div className="min-w-0">
            <div className="text-[13.5px] font-medium text-fg">
              {order.planKey.toUpperCase()} · {t(order.kind === "card" ? "plans.orderCard" : "plans.orderCrypto")}
            </div>
            <div className="selectable font-mono text-[11px] text-subtle">{order.id}</div>
          </div>
          <div className="flex flex-col items-end gap-1 text-right">
            <span className="text-[13.5px] tabular-nums text-fg" data-amount="">
              {formatMoney(lang, order.currency, order.amountMinor)}
            </span>
            <Badge tone={phaseTones[order.phase] ?? "warning"}>{textOr(t, `plans.orderPhase.${order.phase}`, order.phase)}</Badge>
            <span className="text-[11.5px] text-subtle" data-order-date="">
              {order.activeUntil !== null
                ? t("plans.validUntil", { date: formatDate(lang, order.activeUntil) })
                : order.createdAt !== null
                  ? formatDateTime(lang, order.createdAt)
                  : null}
            </span>
          </div>
        </li>
      ))}
    </ul>
  );
}
