import { describe, expect, it } from "vitest";

import type { JsonObject } from "../../engine/json";
import { formSubmit, initialFields, type FormFields } from "./mcpForm";
import { readServer } from "./mcpView";

const server = (extra: JsonObject) =>
  readServer({ key: "u:a", scope: "user", name: "a", enabled: true, status: "connected", review: null, ...extra });

const fields = (patch: Partial<FormFields>): FormFields => ({ ...initialFields(null), ...patch });
const row = (id: number, key: string, value: string) => ({ id, key, value });

describe("the server form", () => {
  it.each([
    [
      "stdio with argument lines and a blank line between",
      fields({ name: " ref ", command: " node ", args: "/x/index.js\r\n\n stdio  \n", timeout: "" }),
      { name: "ref", transport: { kind: "stdio", command: "node", args: ["/x/index.js", " stdio  "], envKeys: [] }, enabled: true, disabledTools: [], timeoutSecs: 120 },
      "{}",
    ],
    [
      "http with header rows, blank keys dropped and empty values not sent",
      fields({ name: "h", kind: "http", url: " http://127.0.0.1:9/mcp ", command: "ignored", rows: [row(1, " X-Key ", "s3cret "), row(2, "  ", "lost"), row(3, "X-Other", "")], timeout: "30" }),
      { name: "h", transport: { kind: "http", url: "http://127.0.0.1:9/mcp", headerKeys: ["X-Key", "X-Other"] }, enabled: true, disabledTools: [], timeoutSecs: 30 },
      '{"X-Key":"s3cret "}',
    ],
    [
      "rows kept when the type changes, saved as environment keys",
      fields({ name: "e", kind: "stdio", command: "npx", rows: [row(1, "__proto__", "v"), row(2, "TOKEN", "t")] }),
      { name: "e", transport: { kind: "stdio", command: "npx", args: [], envKeys: ["__proto__", "TOKEN"] }, enabled: true, disabledTools: [], timeoutSecs: 120 },
      '{"__proto__":"v","TOKEN":"t"}',
    ],
  ])("sends %s", (_name, input, sent, secrets) => {
    const submit = formSubmit(input, null);
    expect(submit.server).toEqual(sent);
    expect(JSON.stringify(submit.secrets)).toBe(secrets);
    expect(submit.editing).toBeNull();
  });

  it("edits a user server: the stored keys with empty values, its switch and its name", () => {
    const stored = server({
      name: "hdr",
      enabled: false,
      timeoutSecs: 45,
      transport: { kind: "http", url: "http://127.0.0.1:1/mcp", headerKeys: ["X-Key", "X-Two"] },
    });
    const start = initialFields(stored);
    expect(start).toMatchObject({ name: "hdr", kind: "http", url: "http://127.0.0.1:1/mcp", args: "", timeout: "45" });
    expect(start.rows.map((r) => [r.key, r.value])).toEqual([
      ["X-Key", ""],
      ["X-Two", ""],
    ]);
    const submit = formSubmit(start, stored);
    expect(submit).toMatchObject({ editing: "hdr", server: { enabled: false, timeoutSecs: 45, transport: { headerKeys: ["X-Key", "X-Two"] } } });
    expect(Object.keys(submit.secrets)).toEqual([]);
  });
});
