// The conversation probe, and a way to store the long-session benchmark's
// 300-turn chat through the real store commands (with some replies made so
// that they cannot be drawn) and list it in the sidebar.

import { longSession } from "../../bench/long_session_fixture";
import { currentBucket } from "../../src/engine/buckets";
import { saveDocument } from "../../src/engine/saving";
import { listSessions } from "../../src/engine/sessions";
import { appStore } from "../../src/engine/store";
import "./conversation-probe";

const longChats = {
  /** Stores the chat as `id`, the replies of the turns at `broken` holding no text, and lists the chats. */
  async store(id: string, title: string, broken: number[] = []): Promise<void> {
    const doc = longSession(Date.now(), id);
    doc.title = title;
    for (const index of broken) {
      const turn = doc.turns[index]!;
      doc.turns[index] = { ...turn, blocks: turn.blocks.map((block) => ({ ...block, text: { not: "text" } }) as unknown as typeof block) };
    }
    await saveDocument(currentBucket(appStore.getState()), doc);
    await listSessions();
  },
};

declare global {
  interface Window {
    vexloLongChats?: typeof longChats;
  }
}

window.vexloLongChats = longChats;
