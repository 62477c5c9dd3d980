// The shape of a text table: groups of groups, every leaf a plain text.

export type TextTree = { readonly [name: string]: string | TextTree };
