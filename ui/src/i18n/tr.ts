// The Turkish text table, put together from its three parts. Their top-level
// groups are disjoint, so no part replaces a group of another. A later part
// adds its file here.

import type { TextTree } from "./types";
import { accountTexts } from "./tr/account";
import { coreTexts } from "./tr/core";
import { desktopTexts } from "./tr/desktop";

export const tr: TextTree = { ...coreTexts, ...accountTexts, ...desktopTexts };
