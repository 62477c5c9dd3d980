// The permissions page: the default mode of new sessions, the open project's
// allow list, and the always-allowed MCP tools.

import { useEffect, useState, type FormEvent } from "react";
import { useStore } from "zustand";

import { loadMcpRules, removeMcpRule, ruleServerName, type McpRulesList } from "../../engine/mcpRules";
import { setRules } from "../../engine/permissions";
import {
  isExactRule,
  isRefusedPrefix,
  maxPrefixChars,
  permModes,
  projectRules,
  typedRule,
  type AllowDocument,
  type AllowEntry,
} from "../../engine/policy";
import { changeSettings } from "../../engine/settings";
import { appStore, type PermMode } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { Card, IconButton, Notice, SegmentedControl } from "../components/bits";
import { IconClose } from "../components/icons";
import { BUTTON_SECONDARY, INPUT_CLASS, LINK_BUTTON } from "../components/looks";
import { SettingsPageHeader, SettingsRow } from "./blocks";

const ruleList = "divide-y divide-line overflow-hidden rounded-xl border border-line";
const ruleRow = "flex items-center gap-2 px-3 py-2 text-[13px]";

/** Removes one rule; its name says which. */
function RemoveButton({ rule, onClick }: { rule: string; onClick: () => void }) {
  const t = useT();
  return (
    <IconButton label={t("settings.removeRule", { rule })} action="remove" onClick={onClick} className="ml-auto p-1 hover:text-danger">
      <IconClose className="h-3.5 w-3.5" />
    </IconButton>
  );
}

/** What the form says of the rule typed last: why it was refused, or that it covers its exact command only. */
type RuleNote = { key: string; prefix: string; refused: boolean };

const refusalKeys = {
  operators: "settings.ruleOperators",
  openQuote: "settings.ruleOpenQuote",
  runsAny: "settings.ruleRefused",
  duplicate: "settings.ruleDuplicate",
} as const;

/** A stored command rule as the list shows it: one that covers nothing, one of its exact command, or a prefix. */
function CommandRule({ prefix }: { prefix: string }) {
  const t = useT();
  // A rule that covers nothing or one command only is shown whole, wrapping.
  const whole = "min-w-0 font-mono text-[12.5px] [overflow-wrap:anywhere]";
  if (isRefusedPrefix(prefix)) {
    return (
      <span data-refused="" className={`${whole} text-subtle`}>
        {t("settings.allowRefused", { prefix })}
      </span>
    );
  }
  if (isExactRule(prefix)) {
    return (
      <span data-exact="" className={`${whole} text-fg`}>
        {t("settings.allowExact", { prefix })}
      </span>
    );
  }
  return <span className="min-w-0 truncate font-mono text-[12.5px] text-fg">{t("settings.allowCommand", { prefix })}</span>;
}

export function AllowListEditor() {
  const t = useT();
  const project = useStore(appStore, (state) => state.project);
  const document = useStore(appStore, (state) => state.allowlists) as unknown as AllowDocument;
  const [prefix, setPrefix] = useState("");
  const [note, setNote] = useState<RuleNote | null>(null);
  if (!project) return <p className="text-[13px] text-muted">{t("settings.allowlistNoProject")}</p>;

  const rules = projectRules(document, project.key);
  const others = Object.entries(document)
    .filter(([key]) => key !== project.key)
    .reduce((sum, [, entries]) => sum + entries.length, 0);
  const update = (next: AllowEntry[]) => void setRules(project.key, next);
  const add = (event: FormEvent) => {
    event.preventDefault();
    if (prefix.trim().length === 0) return;
    const typed = typedRule(prefix, rules);
    if (typed.kind === "refused") {
      // The text stays, to be mended.
      setNote({ key: refusalKeys[typed.why], prefix: typed.prefix, refused: true });
      return;
    }
    update([...rules, { kind: "command", prefix: typed.prefix }]);
    setPrefix("");
    setNote(typed.exact ? { key: "settings.ruleAddedExact", prefix: typed.prefix, refused: false } : null);
  };

  return (
    <div data-allowlist={project.key} className="space-y-3">
      <p className="text-[13px] text-muted">{t("settings.allowlistProject", { name: project.name })}</p>
      <div className={ruleList}>
        {rules.length === 0 ? (
          <p className="px-3 py-2 text-[13px] text-subtle">{t("settings.allowlistEmpty")}</p>
        ) : (
          rules.map((rule, index) => (
            <div key={index} data-rule={rule.kind === "edits" ? "edits" : rule.prefix} className={ruleRow}>
              {rule.kind === "edits" ? (
                <span className="text-fg">{t("settings.allowEdits")}</span>
              ) : (
                <CommandRule prefix={rule.prefix} />
              )}
              <RemoveButton
                rule={rule.kind === "edits" ? t("settings.allowEdits") : rule.prefix}
                onClick={() => update(rules.filter((_, at) => at !== index))}
              />
            </div>
          ))
        )}
      </div>
      <form className="flex gap-2" onSubmit={add}>
        <input
          name="prefix"
          value={prefix}
          maxLength={maxPrefixChars}
          placeholder={t("settings.addPrefix")}
          aria-label={t("settings.addPrefix")}
          spellCheck={false}
          onChange={(event) => {
            setPrefix(event.target.value);
            setNote(null);
          }}
          className={`${INPUT_CLASS} font-mono`}
        />
        <button type="submit" className={BUTTON_SECONDARY} disabled={prefix.trim().length === 0}>
          {t("common.add")}
        </button>
      </form>
      {note ? (
        <p
          data-rule-note={note.refused ? "refused" : "exact"}
          role="status"
          className={`text-[12.5px] [overflow-wrap:anywhere] ${note.refused ? "text-danger" : "text-muted"}`}
        >
          {t(note.key, { prefix: note.prefix })}
        </p>
      ) : null}
      {rules.some((rule) => rule.kind === "edits") ? null : (
        <button type="button" data-action="allow-edits" className={LINK_BUTTON} onClick={() => update([...rules, { kind: "edits" }])}>
          + {t("settings.allowEdits")}
        </button>
      )}
      {others > 0 ? <p className="text-[12px] text-subtle">{t("settings.otherProjects", { n: others })}</p> : null}
    </div>
  );
}

