import { describe, expect, it } from "vitest";

import { fieldItems, firstEnabled, placeMenu, stepHighlight, type MenuItem } from "./textMenu";

const enabledIds = (items: MenuItem[]) => items.filter((item) => item.enabled).map((item) => item.id);

describe("the text menu", () => {
  it("offers the field's items by its state", () => {
    const cases: [string, Parameters<typeof fieldItems>[0], string[]][] = [
      ["selection", { selected: true, readOnly: false, password: false, empty: false }, ["cut", "copy", "paste", "selectAll"]],
      ["no selection", { selected: false, readOnly: false, password: false, empty: false }, ["paste", "selectAll"]],
      ["password with selection", { selected: true, readOnly: false, password: true, empty: false }, ["paste", "selectAll"]],
      ["read-only with selection", { selected: true, readOnly: true, password: false, empty: false }, ["copy", "selectAll"]],
      ["empty", { selected: false, readOnly: false, password: false, empty: true }, ["paste"]],
      ["read-only and empty", { selected: false, readOnly: true, password: false, empty: true }, []],
    ];
    for (const [name, facts, expected] of cases) {
      const items = fieldItems(facts);
      expect(items.map((item) => item.id), name).toEqual(["cut", "copy", "paste", "selectAll"]);
      expect(enabledIds(items), name).toEqual(expected);
    }
  });

  it("moves the highlight over enabled items only, wrapping both ways", () => {
    const items = fieldItems({ selected: false, readOnly: false, password: false, empty: false });
    const first = firstEnabled(items);
    expect(items[first]!.id).toBe("paste");
    expect(items[stepHighlight(items, first, -1)]!.id).toBe("selectAll");
    expect(items[stepHighlight(items, first, 1)]!.id).toBe("selectAll");
    expect(items[stepHighlight(items, stepHighlight(items, first, 1), 1)]!.id).toBe("paste");
    const none = fieldItems({ selected: false, readOnly: true, password: false, empty: true });
    expect([firstEnabled(none), stepHighlight(none, -1, 1)]).toEqual([-1, -1]);
  });

  it("stays 4 pixels inside the window", () => {
    const window = { width: 1000, height: 700 };
    const menu = { width: 190, height: 140 };
    expect(placeMenu({ x: 100, y: 80 }, menu, window)).toEqual({ left: 100, top: 80 });
    expect(placeMenu({ x: 995, y: 699 }, menu, window)).toEqual({ left: 806, top: 556 });
    expect(placeMenu({ x: 0, y: 0 }, menu, window)).toEqual({ left: 4, top: 4 });
    expect(placeMenu({ x: 50, y: 50 }, { width: 2000, height: 2000 }, window)).toEqual({ left: 4, top: 4 });
  });
});
