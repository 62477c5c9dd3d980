// The MCP servers tab of the settings: the user's servers and the open
// project's, the form that adds or edits a user server, and the notices of
// stored servers that cannot be read, of tools over the limit and of servers
// awaiting review. While shown, it brings
// the servers to their wanted state once, then asks for their state every 3 s.

import { useEffect, useState, type ReactNode } from "react";
import { useStore } from "zustand";

import {
  ensureServers,
  mcpErrorText,
  refreshOverview,
  serversWaitingForReview,
  setMcpStoreAside,
} from "../../engine/mcpActions";
import { isJsonObject, ownMember } from "../../engine/json";
import { revealedString } from "../../engine/text";
import { mcpRoom, usable } from "../../engine/mcpTools";
import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { builtinToolNames } from "../../engine/tools";
import { useT } from "../../i18n/useT";
import { SetAsideButton } from "../components/SetAsideButton";
import { Notice } from "../components/bits";
import { BUTTON_PRIMARY, LINK_BUTTON } from "../components/looks";
import { McpServerCard } from "./McpServerCard";
import { McpServerForm } from "./McpServerForm";
import { readServer, type ServerOverview } from "./mcpView";

/** The waits of the settings page: the first ensure, then the pause between overviews. */
export const pageWaits = { ensureMs: 2_000, pollMs: 3_000 } as const;

/** While mounted, and afresh for each project: one ensure, then an overview every 3 s. */
function useServerPolling(project: string | null): void {
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = () => {
      timer = setTimeout(() => {
        if (live) void refreshOverview().then(() => live && poll());
      }, pageWaits.pollMs);
    };
    void ensureServers(pageWaits.ensureMs).then(() => live && poll());
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [project]);
}

function Dashed({ children }: { children: string }) {
  return <div className="rounded-xl border border-dashed border-line-strong px-4 py-5 text-center text-[13px] text-subtle">{children}</div>;
}

function Section({ title, hint, name, children }: { title: string; hint?: string; name: string; children?: ReactNode }) {
  return (
    <section data-mcp-section={name} className="space-y-3">
      <div>
        <h3 className="font-display text-[15px] font-semibold text-fg">{title}</h3>
        {hint ? <p className="mt-0.5 text-[12.5px] leading-relaxed text-muted">{hint}</p> : null}
      </div>
      {children}
    </section>
  );
}

/** Where the stored servers' file went before a save replaced it, it holding entries this version does not keep: told once, until dismissed. */
function KeptAsideNote({ keptAside }: { keptAside: string | null }) {
  const t = useT();
  const dismissed = useStore(appStore, (state) => state.mcpKeptAsideSeen);
  if (keptAside === null || dismissed === keptAside) return null;
  return (
    <div data-store-kept-aside="">
      <Notice
        tone="info"
        action={
          <button type="button" data-action="dismiss-kept-aside" className={LINK_BUTTON} onClick={() => appStore.setState({ mcpKeptAsideSeen: keptAside })}>
            {t("common.close")}
          </button>
        }
      >
        <p>{t("mcp.keptAside")}</p>
        <p className="selectable mt-1 font-mono text-[12px] [overflow-wrap:anywhere]">{keptAside}</p>
      </Notice>
    </div>
  );
}

type Editing = { kind: "none" } | { kind: "new" } | { kind: "edit"; server: ServerOverview };

export function McpSettingsPage() {
  const t = useT();
  const overview = useStore(appStore, (state) => state.mcp);
  const project = useStore(appStore, (state) => state.project);
  const [editing, setEditing] = useState<Editing>({ kind: "none" });
  useServerPolling(project?.key ?? null);

  const servers = overview.servers.map(readServer);
  const users = servers.filter((server) => server.scope === "user");
  const projects = servers.filter((server) => server.scope === "project");
  const offered = servers.filter(usable).reduce((sum, server) => sum + server.toolCounts.offered, 0);
  const room = mcpRoom(builtinToolNames);
  const waiting = serversWaitingForReview(overview);
  const file = overview.projectFile;

  return (
    <div data-mcp-page="" className="space-y-6">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div className="min-w-0">
          <h2 data-page-title="" className="font-display text-[22px] font-bold text-fg">
            {t("mcp.title")}
          </h2>
          <p className="mt-1 max-w-[36rem] text-[13px] leading-relaxed text-muted">{t("mcp.intro")}</p>
        </div>
        {editing.kind === "none" ? (
          <button type="button" data-action="add-server" className={BUTTON_PRIMARY} onClick={() => setEditing({ kind: "new" })}>
            + {t("mcp.add")}
          </button>
        ) : null}
      </header>

      {overview.storeError !== null ? (
        <div data-store-error="">
          <Notice tone="error" title={t("mcp.storeError")}>
            <span className="selectable font-mono text-[12px]">{overview.storeError}</span>
            <SetAsideButton name="mcp" setAside={setMcpStoreAside} />
          </Notice>
        </div>
      ) : null}

      <KeptAsideNote keptAside={overview.storeKeptAside} />

      {offered > room ? (
        <div data-over-cap="">
          <Notice tone="warn">{t("mcp.overCap", { total: offered, room })}</Notice>
        </div>
      ) : null}

      {editing.kind !== "none" ? (
        <McpServerForm
          key={editing.kind === "edit" ? editing.server.key : "new"}
          initial={editing.kind === "edit" ? editing.server : null}
          onDone={() => setEditing({ kind: "none" })}
        />
      ) : null}

      <Section title={t("mcp.yours")} hint={t("mcp.yoursHint")} name="user">
        {users.length === 0 ? (
          overview.storeError === null ? <Dashed>{t("mcp.none")}</Dashed> : null
        ) : (
          users.map((server) => <McpServerCard key={server.key} s={server} onEdit={() => setEditing({ kind: "edit", server })} />)
        )}
      </Section>

      <Section
        title={t("mcp.project")}
        hint={project ? t("mcp.projectHint", { file: ".mcp.json", name: project.name }) : t("mcp.noProject")}
        name="project"
      >
        {project ? (
          <>
            {waiting.length > 0 ? (
              <div data-review-banner="">
                <Notice
                  tone="warn"
                  action={
                    <button
                      type="button"
                      data-action="open-review"
                      className={BUTTON_PRIMARY}
                      onClick={() => openDialog({ kind: "mcpReview", back: { kind: "settings", tab: "mcp" } })}
                    >
                      {t("mcp.bannerAction")}
                    </button>
                  }
                >
                  {t("mcp.banner")}
                </Notice>
              </div>
            ) : null}
            {!file.present ? <Dashed>{t("mcp.noProjectServers")}</Dashed> : null}
            {file.error !== null ? (
              <div data-file-error="">
                <Notice tone="error">
                  <span className="selectable">.mcp.json: {mcpErrorText(file.error)}</span>
                </Notice>
              </div>
            ) : null}
            {file.invalid.filter(isJsonObject).map((entry, index) => (
              <p key={index} data-invalid-entry="" className="selectable text-[12.5px] text-warning [overflow-wrap:anywhere]">
                <span className="font-mono">{revealedString(String(ownMember(entry, "name") ?? ""))}</span>: {mcpErrorText(ownMember(entry, "error") ?? "")}
              </p>
            ))}
            {projects.map((server) => (
              <McpServerCard key={server.key} s={server} />
            ))}
          </>
        ) : null}
      </Section>
    </div>
  );
}
