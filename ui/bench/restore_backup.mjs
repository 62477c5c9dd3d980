// The backup both restore benchmarks restore (Chromium through the bridge,
// ui/bench/restore_page_bench.mjs, and the app's own window,
// bench/restore_window_bench.py): `count` chats of ten turns each, every
// answer some 500 characters with a list and a link, in the page's backup
// format, Turkish and ASCII text mixed (about 9 MB for 1,000 chats).
//
//   node ui/bench/restore_backup.mjs FILE [COUNT]   writes it to FILE (1,000 chats by default)
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const words = "Bu bir deneme cümlesi, lorem ipsum dolor sit amet; çalışma planı ve öneriler. ";
/** An answer of some 500 characters: a paragraph, a list of three and a link. */
const answer = (n) =>
  `Yanıt ${n}: ${words.repeat(2)}\n\n- birinci madde: ${words}\n- ikinci madde: ${words}\n- üçüncü madde: ${words}\n\n` +
  `Ayrıntılar için [belgelere](https://example.com/docs/${n}) bakın.`;

/** The backup's JSON text. */
export function backupText(count) {
  const at = (n) => new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString();
  const conversations = Array.from({ length: count }, (_, c) => ({
    id: `bench-${c}`,
    title: `Sohbet ${c}`,
    createdAt: at(c),
    updatedAt: at(c + 5),
    pinnedAt: null,
    persona: null,
    messages: Array.from({ length: 20 }, (_, m) => ({
      id: `m${c}x${m}`,
      role: m % 2 === 0 ? "user" : "assistant",
      content: m % 2 === 0 ? `Soru ${m}: ${words}` : answer(m),
      status: "complete",
      ...(m % 2 === 1 ? { finish: "stop" } : {}),
      createdAt: at(c + m),
    })),
  }));
  return JSON.stringify({ format: "chat-backup", version: 2, exportedAt: at(0), conversations, personas: [], settings: { customInstructions: null } });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  writeFileSync(process.argv[2], backupText(Number(process.argv[3] ?? 1_000)));
}
