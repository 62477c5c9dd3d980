// The Turkish text table.

import type { TextTree } from ".";

export const tr: TextTree = {};
