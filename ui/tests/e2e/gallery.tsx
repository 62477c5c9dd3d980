// Loaded into the real page by the browser tests: every shared component,
// a toast of each level, a confirmation over a dialog, both title bars and
// the page's own classes, drawn with the real style sheet.

import { useState } from "react";
import { createRoot } from "react-dom/client";
import { useStore } from "zustand";

import { appStore, type Lang, type Theme, type Toast } from "../../src/engine/store";
import { applyTheme } from "../../src/engine/theme";
import { translator } from "../../src/i18n";
import { useT } from "../../src/i18n/useT";
import { TitleBar, TitleBrand, WindowControls } from "../../src/screens/chrome/TitleBar";
import { Badge, Card, LoadState, Notice, PersonaAvatar, SegmentedControl, Spinner } from "../../src/screens/components/bits";
import { Checkbox, PasswordField, TextArea, TextField } from "../../src/screens/components/fields";
import * as icons from "../../src/screens/components/icons";
import { LogoTile } from "../../src/screens/components/LogoTile";
import {
  BUTTON_BLOCK,
  BUTTON_DANGER,
  BUTTON_GHOST,
  BUTTON_PRIMARY,
  BUTTON_SECONDARY,
  LINK_BUTTON,
} from "../../src/screens/components/looks";
import { ConfirmDialog, Modal } from "../../src/screens/components/Modal";
import { ToastStack } from "../../src/screens/ToastStack";
import { removePageRoot } from "./pageRoot";

type Layer = "none" | "modal" | "confirm";

// The gallery's own layout is inline: the style sheet holds the page's classes only.
const grid = { display: "grid", gridTemplateColumns: "1fr 1fr", gap: 12 } as const;

let setLayer: (layer: Layer) => void = () => {};

function Dialogs() {
  const t = useT();
  const [layer, set] = useState<Layer>("none");
  setLayer = set;
  if (layer === "none") return null;
  return (
    <Modal
      title={t("settings.allowlist")}
      onClose={() => set("none")}
      dataAttr="outer"
      description={t("settings.allowlistHint")}
      footer={
        <button type="button" className={BUTTON_PRIMARY} data-autofocus="">
          {t("common.save")}
        </button>
      }
    >
      <TextField label={t("settings.addPrefix")} defaultValue="npm run" />
      {layer === "confirm" ? (
        <ConfirmDialog
          title={t("characters.deleteTitle")}
          body={t("characters.deleteBody", { name: "Tutor İlkay" })}
          confirmLabel={t("characters.delete")}
          cancelLabel={t("common.cancel")}
          onConfirm={() => set("modal")}
          onClose={() => set("modal")}
          dataAttr="confirm"
        />
      ) : null}
    </Modal>
  );
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section style={{ display: "grid", gap: 12 }}>
      <h2 className="font-display text-[15px] font-semibold text-muted">{title}</h2>
      {children}
    </section>
  );
}

