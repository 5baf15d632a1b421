// Source code in the dark or light code colours, with the highlighting size guard.
import type { CSSProperties } from "react";
import { Highlight, themes, type PrismTheme } from "prism-react-renderer";
import { useTranslation } from "react-i18next";
import { HIGHLIGHT_LIMIT, formatSize } from "../text/textUtils";
import { Prism } from "./prismLanguages";
import { SizeGuardedPre } from "./SizeGuardedPre";

// Our language names where the highlighter calls them differently.
const PRISM_NAMES: Record<string, string> = { html: "markup", shell: "bash" };

function themed(base: PrismTheme, color: string, backgroundColor: string): PrismTheme {
  return {
    plain: { color, backgroundColor },
    // Tokens keep their colours but never paint a background over the block's own.
    styles: base.styles.map((s) => ({ ...s, style: { ...s.style, backgroundColor: "transparent" } })),
  };
}

const DARK = themed(themes.vsDark, "#d4d4d4", "#1e1e1e");
const LIGHT = themed(themes.vsLight, "#000000", "#ffffff");

/** The code colours of the dark or the light theme. */
export function codeTheme(isDarkMode: boolean): PrismTheme {
  return isDarkMode ? DARK : LIGHT;
}

export interface HighlightedCodeProps {
  code: string;
  language: string;
  isDarkMode: boolean;
  style?: CSSProperties;
  /** Numbers each line in a gutter that copying the text leaves out. */
  showLineNumbers?: boolean;
}

/**
 * Tokens come back as plain strings that React puts into text nodes, so nothing in the code
 * can become markup; a language the highlighter lacks is tokenised as one plain run.
 */
export function HighlightedCode({ code, language, isDarkMode, style, showLineNumbers = false }: HighlightedCodeProps) {
  const { t } = useTranslation();
  const theme = codeTheme(isDarkMode);
  if (code.length > HIGHLIGHT_LIMIT) {
    return (
      <div>
        <div className="text-xs text-muted-foreground">
          {t("renderers.code.highlightDisabled", { size: formatSize(code.length) })}
        </div>
        <SizeGuardedPre content={code} style={{ margin: 0, ...theme.plain, ...style }} />
      </div>
    );
  }
  return (
    <Highlight prism={Prism} code={code} language={PRISM_NAMES[language] ?? language} theme={theme}>
      {({ className, style: preStyle, tokens, getLineProps, getTokenProps }) => (
        <pre className={className} style={{ ...preStyle, margin: 0, ...style }}>
          {tokens.map((line, i) => (
            <div key={i} {...getLineProps({ line })}>
              {showLineNumbers && (
                <span className="inline-block w-10 select-none pr-3 text-right opacity-50" aria-hidden>
                  {i + 1}
                </span>
              )}
              {line.map((token, j) => (
                <span key={j} {...getTokenProps({ token })} />
              ))}
            </div>
          ))}
        </pre>
      )}
    </Highlight>
  );
}
