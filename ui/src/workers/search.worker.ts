// The background worker of the in-session search: holds the index of the open session.
import { SessionSearchIndex } from "./searchIndex";
import type { SearchFilterType, SearchableMessage } from "./searchText";

export type WorkerRequest =
  | { type: "build"; messages: SearchableMessage[] }
  | { type: "search"; id: number; query: string; filterType: SearchFilterType }
  | { type: "clear" };

export type WorkerAnswer =
  | { type: "build-complete"; count: number }
  | { type: "search-result"; id: number; results: ReturnType<SessionSearchIndex["search"]> };

const index = new SessionSearchIndex();

export function handleRequest(req: WorkerRequest, reply: (a: WorkerAnswer) => void): void {
  switch (req.type) {
    case "build":
      index.build(req.messages);
      reply({ type: "build-complete", count: req.messages.length });
      break;
    case "search":
      reply({ type: "search-result", id: req.id, results: index.isBuilt ? index.search(req.query, req.filterType) : [] });
      break;
    case "clear":
      index.clear();
      break;
  }
}

const scope = globalThis as unknown as { onmessage: ((e: MessageEvent<WorkerRequest>) => void) | null; postMessage(a: WorkerAnswer): void; document?: unknown };
if (scope.document === undefined) {
  scope.onmessage = (e) => handleRequest(e.data, (a) => scope.postMessage(a));
}
