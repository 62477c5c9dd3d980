// The update member of the page's store: the check's state and the install
// flow's phase, the code words of the update commands' failures, and the
// figures the update screens show (sizes and the download percentage).

import { isJsonObject } from "./json";

/** The reply of `update_check`. */
export interface UpdateInfo {
  available: boolean;
  currentVersion: string;
  version: string | null;
  notes: string | null;
  date: string | null;
  canInstall: boolean;
}

/** A message on the channel of `update_install`. */
export type UpdateEvent =
  | { kind: "started"; total: number | null }
  | { kind: "progress"; downloaded: number; total: number | null }
  | { kind: "verified" }
  | { kind: "installing" };

/** The code words the page knows, in this order; every other failure shows as "generic". */
export const UPDATE_ERROR_CODES = [
  "network",
  "unavailable",
  "manifest",
  "signature",
  "disk",
  "install",
  "insecure",
  "busy",
  "no_update",
] as const;

export type UpdateErrorCode = (typeof UPDATE_ERROR_CODES)[number] | "generic";

export type UpdateCheckState = "idle" | "checking" | "available" | "upToDate" | "error";
export type InstallPhase = "idle" | "confirm" | "downloading" | "installing" | "verified" | "error";

export interface UpdateInstall {
  phase: InstallPhase;
  downloaded: number;
  total: number | null;
  error: UpdateErrorCode | null;
}

export interface UpdateStatus {
  check: UpdateCheckState;
  /** The last successful check's reply when it found a release. */
  info: UpdateInfo | null;
  /** Set only by a manual check that failed. */
  checkError: UpdateErrorCode | null;
  install: UpdateInstall;
}

export function initialInstall(): UpdateInstall {
  return { phase: "idle", downloaded: 0, total: null, error: null };
}

export function initialUpdateState(): UpdateStatus {
  return { check: "idle", info: null, checkError: null, install: initialInstall() };
}

/** True while a download or an install is under way. */
export function isInstallBusy(update: UpdateStatus): boolean {
  return update.install.phase === "downloading" || update.install.phase === "installing";
}

/** The code of a rejection value: its `code` when the page knows it, else "generic". */
export function updateErrorCode(value: unknown): UpdateErrorCode {
  if (!isJsonObject(value)) return "generic";
  const code = value["code"];
  return typeof code === "string" && (UPDATE_ERROR_CODES as readonly string[]).includes(code)
    ? (code as UpdateErrorCode)
    : "generic";
}

/** The reply of `update_check` as the page keeps it; null when it is not one. */
export function readUpdateInfo(value: unknown): UpdateInfo | null {
  if (!isJsonObject(value) || typeof value["available"] !== "boolean") return null;
  const text = (member: string): string | null => {
    const v = value[member];
    return typeof v === "string" ? v : null;
  };
  return {
    available: value["available"],
    currentVersion: text("currentVersion") ?? "",
    version: text("version"),
    notes: text("notes"),
    date: text("date"),
    canInstall: value["canInstall"] === true,
  };
}

/** "1,023 B", "1 KB", "1.5 MB" (Turkish: "1.023 B", "1,5 MB"). */
export function formatByteSize(bytes: number, lang: string): string {
  const locale = lang === "tr" ? "tr-TR" : "en-US";
  const format = (value: number, digits: number): string =>
    new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(value);
  if (bytes < 1_024) return `${format(bytes, 0)} B`;
  if (bytes < 1_048_576) return `${format(bytes / 1_024, 0)} KB`;
  return `${format(bytes / 1_048_576, 1)} MB`;
}

/** The whole percentage downloaded, within 0 to 100; null while the total is unknown. */
export function downloadPercent(downloaded: number, total: number | null | undefined): number | null {
  if (total === null || total === undefined || !(total > 0)) return null;
  return Math.min(100, Math.max(0, Math.floor((downloaded / total) * 100)));
}
