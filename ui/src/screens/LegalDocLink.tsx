// A small inline button that opens one legal document in the page's viewer.

import { appStore } from "../engine/store";
import { useT } from "../i18n/useT";
import { IconFile } from "./components/icons";

export function LegalDocLink({ slug }: { slug: string }) {
  const t = useT();
  return (
    <button
      type="button"
      data-legal-link={slug}
      onClick={() => appStore.setState({ legal: slug })}
      className="inline-flex items-baseline gap-1 font-medium text-primary-text hover:underline"
    >
      <IconFile className="relative top-[2px] h-3.5 w-3.5 shrink-0" />
      {t(`legal.docs.${slug}`)}
    </button>
  );
}
