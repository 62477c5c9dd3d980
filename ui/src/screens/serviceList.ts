// A list the service may not offer at all: its entries, or "unavailable"
// when the service has no such request (404 without an error code).

import { isNotFound } from "../engine/errors";
import { isJsonObject, ownMember, readEntries, type JsonValue } from "../engine/json";

export async function listOrUnavailable<T>(
  request: () => Promise<JsonValue>,
  member: string,
  read: (entry: unknown) => T | null,
): Promise<T[] | "unavailable"> {
  try {
    const reply = await request();
    return readEntries(isJsonObject(reply) ? ownMember(reply, member) : null, read);
  } catch (error) {
    if (isNotFound(error)) return "unavailable";
    throw error;
  }
}
