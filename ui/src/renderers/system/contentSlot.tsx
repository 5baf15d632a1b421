// The content-array renderer lives with the tool renderers, which in turn use the renderers
// here; the viewer hands it in through this context so the two layers need not import each
// other. Without it, text blocks are drawn as text and other blocks are left out.
import { createContext, useContext, type ComponentType } from "react";
import { isObject } from "../content/model";
import { HighlightedText, type SearchState } from "../text/HighlightedText";

export type ContentArrayComponent = ComponentType<{ content: unknown[] } & SearchState>;

function TextBlocks({ content, searchQuery, isCurrentMatch, currentMatchIndex }: { content: unknown[] } & SearchState) {
  return (
    <div className="space-y-1">
      {content.map((b, i) =>
        isObject(b) && b.type === "text" && typeof b.text === "string" ? (
          <div key={i} className="whitespace-pre-wrap break-words">
            <HighlightedText text={b.text} searchQuery={searchQuery} isCurrentMatch={isCurrentMatch} currentMatchIndex={currentMatchIndex} />
          </div>
        ) : null,
      )}
    </div>
  );
}

const ContentArrayContext = createContext<ContentArrayComponent>(TextBlocks);

export const ContentArrayProvider = ContentArrayContext.Provider;

export function useContentArrayRenderer(): ContentArrayComponent {
  return useContext(ContentArrayContext);
}
