// Four lines on how the program treats the user's data.

import { useT } from "../../i18n/useT";
import { IconShield } from "../components/icons";

export function PrivacySummary() {
  const t = useT();
  return (
    <ul data-privacy="" className="space-y-2">
      {[1, 2, 3, 4].map((n) => (
        <li key={n} className="flex items-start gap-2.5 text-[13px] leading-relaxed text-fg">
          <IconShield className="mt-0.5 h-4 w-4 shrink-0 text-primary" />
          <span>{t(`data.privacy${n}`)}</span>
        </li>
      ))}
    </ul>
  );
}
