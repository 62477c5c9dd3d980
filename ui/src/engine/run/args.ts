// Reading a tool call's raw arguments and checking them against the tool's schema.

import { isJsonObject, type JsonObject } from "../json";
import { builtinSchema, builtinToolNames, isBuiltinTool, type JsonSchema } from "../tools";

export type ArgumentsReading = { ok: true; args: JsonObject } | { ok: false; error: string };

/** Longest raw argument text of an MCP call, in UTF-16 code units. */
export const maxMcpArgumentsChars = 262_144;

function quoted(name: string): string {
  return `"${name}"`;
}

function hasOwn(object: object, name: string): boolean {
  return Object.prototype.hasOwnProperty.call(object, name);
}

function checkObject(schema: JsonSchema, value: unknown, label: string): string | undefined {
  if (!isJsonObject(value)) return `${label} must be a JSON object`;
  for (const name of schema.required ?? []) {
    if (!hasOwn(value, name) || value[name] === null) return `missing required property ${quoted(name)}`;
  }
  const properties = schema.properties ?? {};
  for (const [name, member] of Object.entries(value)) {
    if (!hasOwn(properties, name)) {
      if (schema.additionalProperties === false) return `unknown property ${quoted(name)}`;
      continue;
    }
    if (member === null) continue;
    const error = checkArguments(properties[name]!, member, `${label}.${name}`);
    if (error !== undefined) return error;
  }
  return undefined;
}

function checkArray(schema: JsonSchema, value: unknown, label: string): string | undefined {
  if (!Array.isArray(value)) return `${label} must be an array`;
  if (schema.minItems !== undefined && value.length < schema.minItems) {
    return `${label} needs at least ${schema.minItems} items`;
  }
  if (schema.maxItems !== undefined && value.length > schema.maxItems) {
    return `${label} allows at most ${schema.maxItems} items`;
  }
  if (schema.items !== undefined) {
    for (let index = 0; index < value.length; index += 1) {
      const error = checkArguments(schema.items, value[index], `${label}[${index}]`);
      if (error !== undefined) return error;
    }
  }
  return undefined;
}

/** The first error of `value` against `schema`, or undefined when it passes. `label` names the value ("arguments"). */
export function checkArguments(schema: JsonSchema, value: unknown, label = "arguments"): string | undefined {
  switch (schema.type) {
    case "object":
      return checkObject(schema, value, label);
    case "string":
      if (typeof value !== "string") return `${label} must be a string`;
      if (schema.enum !== undefined && !schema.enum.includes(value)) {
        return `${label} must be one of ${schema.enum.join(", ")}`;
      }
      return undefined;
    case "integer":
      return Number.isInteger(value) ? undefined : `${label} must be an integer`;
    case "number":
      return typeof value === "number" && Number.isFinite(value) ? undefined : `${label} must be a number`;
    case "boolean":
      return typeof value === "boolean" ? undefined : `${label} must be a boolean`;
    case "array":
      return checkArray(schema, value, label);
    default:
      return undefined;
  }
}

function invalidJson(message: string): string {
  return `Invalid JSON in tool arguments (${message}). Call the tool again with a valid JSON object.`;
}

function parseArguments(text: string): { ok: true; value: unknown } | { ok: false; error: string } {
  const source = text.trim().length === 0 ? "{}" : text;
  try {
    return { ok: true, value: JSON.parse(source) as unknown };
  } catch (error) {
    return { ok: false, error: invalidJson(error instanceof Error ? error.message : String(error)) };
  }
}

/** Reads the arguments of a call to an MCP tool; the server manager checks them against the schema. */
export function readMcpArguments(text: string): ArgumentsReading {
  if (text.length > maxMcpArgumentsChars) return { ok: false, error: "Arguments are too large." };
  const parsed = parseArguments(text);
  if (!parsed.ok) return parsed;
  if (!isJsonObject(parsed.value)) return { ok: false, error: "Tool arguments must be a JSON object." };
  return { ok: true, args: parsed.value };
}

/**
 * Reads the raw arguments of a call: MCP tools of the turn by `readMcpArguments`,
 * built-ins parsed and checked against their schema. Every failure is a text for the model.
 */
export function readToolArguments(name: string, text: string, mcpNames: ReadonlySet<string>): ArgumentsReading {
  if (mcpNames.has(name)) return readMcpArguments(text);
  if (!isBuiltinTool(name)) {
    const available = [...builtinToolNames, ...mcpNames].join(", ");
    return { ok: false, error: `Unknown tool ${quoted(name)}. Available tools: ${available}.` };
  }
  const parsed = parseArguments(text);
  if (!parsed.ok) return parsed;
  const error = checkArguments(builtinSchema(name), parsed.value, "arguments");
  if (error !== undefined) {
    return { ok: false, error: `Invalid arguments for ${name}: ${error}. Call the tool again with arguments matching its schema.` };
  }
  return { ok: true, args: parsed.value as JsonObject };
}
