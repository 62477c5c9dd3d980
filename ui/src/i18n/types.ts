// The shape of a text table (groups of groups, every leaf a plain text) and
// the two interface languages.

export type TextTree = { readonly [name: string]: string | TextTree };

export type Lang = "en" | "tr";
