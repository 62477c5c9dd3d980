// The user's local document: characters (personas) and custom instructions,
// how a stored value is read back, the persona rules, the built-in
// characters, and which character a chat request carries.

import { randomId } from "../ids";
import { isJsonObject, ownMember, readEntries } from "../json";
import type { Lang } from "./settingsDocument";
import { cutUnits } from "../text";

export interface Persona {
  id: string;
  name: string;
  description: string;
  instructions: string;
  avatar: string;
  createdAt: string;
  updatedAt: string;
}

export type PersonaRef =
  | { kind: "builtin"; key: string; name: string; avatar: string }
  | { kind: "user"; id: string; name: string; avatar: string };

export interface LocalDocument {
  personas: Persona[];
  customInstructions: string | null;
}

export const personaLimits = {
  idChars: 100,
  nameChars: 60,
  descriptionChars: 200,
  instructionsChars: 2_000,
  customInstructionsChars: 1_500,
  avatarChars: 16,
  maxPersonas: 30,
} as const;

const epochText = "1970-01-01T00:00:00.000Z";

export function emptyLocalDocument(): LocalDocument {
  return { personas: [], customInstructions: null };
}

/** Custom instructions as kept: the first 1,500 characters, untrimmed; null when blank. */
export function keptCustomInstructions(value: unknown): string | null {
  if (typeof value !== "string" || value.trim().length === 0) return null;
  return cutUnits(value, personaLimits.customInstructionsChars);
}

const forbiddenInAvatar = /[\s<>"'`&]/u;
const lettersOrNumbers = /^[\p{L}\p{N}]{1,2}$/u;
const pictographic = /\p{Extended_Pictographic}/u;
/** A flag: two regional indicators. */
const flag = /^\p{Regional_Indicator}{2}$/u;
/** A keycap: a digit, "#" or "*", an optional emoji selector and the enclosing keycap. */
const keycap = /^[0-9#*]\uFE0F?\u20E3$/u;

function graphemes(text: string): string[] {
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    return Array.from(new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text), (part) => part.segment);
  }
  return Array.from(text);
}

/** One emoji (flags and keycaps included), or one or two letters or digits. */
export function validAvatar(text: string): boolean {
  const avatar = text.trim();
  if (avatar.length === 0 || avatar.length > personaLimits.avatarChars || forbiddenInAvatar.test(avatar)) return false;
  if (flag.test(avatar) || keycap.test(avatar)) return true;
  const count = graphemes(avatar).length;
  if (count < 1 || count > 2) return false;
  return lettersOrNumbers.test(avatar) || (count === 1 && pictographic.test(avatar));
}

/** The first character of the trimmed name, upper-cased by the Turkish rules; "?" for none. */
export function defaultAvatar(name: string): string {
  const first = name.trim().codePointAt(0);
  return first === undefined ? "?" : String.fromCodePoint(first).toLocaleUpperCase("tr-TR");
}

function avatarFor(avatar: unknown, name: string): string {
  return typeof avatar === "string" && validAvatar(avatar) ? avatar.trim() : defaultAvatar(name);
}

function readPersona(entry: unknown): Persona | null {
  if (!isJsonObject(entry)) return null;
  const id = ownMember(entry, "id");
  const name = ownMember(entry, "name");
  const instructions = ownMember(entry, "instructions");
  if (typeof id !== "string" || typeof name !== "string" || typeof instructions !== "string") return null;
  const description = ownMember(entry, "description");
  const createdAt = ownMember(entry, "createdAt");
  const updatedAt = ownMember(entry, "updatedAt");
  return {
    id: cutUnits(id, personaLimits.idChars),
    name: cutUnits(name, personaLimits.nameChars),
    description: typeof description === "string" ? cutUnits(description, personaLimits.descriptionChars) : "",
    instructions: cutUnits(instructions, personaLimits.instructionsChars),
    avatar: avatarFor(ownMember(entry, "avatar"), name),
    createdAt: typeof createdAt === "string" ? createdAt : epochText,
    updatedAt: typeof updatedAt === "string" ? updatedAt : epochText,
  };
}

/** The local document for a stored value (any JSON, or null). */
export function readLocalDocument(value: unknown): LocalDocument {
  const object = isJsonObject(value) ? value : {};
  return {
    personas: readEntries(ownMember(object, "personas"), readPersona),
    customInstructions: keptCustomInstructions(ownMember(object, "customInstructions")),
  };
}

export interface PersonaForm {
  id?: string;
  name: string;
  description: string;
  instructions: string;
  avatar: string;
}

export type PersonaFieldError = "required" | "tooLong" | "avatarInvalid";
export type PersonaFormErrors = Partial<Record<"name" | "description" | "instructions" | "avatar", PersonaFieldError>>;

export function checkPersonaForm(form: PersonaForm): PersonaFormErrors {
  const errors: PersonaFormErrors = {};
  const name = form.name.trim();
  if (name.length === 0) errors.name = "required";
  else if (name.length > personaLimits.nameChars) errors.name = "tooLong";
  if (form.description.trim().length > personaLimits.descriptionChars) errors.description = "tooLong";
  const instructions = form.instructions.trim();
  if (instructions.length === 0) errors.instructions = "required";
  else if (instructions.length > personaLimits.instructionsChars) errors.instructions = "tooLong";
  if (form.avatar.trim().length > 0 && !validAvatar(form.avatar)) errors.avatar = "avatarInvalid";
  return errors;
}

