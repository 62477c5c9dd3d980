// The English text table, put together from its three parts. Their top-level
// groups are disjoint, so no part replaces a group of another. A later part
// adds its file here.

import type { TextTree } from "./types";
import { accountTexts } from "./en/account";
import { coreTexts } from "./en/core";
import { desktopTexts } from "./en/desktop";

export const en: TextTree = { ...coreTexts, ...accountTexts, ...desktopTexts };
