// A server's definition as a two-column list: program, arguments, working
// folder and environment, or address and headers. Where the project file
// writes a value, the value is shown in full; a value the user is asked for
// shows that mark. Given the approved definition, every part that changed
// shows its old value, an arrow and its new one. Everything here is text,
// and nothing of it passes unseen: characters that would not show (blank,
// invisible, direction-changing, line breaks) are drawn as their marks.

import type { ReactNode } from "react";

import { useT } from "../../i18n/useT";
import { revealedString } from "../approval/revealText";
import { cx } from "../components/cx";
import { definitionChanges, type DefinitionEntry, type FileValue, type SecretView, type TransportView } from "./mcpView";

function Row({ label, name, children }: { label: string; name: string; children: ReactNode }) {
  return (
    <div className="contents" data-def-row={name}>
      <dt className="pt-0.5 text-[12px] text-subtle">{label}</dt>
      <dd className="min-w-0 text-[12.5px] text-fg">{children}</dd>
    </div>
  );
}

const mono = "selectable font-mono text-[12.5px] whitespace-pre-wrap [overflow-wrap:anywhere]";

/** A value from the definition as text, its hidden characters as marks. */
function Shown({ text }: { text: string }) {
  return <span className={mono}>{revealedString(text)}</span>;
}

/** Old → new; an absent side shows a dash. */
function Change({ before, after }: { before: ReactNode; after: ReactNode }) {
  return (
    <span data-change="" className="inline-flex flex-wrap items-baseline gap-x-1.5">
      <span data-before="" className="text-danger line-through decoration-danger/60">
        {before ?? "—"}
      </span>
      <span aria-hidden="true" className="text-subtle">
        →
      </span>
      <span data-after="">{after ?? "—"}</span>
    </span>
  );
}

function ArgList({ args }: { args: readonly string[] }) {
  const t = useT();
  if (args.length === 0) return <span className="text-subtle">{t("mcp.noArgs")}</span>;
  return (
    <ol className="list-decimal space-y-0.5 pl-5 marker:text-subtle">
      {args.map((arg, index) => (
        <li key={index} className={mono} data-arg="">
          {revealedString(arg)}
        </li>
      ))}
    </ol>
  );
}

function Value({ value }: { value: FileValue }) {
  const t = useT();
  if (value.kind === "literal") {
    return (
      <span data-value="literal" className={mono}>
        {revealedString(value.value)}
      </span>
    );
  }
  return (
    <span data-value="asked" className="text-warning" title={t("mcp.reviewDialog.askValue")}>
      ? {t("mcp.reviewDialog.askValue")}
    </span>
  );
}

function KeyChip({ name, mark, tip }: { name: string; mark?: string; tip?: string }) {
  return (
    <span
      title={tip}
      className="selectable inline-flex items-center gap-1 rounded-md border border-line bg-surface-2 px-1.5 py-px font-mono text-[12px]"
    >
      {revealedString(name)}
      {mark ? <span className="text-subtle">{mark}</span> : null}
    </span>
  );
}

/** Entries with the values the project file gives: one line each, changed ones as old → new. */
function ValueEntries({ entries, changes }: { entries: readonly DefinitionEntry[]; changes: ReturnType<typeof definitionChanges> | null }) {
  const removed = changes ? [...changes.entries].filter(([key, change]) => change.after === null && !entries.some((e) => e.key === key)) : [];
  return (
    <ul className="space-y-1">
      {entries.map((entry) => {
        const change = changes?.entries.get(entry.key);
        return (
          <li key={entry.key} data-entry={entry.key} className="flex min-w-0 flex-wrap items-baseline gap-x-2">
            <KeyChip name={entry.key} />
            {change ? (
              <Change
                before={change.before ? <Value value={change.before} /> : null}
                after={entry.value ? <Value value={entry.value} /> : null}
              />
            ) : entry.value ? (
              <Value value={entry.value} />
            ) : null}
          </li>
        );
      })}
      {removed.map(([key, change]) => (
        <li key={`removed-${key}`} data-entry={key} className="flex min-w-0 flex-wrap items-baseline gap-x-2">
          <KeyChip name={key} />
          <Change before={change.before ? <Value value={change.before} /> : null} after={null} />
        </li>
      ))}
    </ul>
  );
}

export function McpDefinitionView({
  tr,
  secrets,
  changesFrom,
  dimmed = false,
}: {
  tr: TransportView;
  secrets?: readonly SecretView[];
  /** The approved definition: parts that differ from it show old → new. */
  changesFrom?: TransportView | null;
  dimmed?: boolean;
}) {
  const t = useT();
  const changes = changesFrom && changesFrom.kind === tr.kind ? definitionChanges(changesFrom, tr) : null;
  const withValues = tr.entries.some((entry) => entry.value !== null) || (changes !== null && changes.entries.size > 0);
  const secretOf = (key: string) => secrets?.find((secret) => secret.key === key);

  const entries =
    tr.entries.length === 0 && !(changes && changes.entries.size > 0) ? null : withValues ? (
      <ValueEntries entries={tr.entries} changes={changes} />
    ) : (
      <div className="flex flex-wrap gap-1.5">
        {tr.entries.map((entry) => {
          const secret = tr.kind === "stdio" ? secretOf(entry.key) : undefined;
          const fromFile = secret?.fromFile === true;
          return (
            <span key={entry.key} data-entry={entry.key}>
              <KeyChip
                name={entry.key}
                mark={secret ? (fromFile ? "·" : "?") : undefined}
                tip={secret ? t(fromFile ? "mcp.reviewDialog.fromFile" : "mcp.reviewDialog.askValue") : undefined}
              />
            </span>
          );
        })}
      </div>
    );

  return (
    <dl data-definition={tr.kind} className={cx("grid grid-cols-[9rem_minmax(0,1fr)] gap-x-3 gap-y-2", dimmed && "opacity-60")}>
      {tr.kind === "stdio" ? (
        <>
          <Row label={t("mcp.command")} name="command">
            {changes?.command ? (
              <Change before={<Shown text={changesFrom!.command} />} after={<Shown text={tr.command} />} />
            ) : (
              <Shown text={tr.command} />
            )}
          </Row>
          <Row label={t("mcp.args")} name="args">
            {changes?.args ? (
              <div className="space-y-1">
                <div data-before="" className="line-through decoration-danger/60 opacity-80">
                  <ArgList args={changesFrom!.args} />
                </div>
                <div className="text-subtle" aria-hidden="true">
                  ↓
                </div>
                <div data-after="">
                  <ArgList args={tr.args} />
                </div>
              </div>
            ) : (
              <ArgList args={tr.args} />
            )}
          </Row>
          <Row label={t("mcp.cwd")} name="cwd">
            <Shown text={tr.cwd} />
          </Row>
          {entries ? (
            <Row label={t("mcp.env")} name="env">
              {entries}
            </Row>
          ) : null}
        </>
      ) : (
        <>
          <Row label={t("mcp.url")} name="url">
            {changes?.url ? (
              <Change before={<Shown text={changesFrom!.url} />} after={<Shown text={tr.url} />} />
            ) : (
              <Shown text={tr.url} />
            )}
          </Row>
          {entries ? (
            <Row label={t("mcp.headers")} name="headers">
              {entries}
            </Row>
          ) : null}
        </>
      )}
    </dl>
  );
}