function Gallery() {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const [segment, setSegment] = useState<Theme>("dark");
  const [checked, setChecked] = useState(true);
  return (
    <div className="thin-scroll h-full overflow-y-auto" data-gallery={lang}>
      <div className="relative h-10 border-b border-line">
        <TitleBar variant="bare" />
      </div>
      <TitleBar variant="app" />
      <div className="window-blurred flex h-10 items-center justify-between border-b border-line pl-3.5" data-blurred-bar="">
        <TitleBrand />
        <WindowControls maximized />
      </div>
      <div style={{ maxWidth: 1040, margin: "0 auto", padding: 32, display: "grid", gap: 32 }}>
        <Section title="Icons">
          <div className="flex flex-wrap gap-3 text-fg">
            {Object.entries(icons)
              .filter(([name]) => name.startsWith("Icon"))
              .map(([name, Icon]) => {
                const Component = Icon as (props: icons.IconProps) => React.ReactElement;
                return <Component key={name} aria-label={name} className="h-5 w-5" />;
              })}
          </div>
        </Section>
        <Section title="Buttons">
          <div className="flex flex-wrap items-center gap-3">
            <button type="button" className={BUTTON_PRIMARY}>{t("common.save")}</button>
            <button type="button" className={BUTTON_PRIMARY} disabled>
              <Spinner />
              {t("signin.submitting")}
            </button>
            <button type="button" className={BUTTON_SECONDARY}>{t("common.retry")}</button>
            <button type="button" className={BUTTON_GHOST}>{t("common.cancel")}</button>
            <button type="button" className={BUTTON_DANGER}>{t("common.delete")}</button>
            <button type="button" className={LINK_BUTTON}>{t("signin.forgot")}</button>
            <div style={{ width: 256 }}>
              <button type="button" className={BUTTON_BLOCK}>{t("signin.submit")}</button>
            </div>
          </div>
        </Section>
        <Section title="Fields">
          <div style={grid}>
            <TextField label={t("auth.email")} hint={t("auth.passwordHint")} placeholder="ada@örnek" />
            <TextField label={t("auth.email")} error={t("auth.emailInvalid")} defaultValue="ada@" />
            <PasswordField label={t("auth.password")} showLabel={t("auth.showPassword")} hideLabel={t("auth.hidePassword")} defaultValue="çok gizli şifre" />
            <TextArea label={t("personal.label")} placeholder={t("personal.placeholder")} rows={3} />
            <Checkbox name="confirm18" label={t("auth.confirm18")} checked={checked} onChange={setChecked} />
            <Checkbox name="acceptTerms" label={t("auth.marketing")} checked={false} onChange={() => {}} error={t("auth.required")} />
          </div>
        </Section>
        <Section title="Notices, cards, badges">
          <div style={grid}>
            <Notice tone="error" title={t("errors.generic", { code: "disk" })} action={<button type="button" className={BUTTON_SECONDARY}>{t("common.retry")}</button>}>
              {t("errors.offline")}
            </Notice>
            <Notice tone="warn">{t("usageX.warning", { percent: 85 })}</Notice>
            <Notice tone="success">{t("account.passwordChanged")}</Notice>
            <Notice tone="info">{t("data.privacy1")}</Notice>
          </div>
          <div style={grid}>
            <Card title={t("account.profile")} actions={<Badge tone="success">{t("account.verified")}</Badge>} dataAttr="profile">
              <p className="text-[13px] text-muted">{t("settings.aboutText")}</p>
            </Card>
            <Card title={t("account.deleteTitle")} tone="danger">
              <p className="text-[13px] text-muted">{t("account.deleteNote")}</p>
            </Card>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            {["neutral", "primary", "warning", "success", "danger"].map((tone) => (
              <Badge key={tone} tone={tone}>{tone}</Badge>
            ))}
            <SegmentedControl
              label={t("settings.theme")}
              value={segment}
              onChange={setSegment}
              options={[
                { v: "dark", label: t("settings.themeDark") },
                { v: "light", label: t("settings.themeLight") },
                { v: "system", label: t("settings.themeSystem") },
              ]}
            />
            <PersonaAvatar value="🧭" />
            <PersonaAvatar value="TP" size={26} />
            {[20, 26, 48, 56].map((size) => <LogoTile key={size} size={size} />)}
          </div>
          <LoadState loading loadingLabel={t("common.loading")} />
          <LoadState error={t("plans.ordersUnavailable")} retryLabel={t("common.retry")} onRetry={() => {}} />
        </Section>
        <Section title="Page classes">
          <div className="flex gap-1.5">
            <span className="kbd">Ctrl</span>
            <span className="kbd">Shift</span>
            <span className="kbd">K</span>
          </div>
          <div className="md rounded-xl border border-line bg-surface p-4">
            <h1>Başlık: İstanbul’da Şubat</h1>
            <p>
              Paragraph with <strong>bold</strong>, <a href="#x">a link</a> and <code>inline code</code>. Value shown literally: {"<b>x</b>"}
            </p>
            <ul>
              <li>Ğ ğ İ ı Ş ş Ç ç Ö ö Ü ü — 1.234,56 ₺</li>
              <li>second item</li>
            </ul>
            <blockquote>A quoted note.</blockquote>
            <hr />
            <div className="table-wrap">
              <table>
                <thead>
                  <tr><th>Key</th><th>Value</th></tr>
                </thead>
                <tbody>
                  <tr><td>theme</td><td>dark</td></tr>
                  <tr><td>lang</td><td>tr</td></tr>
                </tbody>
              </table>
            </div>
            <pre className="rounded-lg bg-code p-3 text-[12.5px]">
              <code>
                <span className="hljs-keyword">const</span> <span className="hljs-title">total</span> = <span className="hljs-number">42</span>;{" "}
                <span className="hljs-comment">// ₺ falls back</span> <span className="hljs-string">"şey"</span>
              </code>
            </pre>
          </div>
          <div className="overflow-hidden rounded-xl border border-line bg-code">
            <div className="diff-hunk">@@ -1,3 +1,3 @@</div>
            <div className="diff-line"><span className="ln">1</span><span className="ln">1</span><span className="sign"> </span><span className="code">import x from "y";</span></div>
            <div className="diff-line del"><span className="ln">2</span><span className="ln" /><span className="sign">-</span><span className="code">const a = 1;</span></div>
            <div className="diff-line add"><span className="ln" /><span className="ln">2</span><span className="sign">+</span><span className="code">const a = 2;</span></div>
          </div>
        </Section>
      </div>
      <Dialogs />
      <ToastStack />
    </div>
  );
}

const gallery = {
  show() {
    // The page's own app goes: one app, one set of key listeners and dialogs.
    removePageRoot();
    const host = document.createElement("div");
    host.id = "gallery";
    host.style.height = "100%";
    document.body.appendChild(host);
    createRoot(host).render(<Gallery />);
  },
  setLang(lang: Lang) {
    appStore.setState((state) => ({ settings: { ...state.settings, lang } }));
    document.documentElement.lang = lang;
  },
  setTheme(theme: Theme) {
    appStore.setState((state) => ({ settings: { ...state.settings, theme } }));
    void applyTheme(theme);
  },
  /** A toast of each level, set without timers so that they stay for the screenshots. */
  toasts() {
    const t = translator(appStore.getState().settings.lang);
    const toasts: Toast[] = [
      { id: "t1", level: "error", text: t("toast.projectOpenFailed", { e: "Erişim reddedildi" }) },
      { id: "t2", level: "warn", text: t("usageX.warning", { percent: 91 }) },
      { id: "t3", level: "success", text: t("toast.allowAdded", { rule: "npm test" }), action: { label: t("common.remove"), run: () => {} } },
      { id: "t4", level: "info", text: "<b>x</b>" },
    ];
    appStore.setState({ toasts });
  },
  openLayer(layer: Layer) {
    setLayer(layer);
  },
  state: () => ({ toasts: appStore.getState().toasts.length }),
};

declare global {
  interface Window {
    vexloGallery?: typeof gallery;
  }
}

window.vexloGallery = gallery;
