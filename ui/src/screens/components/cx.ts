/** The truthy parts joined with one blank: cx("a", false, null, "c") is "a c". */
export function cx(...parts: unknown[]): string {
  return parts.filter((part): part is string => typeof part === "string" && part !== "").join(" ");
}
