import { describe, expect, it } from "vitest";

import { checkArguments, readMcpArguments, readToolArguments } from "./args";
import type { JsonSchema } from "../tools";

const noMcp: ReadonlySet<string> = new Set();

function refusal(name: string, text: string, mcp: ReadonlySet<string> = noMcp): string | undefined {
  const reading = readToolArguments(name, text, mcp);
  return reading.ok ? undefined : reading.error;
}

const invalid = (tool: string, detail: string): string =>
  `Invalid arguments for ${tool}: ${detail}. Call the tool again with arguments matching its schema.`;

describe("readToolArguments for built-ins", () => {
  it.each<[string, string, string, string | undefined]>([
    ["read_file without path", "read_file", "{}", 'missing required property "path"'],
    ["read_file with a null path", "read_file", '{"path":null}', 'missing required property "path"'],
    ["read_file with an extra member", "read_file", '{"path":"a","encoding":"utf8"}', 'unknown property "encoding"'],
    ["read_file with a fractional offset", "read_file", '{"path":"a","offset":1.5}', "arguments.offset must be an integer"],
    ["read_file with a negative offset", "read_file", '{"path":"a","offset":-5}', undefined],
    ["read_file with a null limit", "read_file", '{"path":"a","limit":null}', undefined],
    ["read_file with a numeric path", "read_file", '{"path":5}', "arguments.path must be a string"],
    ["read_file with a text offset", "read_file", '{"path":"a","offset":"3"}', "arguments.offset must be an integer"],
    ["list_dir with an empty text", "list_dir", "", undefined],
    ["list_dir with blanks", "list_dir", " \n ", undefined],
    ["grep with a text flag", "grep", '{"pattern":"x","case_insensitive":"yes"}', "arguments.case_insensitive must be a boolean"],
    ["grep with a member order that puts the unknown first", "grep", '{"zzz":1,"pattern":5}', 'unknown property "zzz"'],
    ["todo_write with a bad status", "todo_write", '{"todos":[{"content":"a","status":"pending"},{"content":"b","status":"done"}]}', "arguments.todos[1].status must be one of pending, in_progress, completed"],
    ["todo_write with an item missing its status", "todo_write", '{"todos":[{"content":"a"}]}', 'missing required property "status"'],
    ["todo_write with an extra item member", "todo_write", '{"todos":[{"content":"a","status":"pending","id":1}]}', 'unknown property "id"'],
    ["todo_write with a text list", "todo_write", '{"todos":"x"}', "arguments.todos must be an array"],
    ["todo_write with an item that is not an object", "todo_write", '{"todos":[[]]}', "arguments.todos[0] must be a JSON object"],
    ["ask_user with one option", "ask_user", '{"question":"q","options":["a"]}', "arguments.options needs at least 2 items"],
    ["ask_user with seven options", "ask_user", '{"question":"q","options":["1","2","3","4","5","6","7"]}', "arguments.options allows at most 6 items"],
    ["ask_user with a numeric option", "ask_user", '{"question":"q","options":["a",2]}', "arguments.options[1] must be a string"],
    ["ask_user that passes", "ask_user", '{"question":"q","options":["a","b"],"allow_other":true}', undefined],
    ["run_command with its timeout", "run_command", '{"command":"ls","timeout_seconds":900}', undefined],
    ["arguments that are an array", "write_file", "[1]", "arguments must be a JSON object"],
    ["arguments that are null", "edit_file", "null", "arguments must be a JSON object"],
  ])("%s", (_, tool, text, detail) => {
    expect(refusal(tool, text)).toBe(detail === undefined ? undefined : invalid(tool, detail));
  });

  it("answers the parsed object of a call that passes", () => {
    expect(readToolArguments("glob", '{"pattern":"*.ts","path":"src"}', noMcp)).toEqual({
      ok: true,
      args: { pattern: "*.ts", path: "src" },
    });
    expect(readToolArguments("list_dir", "", noMcp)).toEqual({ ok: true, args: {} });
  });

  it("refuses text that is not JSON with the reader's message", () => {
    const error = refusal("read_file", '{"path":');
    expect(error).toMatch(/^Invalid JSON in tool arguments \(.+\)\. Call the tool again with a valid JSON object\.$/);
  });

  it("lists the built-ins and the exposed MCP names for an unknown tool", () => {
    expect(refusal("delete_everything", "{}", new Set(["mcp_a_b", "mcp_c_d"]))).toBe(
      'Unknown tool "delete_everything". Available tools: read_file, list_dir, glob, grep, write_file, edit_file, run_command, todo_write, ask_user, mcp_a_b, mcp_c_d.',
    );
    expect(refusal("toString", "{}")).toBe(
      'Unknown tool "toString". Available tools: read_file, list_dir, glob, grep, write_file, edit_file, run_command, todo_write, ask_user.',
    );
  });

  it("reads an exposed MCP name as MCP arguments, without a schema check", () => {
    expect(readToolArguments("mcp_a_b", '{"anything":[1]}', new Set(["mcp_a_b"]))).toEqual({ ok: true, args: { anything: [1] } });
  });
});

