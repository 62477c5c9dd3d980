import { describe, expect, it } from "vitest";

import {
  builtinToolDefinitions,
  builtinToolNames,
  callSummary,
  isBuiltinTool,
  isPlanModeTool,
  planModeToolDefinitions,
  toolKind,
} from "./tools";

describe("the tool table", () => {
  it("lists the nine built-ins in order with their kinds", () => {
    expect(builtinToolDefinitions().map((d) => [d.name, toolKind(d.name)])).toEqual([
      ["read_file", "read"],
      ["list_dir", "read"],
      ["glob", "read"],
      ["grep", "read"],
      ["write_file", "edit"],
      ["edit_file", "edit"],
      ["run_command", "exec"],
      ["todo_write", "meta"],
      ["ask_user", "meta"],
    ]);
    expect(builtinToolNames).toHaveLength(9);
  });

  it("offers the read and meta tools in plan mode", () => {
    expect(planModeToolDefinitions().map((d) => d.name)).toEqual(["read_file", "list_dir", "glob", "grep", "todo_write", "ask_user"]);
    expect(["write_file", "edit_file", "run_command"].some(isPlanModeTool)).toBe(false);
  });

  it("knows only its own names", () => {
    expect(["read_file", "ask_user"].every(isBuiltinTool)).toBe(true);
    expect(["", "constructor", "hasOwnProperty", "Read_file", "mcp_x_y"].some(isBuiltinTool)).toBe(false);
    expect(toolKind("constructor")).toBeUndefined();
  });

  it("hands out copies", () => {
    const first = builtinToolDefinitions();
    first[0]!.description = "changed";
    expect(builtinToolDefinitions()[0]!.description).not.toBe("changed");
  });

  it("describes run_command for bash", () => {
    const run = builtinToolDefinitions().find((d) => d.name === "run_command")!;
    expect(run.description).toBe(
      "Run a bash command in the project root directory and return its combined output and exit code. Non-interactive (no stdin). Default timeout 120 s (max 600 s). Long output is truncated. Requires user approval unless the user allowed this command prefix.",
    );
    expect(run.parameters).toEqual({
      type: "object",
      properties: {
        command: { type: "string", description: "bash command line" },
        timeout_seconds: { type: "integer", description: "Timeout in seconds (optional, 1-600)" },
        description: { type: "string", description: "Short description of what the command does (optional)" },
      },
      required: ["command"],
      additionalProperties: false,
    });
  });

  it("gives todo_write and ask_user their array schemas", () => {
    const byName = new Map(builtinToolDefinitions().map((d) => [d.name, d.parameters]));
    expect(byName.get("todo_write")).toEqual({
      type: "object",
      properties: {
        todos: {
          type: "array",
          maxItems: 50,
          items: {
            type: "object",
            properties: {
              content: { type: "string", description: "Task description" },
              status: { type: "string", enum: ["pending", "in_progress", "completed"] },
            },
            required: ["content", "status"],
            additionalProperties: false,
          },
        },
      },
      required: ["todos"],
      additionalProperties: false,
    });
    expect(byName.get("ask_user")).toEqual({
      type: "object",
      properties: {
        question: { type: "string", description: "The question" },
        options: { type: "array", items: { type: "string" }, minItems: 2, maxItems: 6 },
        allow_other: { type: "boolean", description: "Let the user type a free-form answer (optional)" },
      },
      required: ["question", "options"],
      additionalProperties: false,
    });
    expect(byName.get("list_dir")).toEqual({
      type: "object",
      properties: { path: { type: "string", description: "Directory relative to the project root (optional, default: root)" } },
      additionalProperties: false,
    });
  });
});

describe("callSummary", () => {
  it.each<[string, unknown, string]>([
    ["read_file", { path: "src/a.ts" }, "src/a.ts"],
    ["write_file", { path: "b" }, "b"],
    ["edit_file", { path: 5 }, ""],
    ["list_dir", {}, "."],
    ["list_dir", { path: "" }, "."],
    ["list_dir", { path: null }, "."],
    ["list_dir", { path: "src" }, "src"],
    ["list_dir", { path: 3 }, ""],
    ["glob", { pattern: "**/*.ts" }, "**/*.ts"],
    ["grep", { pattern: "TODO" }, "TODO"],
    ["run_command", { command: "npm test" }, "npm test"],
    ["ask_user", { question: "Which?" }, "Which?"],
    ["todo_write", { todos: [{}, {}, {}] }, "3"],
    ["todo_write", { todos: "x" }, ""],
    ["mcp_x_y", { path: "a" }, ""],
    ["read_file", null, ""],
    ["read_file", undefined, ""],
  ])("%s %j", (name, args, summary) => {
    expect(callSummary(name, args)).toBe(summary);
  });
});
