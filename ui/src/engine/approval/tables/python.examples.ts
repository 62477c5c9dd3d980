import type { Examples } from "../examples";

export const pythonExamples: Examples = {
  covers: [
    ["pip install", "pip install -r requirements.txt"],
    ["uv pip list", "uv pip list --outdated"],
    // A glob that can only name files of one folder of the project.
    ["pytest", "pytest tests/t.py::test_x[1-2]"],
  ],
  asks: [
    // Writes outside the project.
    ["pip install", "pip install --user requests"],
    ["uv pip list", "uv pip install x"],
    ["pytest", "pytest tests/*/x.py"],
    ["pytest", "pytest ./*"],
    ["pytest", "pytest tests/../../*"],
    ["pytest", "pytest *"],
    ["pytest", "pytest tests/$X*"],
  ],
  offers: [
    ["uv pip list", "uv pip list", false],
    ["pytest tests/t.py::test_x[1-2]", "pytest", false],
  ],
};
