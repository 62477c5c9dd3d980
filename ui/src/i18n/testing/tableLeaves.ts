// The leaves of a text table, for the tests that read the tables whole.

/** Every leaf of a table as key -> value (values of any type, to catch non-strings). */
export function tableLeaves(tree: unknown, prefix = "", out = new Map<string, unknown>()): Map<string, unknown> {
  for (const [name, value] of Object.entries(tree as Record<string, unknown>)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (value !== null && typeof value === "object" && !Array.isArray(value)) tableLeaves(value, key, out);
    else out.set(key, value);
  }
  return out;
}

/** The texts of a table as key and text, in order. */
export function tableTexts(tree: unknown): [string, string][] {
  return [...tableLeaves(tree)].filter((leaf): leaf is [string, string] => typeof leaf[1] === "string");
}
