// The page's modules import one another without circles: every relative
// import of every source file (type-only imports, re-exports and dynamic
// imports included) is an edge, and the graph must have no cycle. And the
// sources stand apart from the tests' support: no module the page is built
// from imports Vitest, a test file or a module of a `testing/` folder.

import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import ts from "typescript";
import { describe, expect, it } from "vitest";

const sourceRoot = path.dirname(fileURLToPath(import.meta.url));

function sourceFiles(folder: string, out: string[] = []): string[] {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) sourceFiles(full, out);
    else if (/\.(ts|tsx)$/.test(entry.name) && !entry.name.endsWith(".d.ts")) out.push(full);
  }
  return out;
}

/** The module a relative specifier names, among `known`; null for a package or an asset. */
function resolveImport(from: string, specifier: string, known: ReadonlySet<string>): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = path.resolve(path.dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, "index.ts"), path.join(base, "index.tsx")]) {
    if (known.has(candidate)) return candidate;
  }
  return null;
}

/** Each module and the modules it imports. */
function importGraph(files: readonly string[]): Map<string, string[]> {
  const known = new Set(files);
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const { importedFiles } = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
    const targets = importedFiles.map((entry) => resolveImport(file, entry.fileName, known)).filter((target) => target !== null);
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

/** Every circle of the graph, each as the modules along it (the first repeated at the end). */
function importCircles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  const circles: string[][] = [];
  const state = new Map<string, "open" | "done">();
  const trail: string[] = [];
  // Depth first without recursion, so a deep chain of imports cannot overflow the stack.
  for (const start of graph.keys()) {
    if (state.has(start)) continue;
    const stack: Array<{ node: string; next: number }> = [{ node: start, next: 0 }];
    state.set(start, "open");
    trail.push(start);
    while (stack.length > 0) {
      const top = stack[stack.length - 1]!;
      const targets = graph.get(top.node) ?? [];
      if (top.next === targets.length) {
        state.set(top.node, "done");
        trail.pop();
        stack.pop();
        continue;
      }
      const target = targets[top.next++]!;
      const seen = state.get(target);
      if (seen === "open") circles.push([...trail.slice(trail.indexOf(target)), target]);
      else if (seen === undefined) {
        state.set(target, "open");
        trail.push(target);
        stack.push({ node: target, next: 0 });
      }
    }
  }
  return circles;
}

/** A module only tests load: a test file, or one of a `testing/` folder. */
function isTestSupport(file: string): boolean {
  return /\.test\.tsx?$/.test(file) || file.split(path.sep).includes("testing");
}

/** The imports of the page's own modules that reach Vitest or the tests' support, as "importer -> imported". */
function testImportsOfSources(files: readonly string[]): string[] {
  const known = new Set(files);
  const found: string[] = [];
  for (const file of files.filter((each) => !isTestSupport(each))) {
    for (const { fileName } of ts.preProcessFile(readFileSync(file, "utf8"), true, true).importedFiles) {
      const target = resolveImport(file, fileName, known);
      const reaches = target === null ? /^(@?vitest)(\/|$)/.test(fileName) : isTestSupport(target);
      if (reaches) found.push(`${path.relative(sourceRoot, file)} -> ${target === null ? fileName : path.relative(sourceRoot, target)}`);
    }
  }
  return found;
}

describe("the import graph", () => {
  it("finds a circle of type-only imports and a re-export, and none in a chain", () => {
    const graph = new Map([
      ["a", ["b"]],
      ["b", ["c"]],
      ["c", ["a"]],
      ["d", ["a"]],
    ]);
    expect(importCircles(graph)).toEqual([["a", "b", "c", "a"]]);
    expect(importCircles(new Map([["x", ["y"]], ["y", []]]))).toEqual([]);
    const files = ["/m/a.ts", "/m/b.tsx", "/m/c/index.ts"];
    const known = new Set(files);
    expect(resolveImport("/m/a.ts", "./b", known)).toBe("/m/b.tsx");
    expect(resolveImport("/m/a.ts", "./c", known)).toBe("/m/c/index.ts");
    expect(resolveImport("/m/a.ts", "react", known)).toBeNull();
    const imports = ts.preProcessFile('import type { A } from "./a";\nexport { B } from "./b";\nconst c = () => import("./c");', true, true);
    expect(imports.importedFiles.map((entry) => entry.fileName)).toEqual(["./a", "./b", "./c"]);
  });

  it("of the page's sources has no circle", () => {
    const circles = importCircles(importGraph(sourceFiles(sourceRoot)));
    expect(circles.map((circle) => circle.map((file) => path.relative(sourceRoot, file)).join(" -> "))).toEqual([]);
  });
});

describe("the sources apart from the tests' support", () => {
  it("knows a test file and a testing folder's module from a source", () => {
    expect(isTestSupport(path.join(sourceRoot, "engine", "loop.test.ts"))).toBe(true);
    expect(isTestSupport(path.join(sourceRoot, "screens", "Box.test.tsx"))).toBe(true);
    expect(isTestSupport(path.join(sourceRoot, "engine", "testing", "fakeHost.ts"))).toBe(true);
    expect(isTestSupport(path.join(sourceRoot, "engine", "testingTools.ts"))).toBe(false);
  });

  it("no module the page is built from imports Vitest or a test's support", () => {
    expect(testImportsOfSources(sourceFiles(sourceRoot))).toEqual([]);
  });
});