/** Why the rules cannot be listed, where they would show: the MCP screen's words for a stored file that cannot be read, else the refusal. */
function McpRulesFailure({ list }: { list: Exclude<McpRulesList, { kind: "listed" }> }) {
  const t = useT();
  return (
    <div data-mcp-rules-failed={list.kind}>
      {list.kind === "unread" ? (
        <Notice tone="error" title={t("mcp.storeError")}>
          <span className="selectable font-mono text-[12px] [overflow-wrap:anywhere]">{list.file}</span>
        </Notice>
      ) : (
        <Notice tone="error">
          <span className="selectable [overflow-wrap:anywhere]">{list.text}</span>
        </Notice>
      )}
    </div>
  );
}

export function McpAllowRules() {
  const t = useT();
  const project = useStore(appStore, (state) => state.project);
  const [list, setList] = useState<McpRulesList | null>(null);
  useEffect(() => {
    let current = true;
    void loadMcpRules().then((loaded) => {
      if (current) setList(loaded);
    });
    return () => {
      current = false;
    };
  }, []);

  return (
    <Card title={t("mcp.rules")} dataAttr="mcp-rules">
      <p className="text-[13px] text-muted">{t("mcp.rulesHint")}</p>
      {list !== null && list.kind !== "listed" ? (
        <McpRulesFailure list={list} />
      ) : (
        <div data-mcp-rules={list === null ? "loading" : "loaded"} className={ruleList}>
          {list !== null && list.rules.length === 0 ? <p className="px-3 py-2 text-[13px] text-subtle">{t("mcp.rulesEmpty")}</p> : null}
          {(list?.rules ?? []).map((rule) => (
            <div key={`${rule.project} ${rule.server} ${rule.tool}`} data-mcp-rule={`${rule.server}/${rule.tool}`} className={ruleRow}>
              <span className="min-w-0 truncate font-mono text-[12.5px] text-fg">
                {ruleServerName(rule)} › {rule.tool}
              </span>
              <span className="shrink-0 text-[11.5px] text-subtle">
                {t("mcp.ruleProject", { name: project && rule.project === project.key ? project.name : rule.project })}
              </span>
              <RemoveButton rule={`${ruleServerName(rule)} › ${rule.tool}`} onClick={() => void removeMcpRule(rule).then(setList)} />
            </div>
          ))}
        </div>
      )}
    </Card>
  );
}

export function PermissionsPage() {
  const t = useT();
  const defaultMode = useStore(appStore, (state) => state.settings.defaultMode);
  return (
    <div className="space-y-5">
      <SettingsPageHeader title={t("settings.permissions")} />
      <Card dataAttr="default-mode">
        <div>
          <SettingsRow label={t("settings.defaultMode")} hint={t("settings.defaultModeHint")}>
            <SegmentedControl<PermMode>
              label={t("settings.defaultMode")}
              value={defaultMode}
              options={permModes.map((mode) => ({ v: mode, label: t(`perm.${mode}`) }))}
              onChange={(mode) => void changeSettings({ defaultMode: mode })}
            />
          </SettingsRow>
        </div>
      </Card>
      <Card title={t("settings.allowlist")} dataAttr="allowlist">
        <p className="text-[13px] text-muted">{t("settings.allowlistHint")}</p>
        <AllowListEditor />
      </Card>
      <McpAllowRules />
    </div>
  );
}
