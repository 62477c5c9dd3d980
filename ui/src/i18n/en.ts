// The English text table.

import type { TextTree } from ".";

export const en: TextTree = {};
