// The page's stored documents that could not be read (settings, always-
// allowed actions, characters and custom instructions), each with the
// store's words and the choice to put the file aside and start from the
// defaults. Shown only while one could not be read.

import { useStore } from "zustand";

import { setDocumentAside } from "../../engine/persistence/damagedDocuments";
import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { SetAsideButton } from "../components/SetAsideButton";
import { Card, Notice } from "../components/bits";

/** The text key naming a stored document ("settings", "allowlist", "local:<key>"). */
function documentLabel(name: string): string {
  if (name === "settings") return "data.unreadDocuments.settings";
  if (name === "allowlist") return "data.unreadDocuments.allowlist";
  return "data.unreadDocuments.local";
}

export function UnreadDocumentsCard() {
  const t = useT();
  const unread = useStore(appStore, (state) => state.unreadDocuments);
  if (unread.length === 0) return null;
  return (
    <Card title={t("data.unreadDocuments.title")} dataAttr="unread-documents">
      <p className="text-[13px] leading-relaxed text-muted">{t("data.unreadDocuments.body")}</p>
      <div className="space-y-2">
        {unread.map((document) => (
          <div key={document.name} data-unread-document={document.name}>
            <Notice tone="error" title={t(documentLabel(document.name))}>
              <span className="selectable font-mono text-[12px]">{document.cause}</span>
              <SetAsideButton name={document.name} setAside={() => setDocumentAside(document.name)} />
            </Notice>
          </div>
        ))}
      </div>
    </Card>
  );
}
