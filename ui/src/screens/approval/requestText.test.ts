import { describe, expect, it } from "vitest";

import { translator } from "../../i18n";
import { alwaysOffer, approvalTitleKey, onlyOnceKey, type CommandRequest, type EditRequest } from "./requestText";

const resolve = () => undefined;
const edit = (tool: EditRequest["tool"], oldContent: string | null, oldIsBinary = false): EditRequest => ({
  callId: "c1",
  tool,
  path: "a.txt",
  preview: { path: "a.txt", oldContent, newContent: "new\n", oldIsBinary, replacements: 0, oldHash: null },
  resolve,
});
const command = (suggestedPrefix: string | undefined, operators: boolean): CommandRequest => ({
  callId: "c2",
  tool: "run_command",
  command: "npm run build",
  ...(suggestedPrefix === undefined ? {} : { suggestedPrefix }),
  operators,
  resolve,
});
const t = translator("en");

describe("the texts of an approval request", () => {
  it.each([
    ["a write to a new file", edit("write_file", null), "approval.titleNew"],
    ["a write over a text file", edit("write_file", "old\n"), "approval.titleWrite"],
    ["a write over a binary file", edit("write_file", null, true), "approval.titleWrite"],
    ["an edit", edit("edit_file", "old\n"), "approval.titleEdit"],
    ["a command", command("npm run build", false), "approval.titleCommand"],
  ])("%s is titled %s", (_name, request, key) => {
    expect(approvalTitleKey(request)).toBe(key);
  });

  it.each([
    [
      "an edit allows all edits, named with its card to a screen reader",
      edit("edit_file", "old\n"),
      { label: "Always allow edits in this project", name: "Always allow edits in this project: Edit this file? a.txt" },
    ],
    [
      "a new file's card is named with its own title and its path, marks shown",
      { ...edit("write_file", null), path: "a\u202e.txt" },
      { label: "Always allow edits in this project", name: "Always allow edits in this project: Create this file? a⟨U+202E⟩.txt" },
    ],
    [
      "a command with a prefix allows that prefix",
      command("npm run build", false),
      { label: "Always allow in this project, this command and longer ones beginning with it: \u201cnpm run build\u201d", prefix: "npm run build" },
    ],
    [
      "a rule of the exact command says so",
      command("sed -n 1p README.md", false),
      {
        label: "Always allow in this project, this exact command only: \u201csed -n 1p README.md\u201d",
        prefix: "sed -n 1p README.md",
        exact: true,
      },
    ],
    ["a chained command allows nothing for good", command("ls", true), null],
    ["a command without a prefix neither", command("", false), null],
    ["nor one whose prefix is absent", command(undefined, false), null],
  ])("%s", (_name, request, offer) => {
    expect(alwaysOffer(request, t)).toEqual(offer);
  });
});

describe("why a command can only be allowed once", () => {
  const python = "python3 - <<'PY'\nimport sys\nprint(sys.argv); x = (1 | 2) > 0\nfor i in range(3): print(i)\nPY\n";
  it.each([
    ["a single here-document, whatever its lines hold", python, "approval.operatorsHereDocument"],
    ["one with an unquoted end word and tabs before it", "cat <<-EOF\n\tline; two\n\tEOF", "approval.operatorsHereDocument"],
    ["one whose end word never comes", "cat <<END\na | b", "approval.operatorsHereDocument"],
    ["one written to a file: the here-document first", "cat > out.txt <<'EOF'\nx\nEOF", "approval.operatorsHereDocument"],
    ["one chained after another command", `cd src && ${python}`, "approval.operators"],
    ["a command after the end word", "cat <<EOF\nx\nEOF\nrm -rf build", "approval.operators"],
    ["a pipe", "ls | head", "approval.operators"],
    ["two lines", "ls\ntouch pwned", "approval.operators"],
    ["a substitution", "echo $(whoami)", "approval.operatorsSubstitution"],
    ["a subshell", "(cd src; make)", "approval.operators"],
    ["backticks", "echo `id`", "approval.operatorsSubstitution"],
    ["a here-string", "grep x <<< \"$text\"", "approval.operatorsRedirect"],
    ["a redirection", "ls > out.txt", "approval.operatorsRedirect"],
    ["a typographic quote", "rm \u201c-rf\u201d", "approval.operatorsTypographic"],
  ])("%s", (_name, text, key) => {
    expect(onlyOnceKey(text)).toBe(key);
  });
});
