// The form that adds a user server or edits one. Values of environment
// variables and headers are secrets: typed only into password fields, sent
// with the save and forgotten when the form closes. On an edit an empty value
// keeps the stored one.

import { useRef, useState, type FormEvent } from "react";

import { mcpPanel } from "../../engine/mcpActions";
import { useT } from "../../i18n/useT";
import { SegmentedControl, Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { TextArea, TextField } from "../components/fields";
import { IconClose } from "../components/icons";
import { BUTTON_GHOST, BUTTON_PRIMARY, INPUT_CLASS, LINK_BUTTON } from "../components/looks";
import { formSubmit, initialFields, maxNameChars, timeoutRange, type FormFields } from "./mcpForm";
import type { ServerOverview } from "./mcpView";
import { McpActionError } from "./McpActionError";
import { SecretInput } from "./SecretInput";

export function McpServerForm({ initial, onDone }: { initial: ServerOverview | null; onDone: () => void }) {
  const t = useT();
  const editing = initial !== null && initial.scope === "user" ? initial : null;
  const [fields, setFields] = useState<FormFields>(() => initialFields(editing));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const nextRow = useRef(fields.rows.length + 1);

  const change = (patch: Partial<FormFields>) => setFields((old) => ({ ...old, ...patch }));
  const changeRow = (id: number, patch: { key?: string; value?: string }) =>
    setFields((old) => ({ ...old, rows: old.rows.map((row) => (row.id === id ? { ...row, ...patch } : row)) }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const { server, secrets, editing: editedName } = formSubmit(fields, editing);
    setSaving(true);
    const failure = await mcpPanel.save(server, secrets, editedName);
    setSaving(false);
    setError(failure);
    if (failure === null) onDone();
  };

  const stdio = fields.kind === "stdio";
  return (
    <form
      data-mcp-form={editing ? "edit" : "add"}
      onSubmit={(event) => void submit(event)}
      className="space-y-4 rounded-2xl border border-line-strong bg-surface px-5 py-4 shadow-card"
    >
      <h3 className="font-display text-[15px] font-semibold text-fg">
        {editing ? t("mcp.form.editTitle", { name: editing.name }) : t("mcp.form.addTitle")}
      </h3>
      <TextField
        name="name"
        label={t("mcp.form.name")}
        hint={t("mcp.form.nameHint")}
        value={fields.name}
        readOnly={editing !== null}
        autoFocus={editing === null}
        maxLength={maxNameChars}
        spellCheck={false}
        autoComplete="off"
        className="font-mono"
        onChange={(event) => change({ name: event.target.value })}
      />
      <div>
        <div className="mb-1 text-[12.5px] font-medium text-fg">{t("mcp.form.type")}</div>
        <SegmentedControl
          value={fields.kind}
          label={t("mcp.form.type")}
          options={[
            { v: "stdio", label: t("mcp.form.stdio") },
            { v: "http", label: t("mcp.form.http") },
          ]}
          onChange={(kind) => change({ kind })}
        />
      </div>
      {stdio ? (
        <>
          <TextField
            name="command"
            label={t("mcp.form.command")}
            hint={t("mcp.form.commandHint")}
            value={fields.command}
            placeholder="npx"
            spellCheck={false}
            autoComplete="off"
            className="font-mono"
            onChange={(event) => change({ command: event.target.value })}
          />
          <TextArea
            name="args"
            label={t("mcp.form.args")}
            hint={t("mcp.form.argsHint")}
            rows={3}
            value={fields.args}
            placeholder={"-y\n@modelcontextprotocol/server-everything"}
            spellCheck={false}
            className="font-mono"
            onChange={(event) => change({ args: event.target.value })}
          />
        </>
      ) : (
        <TextField
          name="url"
          label={t("mcp.form.url")}
          hint={t("mcp.form.urlHint")}
          value={fields.url}
          placeholder="https://mcp.example.com/mcp"
          spellCheck={false}
          autoComplete="off"
          className="font-mono"
          onChange={(event) => change({ url: event.target.value })}
        />
      )}
      <div data-rows="">
        <div className="text-[12.5px] font-medium text-fg">{t(stdio ? "mcp.form.env" : "mcp.form.headers")}</div>
        <p className="mb-2 text-[12px] leading-relaxed text-subtle">{t(stdio ? "mcp.form.envHint" : "mcp.form.headersHint")}</p>
        <div className="space-y-1.5">
          {fields.rows.map((row) => (
            <div key={row.id} data-row="" className="flex items-center gap-2">
              <input
                name="key"
                aria-label={t("mcp.form.key")}
                value={row.key}
                placeholder={t("mcp.form.key")}
                spellCheck={false}
                autoComplete="off"
                className={cx(INPUT_CLASS, "font-mono")}
                onChange={(event) => changeRow(row.id, { key: event.target.value })}
              />
              <SecretInput
                name="value"
                aria-label={t("mcp.form.value")}
                placeholder={t(editing ? "mcp.form.keepValue" : "mcp.form.value")}
                onValue={(value) => changeRow(row.id, { value })}
              />
              <button
                type="button"
                title={t("common.remove")}
                aria-label={t("common.remove")}
                data-action="remove-row"
                className="rounded-md p-1.5 text-subtle hover:bg-surface-2 hover:text-fg"
                onClick={() => change({ rows: fields.rows.filter((other) => other.id !== row.id) })}
              >
                <IconClose className="h-4 w-4" />
              </button>
            </div>
          ))}
        </div>
        <button
          type="button"
          data-action="add-row"
          className={cx(LINK_BUTTON, "mt-2")}
          onClick={() => {
            const id = nextRow.current;
            nextRow.current += 1;
            change({ rows: [...fields.rows, { id, key: "", value: "" }] });
          }}
        >
          + {t("mcp.form.addRow")}
        </button>
        <p className="mt-2 text-[12px] text-subtle">{t("mcp.form.secretsNote")}</p>
      </div>
      <TextField
        name="timeout"
        type="number"
        label={t("mcp.form.timeout")}
        min={timeoutRange.min}
        max={timeoutRange.max}
        step={1}
        value={fields.timeout}
        className="max-w-[10rem]"
        onChange={(event) => change({ timeout: event.target.value })}
      />
      <McpActionError text={error} name="form" />
      <div className="flex justify-end gap-2">
        <button type="button" data-action="cancel" className={BUTTON_GHOST} onClick={onDone}>
          {t("common.cancel")}
        </button>
        <button type="submit" data-action="save" className={BUTTON_PRIMARY} disabled={saving}>
          {saving ? <Spinner /> : null}
          {t("mcp.form.save")}
        </button>
      </div>
    </form>
  );
}
