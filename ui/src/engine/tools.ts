// The built-in tool table: kinds, the definitions the model reads, plan mode and call summaries.

import { isJsonObject, ownMember, type JsonObject } from "./json";

/** A JSON schema as the engine writes and checks it. */
export interface JsonSchema {
  type?: string;
  description?: string;
  properties?: Record<string, JsonSchema>;
  required?: string[];
  additionalProperties?: boolean;
  enum?: string[];
  items?: JsonSchema;
  minItems?: number;
  maxItems?: number;
}

/** A tool definition as sent in the `tools` member of an agent request. */
export interface ToolDefinition {
  name: string;
  description: string;
  parameters: JsonSchema | JsonObject;
}

export type ToolKind = "read" | "edit" | "exec" | "meta";

export type BuiltinToolName =
  | "read_file"
  | "list_dir"
  | "glob"
  | "grep"
  | "write_file"
  | "edit_file"
  | "run_command"
  | "todo_write"
  | "ask_user";

const toolKinds: ReadonlyMap<string, ToolKind> = new Map<BuiltinToolName, ToolKind>([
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

/** The built-in names in the order of the `tools` list. */
export const builtinToolNames: readonly BuiltinToolName[] = [
  "read_file",
  "list_dir",
  "glob",
  "grep",
  "write_file",
  "edit_file",
  "run_command",
  "todo_write",
  "ask_user",
];

const planModeTools: ReadonlySet<string> = new Set<BuiltinToolName>([
  "read_file",
  "list_dir",
  "glob",
  "grep",
  "todo_write",
  "ask_user",
]);

export function isBuiltinTool(name: string): name is BuiltinToolName {
  return toolKinds.has(name);
}

/** The kind of a built-in tool; undefined for every other name. */
export function toolKind(name: string): ToolKind | undefined {
  return toolKinds.get(name);
}

function prop(type: string, description: string): JsonSchema {
  return { type, description };
}

function objectSchema(properties: Record<string, JsonSchema>, required: string[]): JsonSchema {
  const schema: JsonSchema = { type: "object", properties };
  if (required.length > 0) schema.required = required;
  schema.additionalProperties = false;
  return schema;
}

const projectPath = "File path relative to the project root";

const builtinDefinitions: Record<BuiltinToolName, ToolDefinition> = {
  read_file: {
    name: "read_file",
    description:
      "Read a UTF-8 text file from the project. Paths are relative to the project root. Output lines are prefixed with their 1-based line number and a tab. Use offset/limit for large files. Binary files cannot be read.",
    parameters: objectSchema(
      {
        path: prop("string", "File path relative to the project root, e.g. src/main.ts"),
        offset: prop("integer", "1-based line number to start from (optional)"),
        limit: prop("integer", "Maximum number of lines to return (optional, default 2000)"),
      },
      ["path"],
    ),
  },
  list_dir: {
    name: "list_dir",
    description:
      "List the entries of a directory in the project (directories end with '/'). Defaults to the project root.",
    parameters: objectSchema({ path: prop("string", "Directory relative to the project root (optional, default: root)") }, []),
  },
  glob: {
    name: "glob",
    description:
      "Find files by glob pattern (e.g. '**/*.ts', 'src/**/test_*.py'). A pattern without '/' matches at any depth. Respects .gitignore. Results are sorted by modification time (newest first).",
    parameters: objectSchema(
      {
        pattern: prop("string", "Glob pattern"),
        path: prop("string", "Directory to search in, relative to the project root (optional)"),
      },
      ["pattern"],
    ),
  },
  grep: {
    name: "grep",
    description:
      "Search file contents with a regular expression (RE2 syntax). Respects .gitignore, skips binary and very large files. Returns 'path:line: text' lines.",
    parameters: objectSchema(
      {
        pattern: prop("string", "Regular expression"),
        path: prop("string", "File or directory to search, relative to the project root (optional)"),
        include: prop("string", "Glob filter for file names, e.g. '*.ts' (optional)"),
        case_insensitive: prop("boolean", "Case-insensitive match (optional)"),
        max_results: prop("integer", "Maximum matching lines (optional, max 300)"),
      },
      ["pattern"],
    ),
  },
  write_file: {
    name: "write_file",
    description:
      "Create a new file or completely overwrite an existing one with the given content. Prefer edit_file for changing existing files. Requires user approval unless the user allowed edits.",
    parameters: objectSchema(
      { path: prop("string", projectPath), content: prop("string", "Full new file content") },
      ["path", "content"],
    ),
  },
  edit_file: {
    name: "edit_file",
    description:
      "Replace an exact string in an existing file. old_string must match the file content exactly (including whitespace and indentation) and must be unique in the file unless replace_all is true. Read the file first. Requires user approval unless the user allowed edits.",
    parameters: objectSchema(
      {
        path: prop("string", projectPath),
        old_string: prop("string", "Exact text to replace"),
        new_string: prop("string", "Replacement text"),
        replace_all: prop("boolean", "Replace every occurrence (optional, default false)"),
      },
      ["path", "old_string", "new_string"],
    ),
  },
  run_command: {
    name: "run_command",
    description:
      "Run a bash command in the project root directory and return its combined output and exit code. Non-interactive (no stdin). Default timeout 120 s (max 600 s). Long output is truncated. Requires user approval unless the user allowed this command prefix.",
    parameters: objectSchema(
      {
        command: prop("string", "bash command line"),
        timeout_seconds: prop("integer", "Timeout in seconds (optional, 1-600)"),
        description: prop("string", "Short description of what the command does (optional)"),
      },
      ["command"],
    ),
  },
  todo_write: {
    name: "todo_write",
    description:
      "Create or update the task list shown to the user. Send the COMPLETE list every time. Use it for multi-step work; keep exactly one task in_progress while working.",
    parameters: objectSchema(
      {
        todos: {
          type: "array",
          maxItems: 50,
          items: objectSchema(
            {
              content: prop("string", "Task description"),
              status: { type: "string", enum: ["pending", "in_progress", "completed"] },
            },
            ["content", "status"],
          ),
        },
      },
      ["todos"],
    ),
  },
  ask_user: {
    name: "ask_user",
    description:
      "Ask the user a multiple-choice question when a decision is genuinely needed. The tool result is the user's answer. Keep options short (2-6).",
    parameters: objectSchema(
      {
        question: prop("string", "The question"),
        options: { type: "array", items: { type: "string" }, minItems: 2, maxItems: 6 },
        allow_other: prop("boolean", "Let the user type a free-form answer (optional)"),
      },
      ["question", "options"],
    ),
  },
};

/** The schema a built-in tool's arguments are checked against. */
export function builtinSchema(name: BuiltinToolName): JsonSchema {
  return builtinDefinitions[name].parameters as JsonSchema;
}

/** Fresh copies, so a caller that edits a definition never changes the table. */
function copyDefinition(definition: ToolDefinition): ToolDefinition {
  return structuredClone(definition);
}

/** The definitions of every built-in tool, in order. */
export function builtinToolDefinitions(): ToolDefinition[] {
  return builtinToolNames.map((name) => copyDefinition(builtinDefinitions[name]));
}

/** The definitions of the built-ins offered in plan mode, in order. */
export function planModeToolDefinitions(): ToolDefinition[] {
  return builtinToolNames.filter((name) => planModeTools.has(name)).map((name) => copyDefinition(builtinDefinitions[name]));
}

export function isPlanModeTool(name: string): boolean {
  return planModeTools.has(name);
}

function stringArgument(args: JsonObject, name: string): string {
  const value = ownMember(args, name);
  return typeof value === "string" ? value : "";
}

/** The short text the screens show for a call. */
export function callSummary(name: string, args: unknown): string {
  if (!isJsonObject(args)) return "";
  switch (name) {
    case "read_file":
    case "write_file":
    case "edit_file":
      return stringArgument(args, "path");
    case "list_dir": {
      const path = ownMember(args, "path");
      if (path === undefined || path === null || path === "") return ".";
      return typeof path === "string" ? path : "";
    }
    case "glob":
    case "grep":
      return stringArgument(args, "pattern");
    case "run_command":
      return stringArgument(args, "command");
    case "ask_user":
      return stringArgument(args, "question");
    case "todo_write": {
      const todos = ownMember(args, "todos");
      return Array.isArray(todos) ? String(todos.length) : "";
    }
    default:
      return "";
  }
}
