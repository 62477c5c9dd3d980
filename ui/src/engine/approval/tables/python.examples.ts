import type { Examples } from "../examples";

export const pythonExamples: Examples = {
  covers: [
    ["pip install", "pip install -r requirements.txt"],
    ["uv pip list", "uv pip list --outdated"],
  ],
  asks: [
    // Writes outside the project.
    ["pip install", "pip install --user requests"],
    ["uv pip list", "uv pip install x"],
  ],
  offers: [["uv pip list", "uv pip list", false]],
};