describe("readMcpArguments", () => {
  it.each<[string, string, string | undefined]>([
    ["an empty text", "", undefined],
    ["an object", '{"q":1}', undefined],
    ["an array", "[1]", "Tool arguments must be a JSON object."],
    ["null", "null", "Tool arguments must be a JSON object."],
    ["a number", "5", "Tool arguments must be a JSON object."],
    ["262,145 characters, before parsing", "x".repeat(262_145), "Arguments are too large."],
  ])("%s", (_, text, error) => {
    const reading = readMcpArguments(text);
    expect(reading.ok ? undefined : reading.error).toBe(error);
  });

  it("accepts 262,144 characters", () => {
    const text = `{"a":"${"x".repeat(262_144 - 8)}"}`;
    expect(text).toHaveLength(262_144);
    expect(readMcpArguments(text).ok).toBe(true);
  });

  it("refuses invalid JSON with the invalid-JSON text", () => {
    const reading = readMcpArguments("{oops}");
    expect(reading.ok ? "" : reading.error).toMatch(/^Invalid JSON in tool arguments \(/);
  });
});

describe("checkArguments by type", () => {
  it.each<[JsonSchema, unknown, string | undefined]>([
    [{ type: "integer" }, 3, undefined],
    [{ type: "integer" }, 3.5, "v must be an integer"],
    [{ type: "integer" }, Infinity, "v must be an integer"],
    [{ type: "integer" }, "3", "v must be an integer"],
    [{ type: "number" }, 3.5, undefined],
    [{ type: "number" }, NaN, "v must be a number"],
    [{ type: "number" }, -Infinity, "v must be a number"],
    [{ type: "boolean" }, 0, "v must be a boolean"],
    [{ type: "string", enum: ["a", "b"] }, "c", "v must be one of a, b"],
    [{ type: "string" }, null, "v must be a string"],
    [{ type: "array", minItems: 1 }, [], "v needs at least 1 items"],
    [{ type: "array", items: { type: "array", items: { type: "integer" } } }, [[1], [2, "x"]], "v[1][1] must be an integer"],
    [{ type: "object" }, [], "v must be a JSON object"],
    [{ type: "object", properties: { a: { type: "object", properties: { b: { type: "string" } } } } }, { a: { b: 1 } }, "v.a.b must be a string"],
    [{ type: "object", properties: {} }, { extra: 1 }, undefined],
    [{ type: "object", required: ["a", "b"] }, { b: 1 }, 'missing required property "a"'],
    [{ type: "object", properties: {}, additionalProperties: false }, { constructor: 1 }, 'unknown property "constructor"'],
    [{ type: "null" }, "anything", undefined],
    [{}, "anything", undefined],
  ])("%j with %j", (schema, value, error) => {
    expect(checkArguments(schema, value, "v")).toBe(error);
  });
});
