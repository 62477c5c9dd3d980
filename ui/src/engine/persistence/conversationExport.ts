// One conversation exported for reading, as Markdown or as JSON, and the file
// names the save dialog suggests.

import { hasReasoning, isoTime, type BackupConversation } from "./chatBackup";

const maxSlugChars = 60;

/** A file name from a title: folded to ASCII words joined by "-", at most 60 characters, then the extension. */
export function exportName(title: string, extension: "md" | "json"): string {
  const folded = title
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/ı/g, "i");
  const words = folded.replace(/[^A-Za-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  // The cut may end on a "-"; a name never ends in "-" before its extension.
  const slug = words.slice(0, maxSlugChars).toLowerCase().replace(/-+$/, "");
  return `${slug.length > 0 ? slug : "conversation"}.${extension}`;
}

/** The current date (UTC) as YYYY-MM-DD. */
function day(now: Date): string {
  return isoTime(now.getTime()).slice(0, 10);
}

export function backupFileName(now: Date): string {
  return `sohbet-yedegi-${day(now)}.json`;
}

export function accountDataFileName(now: Date): string {
  return `account-export-${day(now)}.json`;
}

/** The Markdown's words in the interface language; the assistant is always "Vexlo". */
export interface MarkdownLabels {
  user: string;
  exportedAt: string;
  character: string;
  stopped: string;
  failed: string;
  thinking: string;
  /** Holds "{seconds}". */
  seconds: string;
}

const assistantName = "Vexlo";

export function markdownOf(conversation: BackupConversation, labels: MarkdownLabels, now: Date): string {
  const lines = [`# ${conversation.title.replace(/\n/g, " ")}`, "", `_${labels.exportedAt}: ${isoTime(now.getTime())}_`];
  if (conversation.persona) lines.push("", `_${labels.character}: ${conversation.persona.name}_`);
  for (const message of conversation.messages) {
    const assistant = message.role === "assistant";
    lines.push("", `## ${assistant ? assistantName : labels.user}`, "", `<sub>${message.createdAt}</sub>`);
    if (assistant && hasReasoning(message)) {
      const ms = message.reasoningMs;
      const seconds =
        typeof ms === "number" ? ` · ${labels.seconds.replace("{seconds}", String(Math.max(1, Math.round(ms / 1000))))}` : "";
      lines.push("", `> **${labels.thinking}${seconds}**`);
      if (typeof message.reasoning === "string" && message.reasoning.length > 0) {
        lines.push(">");
        for (const line of message.reasoning.split(/\r\n|\r|\n/)) lines.push(line.length > 0 ? `> ${line}` : ">");
      }
    }
    lines.push("", message.content ?? "");
    if (message.status === "aborted") lines.push("", `_(${labels.stopped})_`);
    else if (message.status === "error") lines.push("", `_(${labels.failed})_`);
  }
  return `${lines.join("\n")}\n`;
}

/** The JSON export of one conversation, members in the export's order. */
export function jsonExportOf(conversation: BackupConversation, now: Date): object {
  return {
    exportedAt: isoTime(now.getTime()),
    conversation: {
      id: conversation.id,
      title: conversation.title,
      persona: conversation.persona?.name ?? null,
      createdAt: conversation.createdAt,
      updatedAt: conversation.updatedAt,
      messages: conversation.messages.map((message) => {
        const assistant = message.role === "assistant";
        const thinking =
          assistant && hasReasoning(message) ? { reasoning: message.reasoning ?? null, reasoningMs: message.reasoningMs ?? null } : {};
        return {
          role: message.role,
          author: assistant ? assistantName : "user",
          content: message.content,
          ...thinking,
          status: message.status,
          createdAt: message.createdAt,
        };
      }),
    },
  };
}
