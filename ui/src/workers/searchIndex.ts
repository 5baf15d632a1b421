// The full-text index of one session, used by the background worker and, where no
// worker can be created, on the page itself.
//
// The index finds candidates by word prefix, which cannot see an occurrence that starts
// inside a word. Its candidates are therefore confirmed by counting literal occurrences,
// and the messages it did not name are scanned literally too, so that the hits equal
// those of the direct scan whether or not the index is ready.
import { Document } from "flexsearch";
import { countOccurrences, hitsFor, sortHits, textFor, type SearchFilterType, type SearchHit, type SearchableMessage } from "./searchText";

const CANDIDATE_LIMIT = 1_000;

interface Doc {
  uuid: string;
  messageIndex: number;
  text: string;
  [key: string]: string | number;
}

function newIndex() {
  return new Document<Doc>({
    tokenize: "forward",
    cache: 100,
    document: { id: "uuid", index: "text", store: ["uuid", "messageIndex"] },
  });
}

export class SessionSearchIndex {
  private indexes = { content: newIndex(), toolId: newIndex() };
  private texts: Record<SearchFilterType, Map<string, string>> = { content: new Map(), toolId: new Map() };
  private positions = new Map<string, number>();
  private built = false;

  get isBuilt(): boolean {
    return this.built;
  }

  clear(): void {
    this.indexes = { content: newIndex(), toolId: newIndex() };
    this.texts = { content: new Map(), toolId: new Map() };
    this.positions = new Map();
    this.built = false;
  }

  /** Adds messages at their positions; call `finish` after the last one. */
  add(messages: readonly (SearchableMessage | undefined)[], startIndex = 0): void {
    messages.forEach((m, offset) => {
      if (!m || typeof m.uuid !== "string") return;
      const messageIndex = startIndex + offset;
      this.positions.set(m.uuid, messageIndex);
      for (const filterType of ["content", "toolId"] as const) {
        const text = textFor(m, filterType).toLowerCase();
        if (text.trim() === "") continue;
        this.texts[filterType].set(m.uuid, text);
        this.indexes[filterType].add({ uuid: m.uuid, messageIndex, text });
      }
    });
  }

  finish(): void {
    this.built = true;
  }

  build(messages: readonly (SearchableMessage | undefined)[]): void {
    this.clear();
    this.add(messages);
    this.finish();
  }

  search(query: string, filterType: SearchFilterType): SearchHit[] {
    if (!this.built) return [];
    const q = query.toLowerCase();
    if (q.trim() === "") return [];
    const texts = this.texts[filterType];
    const found = new Set<string>();
    for (const field of this.indexes[filterType].search(q, { limit: CANDIDATE_LIMIT })) {
      for (const id of field.result) found.add(String(id));
    }
    const hits: SearchHit[] = [];
    const confirm = (uuid: string, text: string) => {
      const count = countOccurrences(text, q);
      const at = this.positions.get(uuid);
      if (count > 0 && at !== undefined) hitsFor(uuid, at, count, hits);
    };
    for (const uuid of found) {
      const text = texts.get(uuid);
      if (text !== undefined) confirm(uuid, text);
    }
    for (const [uuid, text] of texts) if (!found.has(uuid)) confirm(uuid, text);
    return sortHits(hits);
  }
}
