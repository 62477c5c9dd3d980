// The help dialog: the slash commands, how to mention files, the shortcuts,
// and the way to the help page.

import { Fragment } from "react";

import { slashCommands } from "../../engine/composer";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { openSettings } from "../actions";
import { BUTTON_GHOST } from "../components/looks";
import { Modal } from "../components/Modal";
import { ShortcutList } from "./ShortcutList";

export function HelpDialog() {
  const t = useT();
  return (
    <Modal title={t("help.title")} onClose={() => openDialog(null)} wide dataAttr="help">
      <div className="space-y-4">
        <h3 className="font-display text-[14px] font-semibold text-fg">{t("help.commands")}</h3>
        <div className="grid grid-cols-[auto_1fr] gap-x-5 gap-y-1.5 text-[13px]">
          {slashCommands.map((name) => (
            <Fragment key={name}>
              <span data-slash={name} className="font-mono text-fg">
                /{name}
              </span>
              <span className="text-muted">{t(`slash.${name}`)}</span>
            </Fragment>
          ))}
        </div>
        <p className="text-[13px] leading-relaxed text-muted">{t("help.mention")}</p>
        <h3 className="font-display text-[14px] font-semibold text-fg">{t("help.shortcuts")}</h3>
        <ShortcutList />
        <button type="button" data-action="help-page" className={BUTTON_GHOST} onClick={() => openSettings("help")}>
          {t("sections.help")}
        </button>
      </div>
    </Modal>
  );
}
