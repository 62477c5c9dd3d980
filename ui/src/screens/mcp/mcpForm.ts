// The server form's fields and what a submit sends: the user server, its
// secret values by key, and the name of the server it edits.

import type { JsonObject } from "../../engine/json";
import type { ServerOverview } from "./mcpView";

export const defaultTimeoutSecs = 120;
export const timeoutRange = { min: 5, max: 600 } as const;
export const maxNameChars = 40;
export const maxSecretChars = 2_000;

/** One key/value row: an environment variable (stdio) or a header (http). The value is a secret. */
export interface FormRow {
  id: number;
  key: string;
  value: string;
}

export interface FormFields {
  name: string;
  kind: "stdio" | "http";
  command: string;
  /** The arguments, one a line. */
  args: string;
  url: string;
  rows: FormRow[];
  /** As typed; empty saves the default. */
  timeout: string;
}

/** The fields that start the form: the user server being edited, or a new one. */
export function initialFields(initial: ServerOverview | null): FormFields {
  if (!initial) return { name: "", kind: "stdio", command: "", args: "", url: "", rows: [], timeout: String(defaultTimeoutSecs) };
  const { transport } = initial;
  return {
    name: initial.name,
    kind: transport.kind,
    command: transport.kind === "stdio" ? transport.command : "",
    args: transport.kind === "stdio" ? transport.args.join("\n") : "",
    url: transport.kind === "http" ? transport.url : "",
    rows: transport.entries.map((entry, index) => ({ id: index + 1, key: entry.key, value: "" })),
    timeout: String(initial.timeoutSecs),
  };
}

export interface FormSubmit {
  server: JsonObject;
  secrets: Record<string, string>;
  editing: string | null;
}

/**
 * What a submit sends. Keys are trimmed and empty ones dropped; argument lines
 * are kept as written, empty ones dropped; a row sends its value only when it
 * has one, so on an edit an empty value keeps the stored one.
 */
export function formSubmit(fields: FormFields, initial: ServerOverview | null): FormSubmit {
  const keys = fields.rows.map((row) => row.key.trim()).filter((key) => key !== "");
  const transport: JsonObject =
    fields.kind === "stdio"
      ? {
          kind: "stdio",
          command: fields.command.trim(),
          args: fields.args.split(/\r?\n/).filter((line) => line !== ""),
          envKeys: keys,
        }
      : { kind: "http", url: fields.url.trim(), headerKeys: keys };
  const timeout = fields.timeout.trim();
  const server: JsonObject = {
    name: fields.name.trim(),
    transport,
    enabled: initial ? initial.enabled : true,
    disabledTools: [],
    timeoutSecs: timeout === "" ? defaultTimeoutSecs : Number(timeout),
  };
  // A map without a prototype, so that a key such as "__proto__" is a key like any other.
  const secrets: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const row of fields.rows) {
    const key = row.key.trim();
    if (key !== "" && row.value !== "") secrets[key] = row.value;
  }
  return { server, secrets, editing: initial ? initial.name : null };
}