export class PersonaLimitError extends Error {
  constructor() {
    super("persona_limit");
    this.name = "PersonaLimitError";
  }
}

/** A form's fields as a persona keeps them: trimmed, cut to their limits, a valid avatar or the name's. */
export function personaFields(form: Omit<PersonaForm, "id">): Pick<Persona, "name" | "description" | "instructions" | "avatar"> {
  const name = cutUnits(form.name.trim(), personaLimits.nameChars);
  return {
    name,
    description: cutUnits(form.description.trim(), personaLimits.descriptionChars),
    instructions: cutUnits(form.instructions.trim(), personaLimits.instructionsChars),
    avatar: avatarFor(form.avatar, name),
  };
}

/** Adds the persona of the form, or replaces the one with its id; at most 30 personas. */
export function putPersona(list: readonly Persona[], form: PersonaForm, now: Date): { list: Persona[]; persona: Persona } {
  const existing = form.id === undefined ? undefined : list.find((persona) => persona.id === form.id);
  if (!existing && list.length >= personaLimits.maxPersonas) throw new PersonaLimitError();
  const stamp = now.toISOString();
  const persona: Persona = {
    id: existing?.id ?? randomId("p"),
    ...personaFields(form),
    createdAt: existing?.createdAt ?? stamp,
    updatedAt: stamp,
  };
  const next = existing ? list.map((entry) => (entry === existing ? persona : entry)) : [...list, persona];
  return { list: next, persona };
}

export interface BuiltinCharacter {
  key: string;
  avatar: string;
  name: Record<Lang, string>;
  description: Record<Lang, string>;
}

export const builtinCharacters: readonly BuiltinCharacter[] = [
  {
    key: "editor",
    avatar: "\u270D\uFE0F",
    name: { en: "Tough editor", tr: "Sert editör" },
    description: {
      en: "Edits your writing bluntly and makes it tighter.",
      tr: "Metinlerinizi açık sözlü biçimde düzeltir ve sadeleştirir.",
    },
  },
  {
    key: "code-reviewer",
    avatar: "\u{1F9D1}\u200D\u{1F4BB}",
    name: { en: "Code reviewer", tr: "Kod gözden geçiren" },
    description: {
      en: "Reviews your code for bugs, security and readability.",
      tr: "Kodunuzu hatalar, güvenlik ve okunabilirlik açısından inceler.",
    },
  },
  {
    key: "english-partner",
    avatar: "\u{1F5E3}\uFE0F",
    name: { en: "English practice partner", tr: "İngilizce pratik partneri" },
    description: {
      en: "Chats in English and gently corrects your mistakes.",
      tr: "İngilizce sohbet eder, hatalarınızı nazikçe düzeltir.",
    },
  },
  {
    key: "brainstorm",
    avatar: "\u{1F4A1}",
    name: { en: "Brainstorming partner", tr: "Beyin fırtınası ortağı" },
    description: {
      en: "Generates lots of ideas, then helps you pick the best.",
      tr: "Bol fikir üretir, sonra en iyilerini birlikte seçersiniz.",
    },
  },
  {
    key: "storyteller",
    avatar: "\u{1F4D6}",
    name: { en: "Storyteller", tr: "Hikâye anlatıcı" },
    description: {
      en: "Writes engaging stories in the genre you want.",
      tr: "İstediğiniz türde sürükleyici hikâyeler yazar.",
    },
  },
  {
    key: "interview-coach",
    avatar: "\u{1F3AF}",
    name: { en: "Interview coach", tr: "Mülakat koçu" },
    description: {
      en: "Prepares you for job interviews and gives feedback.",
      tr: "İş görüşmesine hazırlar, cevaplarınıza geri bildirim verir.",
    },
  },
];

/** The reference a chat keeps to its character; a built-in one's name in `lang`. */
export function personaRef(character: BuiltinCharacter | Persona, lang: Lang): PersonaRef {
  if ("key" in character) {
    return { kind: "builtin", key: character.key, name: character.name[lang], avatar: character.avatar };
  }
  return { kind: "user", id: character.id, name: character.name, avatar: character.avatar };
}

export type RequestPersona = { builtin: string } | { name: string; instructions: string };

/** What a chat request carries for its character; undefined for none (or a deleted one). */
export function personaForRequest(ref: PersonaRef | null | undefined, personas: readonly Persona[]): RequestPersona | undefined {
  if (!ref) return undefined;
  if (ref.kind === "builtin") {
    return builtinCharacters.some((character) => character.key === ref.key) ? { builtin: ref.key } : undefined;
  }
  const persona = personas.find((entry) => entry.id === ref.id);
  return persona ? { name: persona.name, instructions: persona.instructions } : undefined;
}

/** A stored character reference, or null when it is not a usable one. */
export function readPersonaRef(value: unknown): PersonaRef | null {
  if (!isJsonObject(value)) return null;
  const kind = ownMember(value, "kind");
  const name = ownMember(value, "name");
  const avatar = ownMember(value, "avatar");
  const text = (member: unknown): string => (typeof member === "string" ? member : "");
  if (kind === "builtin") {
    return { ...value, kind, key: text(ownMember(value, "key")), name: text(name), avatar: text(avatar) } as PersonaRef;
  }
  if (kind === "user") {
    return { ...value, kind, id: text(ownMember(value, "id")), name: text(name), avatar: text(avatar) } as PersonaRef;
  }
  return null;
}
