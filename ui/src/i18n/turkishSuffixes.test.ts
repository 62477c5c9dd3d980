// Turkish suffixes after the app's name follow its last vowel: "Vexlo" ends
// in "o", so a suffix starts with a buffer consonant (or the d of -da, -dan)
// and its first vowel is "a" (two-way harmony) or "u" (four-way): Vexlo'ya,
// Vexlo'yu, Vexlo'nun, Vexlo'dan. Checked in the page's tables and in every
// text of the native side.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

import { TEXT_TABLES } from ".";
import { tableTexts } from "./testing/tableLeaves";

const nameSuffix = /Vexlo['’]([a-zçğıöşü]*)/giu;

/** Whether a Turkish suffix fits after "Vexlo". */
function suffixFits(suffix: string): boolean {
  const lower = suffix.toLocaleLowerCase("tr");
  const firstVowel = /[aeıioöuü]/u.exec(lower)?.[0];
  return /^[yndsl]/u.test(lower) && (firstVowel === "a" || firstVowel === "u");
}

/** The suffixes after "Vexlo'" in a text that do not fit; an English possessive ("Vexlo's") only where English may stand. */
function misfits(text: string, english: boolean): string[] {
  return [...text.matchAll(nameSuffix)].map((found) => found[1]!).filter((suffix) => !(english && suffix === "s") && !suffixFits(suffix));
}

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(file);
    return /\.(cpp|h)$/.test(entry.name) ? [file] : [];
  });
}

describe("Turkish suffixes after Vexlo", () => {
  it.each([
    ["Vexlo'ya giriş yap", true],
    ["Vexlo'yu güncelle", true],
    ["Vexlo'nun kendi araçları", true],
    ["Vexlo'dan çık", true],
    ["Vexlo'da", true],
    ["Vexlo'yla", true],
    ["Vexlo'su", true],
    ["Vexlo'ye giriş yap", false],
    ["Vexlo'yi güncelle", false],
    ["Vexlo'nin kendi araçları", false],
    ["Vexlo'den çık", false],
    ["Vexlo'yı", false],
    ["Vexlo'a", false],
    ["Vexlo'ta", false],
    ["VEXLO'YE", false],
    ["Vexlo’ye", false],
  ])("%s fits: %s", (text, fits) => {
    expect(misfits(text, false)).toEqual(fits ? [] : [expect.any(String)]);
  });

  it("fit in every text of the page's tables", () => {
    const wrong = [...tableTexts(TEXT_TABLES.tr).map(([key, text]) => [key, text, false] as const), ...tableTexts(TEXT_TABLES.en).map(([key, text]) => [key, text, true] as const)]
      .filter(([, text, english]) => misfits(text, english).length > 0)
      .map(([key, text]) => `${key}: ${text}`);
    expect(wrong).toEqual([]);
    expect(tableTexts(TEXT_TABLES.tr).filter(([, text]) => /Vexlo'/.test(text)).length).toBeGreaterThan(0);
  });

  it("fit in every text of the native side", () => {
    const root = path.resolve(__dirname, "../../../src");
    const wrong = sourceFiles(root).flatMap((file) =>
      readFileSync(file, "utf8")
        .split("\n")
        .filter((line) => misfits(line, true).length > 0)
        .map((line) => `${path.relative(root, file)}: ${line.trim()}`),
    );
    expect(wrong).toEqual([]);
    expect(readFileSync(path.join(root, "shell", "shell_texts.cpp"), "utf8")).toMatch(/Vexlo'/);
  });
});
