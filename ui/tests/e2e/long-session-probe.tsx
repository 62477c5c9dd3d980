// The conversation probe, and ways to store the long-session benchmark's
// 300-turn chat through the real store commands and list it in the sidebar,
// or to show it as it is, unchecked, with some replies made so that they
// cannot be drawn (as a fault elsewhere could leave them).

import { longSession } from "../../bench/long_session_fixture";
import { currentBucket } from "../../src/engine/persistence/buckets";
import { saveDocument } from "../../src/engine/persistence/saving";
import { listSessions } from "../../src/engine/persistence/sessions";
import { appStore } from "../../src/engine/store";
import "./conversation-probe";

const longChats = {
  /** Stores the chat as `id` and lists the chats. */
  async store(id: string, title: string): Promise<void> {
    await saveDocument(currentBucket(appStore.getState()), { ...longSession(Date.now(), id), title });
    await listSessions();
  },
  /** Shows a chat of `count` short turns as `id`: a one-line question and a reply of two short paragraphs each. */
  showShort(id: string, count: number): void {
    const now = Date.now();
    const turns = Array.from({ length: count }, (_, index) => ({
      id: `st${index}`,
      prompt: `Question ${index}`,
      startedAt: now - (count - index) * 60_000,
      endedAt: now - (count - index) * 60_000 + 1_000,
      status: "done" as const,
      blocks: [{ type: "text" as const, id: `sx${index}`, text: `Answer ${index}.\n\nA second line of answer ${index}, long enough to wrap a little in the column of the chat.` }],
      credits: 0,
      changes: [],
      kind: "normal" as const,
    }));
    appStore.setState({ session: { id, mode: "chat", title: "Short turns", createdAt: now, updatedAt: now, turns, api: [], todos: [], pendingNotes: [] } });
  },
  /** Shows the chat as `id`, unchecked, the replies of the turns at `broken` holding no text. */
  show(id: string, broken: number[]): void {
    const doc = longSession(Date.now(), id);
    for (const index of broken) {
      const turn = doc.turns[index]!;
      doc.turns[index] = { ...turn, blocks: turn.blocks.map((block) => ({ ...block, text: { not: "text" } }) as unknown as typeof block) };
    }
    appStore.setState({ session: doc });
  },
};

declare global {
  interface Window {
    vexloLongChats?: typeof longChats;
  }
}

window.vexloLongChats = longChats;
