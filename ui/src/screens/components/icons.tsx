// The page's icons: fixed drawings on a 24-unit grid, stroked in the current
// text colour. Callers size them through className (for example "h-3.5 w-3.5").

import type { ReactNode, SVGProps } from "react";

export type IconProps = SVGProps<SVGSVGElement>;

export const ICON_BASE = {
  width: 16,
  height: 16,
  viewBox: "0 0 24 24",
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 1.8,
  strokeLinecap: "round",
  strokeLinejoin: "round",
  "aria-hidden": true,
} as const satisfies IconProps;

/** An icon component drawing `picture` with the default attributes, any of them overridable. */
export function makeIcon(picture: ReactNode, name: string) {
  const Icon = (props: IconProps) => (
    <svg {...ICON_BASE} {...props}>
      {picture}
    </svg>
  );
  Icon.displayName = name;
  return Icon;
}

const p = (d: string) => <path d={d} />;

export const IconPlus = makeIcon(p("M12 5v14M5 12h14"), "IconPlus");
export const IconSearch = makeIcon(<>{p("m20 20-4.2-4.2")}<circle cx="11" cy="11" r="6.5" /></>, "IconSearch");
export const IconFolder = makeIcon(p("M3.5 7.5A2 2 0 0 1 5.5 5.5h4l2 2.2h7a2 2 0 0 1 2 2v7.8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"), "IconFolder");
export const IconBranch = makeIcon(<><circle cx="6.5" cy="5.5" r="2" /><circle cx="6.5" cy="18.5" r="2" /><circle cx="17.5" cy="7.5" r="2" />{p("M6.5 7.5v9M17.5 9.5c0 4-6 3.5-10 7")}</>, "IconBranch");
export const IconSettings = makeIcon(<><circle cx="12" cy="12" r="3" />{p("M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 0 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 0 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 0 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 0 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z")}</>, "IconSettings");
export const IconSignOut = makeIcon(p("M9.5 20.5h-3a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2h3M16 16.5l4.5-4.5L16 7.5M20.5 12H9.5"), "IconSignOut");
export const IconChevronDown = makeIcon(p("m6 9 6 6 6-6"), "IconChevronDown");
export const IconChevronRight = makeIcon(p("m9 6 6 6-6 6"), "IconChevronRight");
export const IconArrowUp = makeIcon(p("M12 19V5M5.5 11.5 12 5l6.5 6.5"), "IconArrowUp");
export const IconArrowDown = makeIcon(p("M12 5v14M5.5 12.5 12 19l6.5-6.5"), "IconArrowDown");
export const IconStop = (props: IconProps) => (
  <svg {...ICON_BASE} stroke="none" fill="currentColor" {...props}>
    <rect x="6" y="6" width="12" height="12" rx="2" />
  </svg>
);
export const IconCopy = makeIcon(<><rect x="8.5" y="8.5" width="12" height="12" rx="2" />{p("M15.5 8.5v-3a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3")}</>, "IconCopy");
export const IconCheck = makeIcon(p("m5 12.5 4.5 4.5L19 7.5"), "IconCheck");
export const IconClose = makeIcon(p("M6 6l12 12M18 6 6 18"), "IconClose");
export const IconTrash = makeIcon(p("M4 6.5h16M9.5 6.5V4.5h5v2M6.5 6.5l.9 12.6a1.6 1.6 0 0 0 1.6 1.4h6a1.6 1.6 0 0 0 1.6-1.4l.9-12.6M10 10.5v6M14 10.5v6"), "IconTrash");
export const IconPencil = makeIcon(p("M4 20h16M5.5 15.5 15.8 5.2a2 2 0 0 1 2.8 0l.2.2a2 2 0 0 1 0 2.8L8.5 18.5H5.5z"), "IconPencil");
export const IconFile = makeIcon(p("M14 3.5H7a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-10zM14 3.5v5h5"), "IconFile");
export const IconFileEdit = makeIcon(p("M13 20.5H7a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2h7l5 5v3M14 3.5v5h5M14.5 20.5v-2.2l4.6-4.6a1.5 1.5 0 0 1 2.1 2.1l-4.6 4.7z"), "IconFileEdit");
export const IconFilePlus = makeIcon(p("M14 3.5H7a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-10zM14 3.5v5h5M12 11.5v6M9 14.5h6"), "IconFilePlus");
export const IconTerminal = makeIcon(p("m5 7.5 5 4.5-5 4.5M12.5 17.5h6.5"), "IconTerminal");
export const IconChecklist = makeIcon(<><rect x="3.5" y="4.5" width="7" height="7" rx="1.5" />{p("m5.2 8 1.3 1.3L9 6.8M14 6.5h6.5M14 12h6.5M4 17.5h16.5")}</>, "IconChecklist");
export const IconHelp = makeIcon(<><circle cx="12" cy="12" r="8.5" />{p("M9.6 9.4a2.5 2.5 0 0 1 4.8.9c0 1.7-2.4 2.2-2.4 3.7M12 17h.01")}</>, "IconHelp");
export const IconSparkles = makeIcon(p("M10 3.5 11.6 8.4 16.5 10l-4.9 1.6L10 16.5 8.4 11.6 3.5 10l4.9-1.6zM17.5 14l.9 2.6 2.6.9-2.6.9-.9 2.6-.9-2.6-2.6-.9 2.6-.9z"), "IconSparkles");
export const IconShield = makeIcon(p("M12 3.5 19 6v5.5c0 4.4-3 7.9-7 9-4-1.1-7-4.6-7-9V6z"), "IconShield");
export const IconUndo = makeIcon(p("M9 14.5 4.5 10 9 5.5M4.5 10H15a4.5 4.5 0 0 1 0 9h-3"), "IconUndo");
export const IconSidebar = makeIcon(<><rect x="3.5" y="4.5" width="17" height="15" rx="2" />{p("M9.5 4.5v15")}</>, "IconSidebar");
export const IconPanelRight = makeIcon(<><rect x="3.5" y="4.5" width="17" height="15" rx="2" />{p("M14.5 4.5v15")}</>, "IconPanelRight");
export const IconWarning = makeIcon(p("M10.3 4.4 2.9 17.3a2 2 0 0 0 1.7 3h14.8a2 2 0 0 0 1.7-3L13.7 4.4a2 2 0 0 0-3.4 0zM12 9.5v4M12 17h.01"), "IconWarning");
export const IconInfo = makeIcon(<><circle cx="12" cy="12" r="8.5" />{p("M12 11v5.5M12 7.8h.01")}</>, "IconInfo");
export const IconChat = makeIcon(p("M20.5 11.5a7.5 7.5 0 0 1-10.9 6.7L4 19.5l1.4-4.6A7.5 7.5 0 1 1 20.5 11.5z"), "IconChat");
export const IconCode = makeIcon(p("m8.5 7-5 5 5 5M15.5 7l5 5-5 5"), "IconCode");
export const IconExternal = makeIcon(p("M14 4.5h5.5V10M19.5 4.5 11 13M17.5 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8.5a2 2 0 0 1 2-2h4"), "IconExternal");
export const IconEye = makeIcon(<>{p("M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z")}<circle cx="12" cy="12" r="3" /></>, "IconEye");
export const IconAsk = makeIcon(p("M20.5 11.5a7.5 7.5 0 0 1-10.9 6.7L4 19.5l1.4-4.6A7.5 7.5 0 1 1 20.5 11.5zM10.4 9.6a1.8 1.8 0 0 1 3.4.8c0 1.2-1.8 1.5-1.8 2.6M12 15.3h.01"), "IconAsk");
export const IconRefresh = makeIcon(p("M20 11.5A8 8 0 0 0 6.3 6.3L4 8.5M4 4v4.5h4.5M4 12.5a8 8 0 0 0 13.7 5.2L20 15.5M20 20v-4.5h-4.5"), "IconRefresh");
export const IconMore = makeIcon(p("M5.5 12h.01M12 12h.01M18.5 12h.01"), "IconMore");
export const IconCircle = makeIcon(<circle cx="12" cy="12" r="8" />, "IconCircle");
export const IconCircleDot = makeIcon(<><circle cx="12" cy="12" r="8" /><circle cx="12" cy="12" r="3" fill="currentColor" /></>, "IconCircleDot");
export const IconDownload = makeIcon(p("M12 4v11M7 10.5l5 5 5-5M4.5 19.5h15"), "IconDownload");
export const IconCheckCircle = makeIcon(<><circle cx="12" cy="12" r="8.5" />{p("m8.3 12.3 2.5 2.5 5-5.3")}</>, "IconCheckCircle");
export const IconUser = makeIcon(<><circle cx="12" cy="8" r="3.8" />{p("M4.5 20a7.5 7.5 0 0 1 15 0")}</>, "IconUser");
export const IconCard = makeIcon(<><rect x="3" y="5.5" width="18" height="13" rx="2" />{p("M3 10h18M7 15h3")}</>, "IconCard");
export const IconGauge = makeIcon(p("M4.2 17.5a8.5 8.5 0 1 1 15.6 0M12 13.5l3.5-4"), "IconGauge");
export const IconSliders = makeIcon(p("M4 6.5h9M17 6.5h3M4 12h3M11 12h9M4 17.5h11M19 17.5h1M15 4.5v4M9 10v4M17 15.5v4"), "IconSliders");
export const IconDatabase = makeIcon(<><ellipse cx="12" cy="6" rx="7.5" ry="2.8" />{p("M4.5 6v12c0 1.5 3.4 2.8 7.5 2.8s7.5-1.3 7.5-2.8V6M4.5 12c0 1.5 3.4 2.8 7.5 2.8s7.5-1.3 7.5-2.8")}</>, "IconDatabase");
export const IconPalette = makeIcon(<>{p("M12 3.5a8.5 8.5 0 0 0 0 17c1.2 0 1.8-.8 1.8-1.7 0-1.3-1-1.6-1-2.6 0-.9.7-1.5 1.7-1.5h2.2a3.8 3.8 0 0 0 3.8-3.8c0-4.1-3.8-7.4-8.5-7.4z")}<circle cx="7.8" cy="11" r="1" /><circle cx="10.5" cy="7.5" r="1" /><circle cx="15" cy="8" r="1" /></>, "IconPalette");
export const IconLifebuoy = makeIcon(<><circle cx="12" cy="12" r="8.5" /><circle cx="12" cy="12" r="3.5" />{p("m6 6 3.5 3.5M14.5 14.5 18 18M18 6l-3.5 3.5M9.5 14.5 6 18")}</>, "IconLifebuoy");
export const IconWrench = makeIcon(p("M14.7 6.3a4 4 0 0 0 5 5l-9.4 9.4a2.1 2.1 0 0 1-3-3zM14.7 6.3a4 4 0 0 1 5-2.4l-2.6 2.6.4 2 2 .4 2.6-2.6a4 4 0 0 1-2.4 5"), "IconWrench");
export const IconSmile = makeIcon(<><circle cx="12" cy="12" r="8.5" />{p("M8.5 14a4.5 4.5 0 0 0 7 0M9 9.5h.01M15 9.5h.01")}</>, "IconSmile");
export const IconPin = makeIcon(p("M12 16.5V21M8 3.5h8M9 3.5v5.2L6.5 12v2.5h11V12L15 8.7V3.5"), "IconPin");
export const IconFlag = makeIcon(p("M5 21V4.5M5 4.5h11.5l-2 4 2 4H5"), "IconFlag");
export const IconMail = makeIcon(<><rect x="3" y="5.5" width="18" height="13" rx="2" />{p("m3.5 7 8.5 6 8.5-6")}</>, "IconMail");
export const IconLock = makeIcon(<><rect x="5" y="10.5" width="14" height="10" rx="2" />{p("M8 10.5V7.5a4 4 0 0 1 8 0v3")}</>, "IconLock");
export const IconArrowLeft = makeIcon(p("M19 12H5M11.5 5.5 5 12l6.5 6.5"), "IconArrowLeft");
export const IconUpload = makeIcon(p("M12 16V5M7 9.5l5-5 5 5M4.5 19.5h15"), "IconUpload");
export const IconBook = makeIcon(p("M4.5 5.5A2 2 0 0 1 6.5 3.5h13v14h-13a2 2 0 0 0-2 2zM4.5 19.5a2 2 0 0 0 2 2h13v-4"), "IconBook");
export const IconPlug = makeIcon(p("M9 3.5v4M15 3.5v4M6.5 7.5h11v3a5.5 5.5 0 0 1-11 0zM12 16v4.5"), "IconPlug");
export const IconKeyboard = makeIcon(<><rect x="2.5" y="6" width="19" height="12" rx="2" />{p("M6 10h.01M9.5 10h.01M13 10h.01M16.5 10h.01M8 14h8")}</>, "IconKeyboard");
export const IconGlobe = makeIcon(<><circle cx="12" cy="12" r="8.5" />{p("M3.5 12h17M12 3.5c2.3 2.4 3.5 5.2 3.5 8.5s-1.2 6.1-3.5 8.5c-2.3-2.4-3.5-5.2-3.5-8.5S9.7 5.9 12 3.5z")}</>, "IconGlobe");
