// A measured span written where it is shown, in the interface language.
import { useTranslation } from "react-i18next";
import { formatElapsed, type ElapsedStyle } from "../format";

export function Elapsed({ ms, ...style }: { ms: number } & ElapsedStyle) {
  const { t, i18n } = useTranslation();
  return <>{formatElapsed(ms, t, i18n.language, style)}</>;
}
