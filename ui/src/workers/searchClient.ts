// The page's side of the in-session search index: one background worker per page, and
// an in-page index built in idle time where no worker can be created.
import { SessionSearchIndex } from "./searchIndex";
import { reduceForIndex, type SearchFilterType, type SearchHit, type SearchableMessage } from "./searchText";
import type { WorkerAnswer, WorkerRequest } from "./search.worker";

const WORKER_TIMEOUT_MS = 5_000;
const IDLE_SLICE = 50;
const IDLE_MIN_REMAINING_MS = 2;
const IDLE_TIMEOUT_MS = 2_000;
const TIMER_FALLBACK_MS = 50;

export interface WorkerLike {
  postMessage(message: WorkerRequest): void;
  onmessage: ((e: MessageEvent<WorkerAnswer>) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

type WorkerFactory = () => WorkerLike;

const defaultFactory: WorkerFactory = () =>
  new Worker(new URL("./search.worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike;

let factory: WorkerFactory = defaultFactory;
let worker: WorkerLike | null = null;
let workerFailed = false;
let workerReady = false;
let workerSource: readonly unknown[] | null = null;
let nextId = 1;
const pending = new Map<number, { resolve: (hits: SearchHit[] | null) => void; timer: ReturnType<typeof setTimeout> }>();

const pageIndex = new SessionSearchIndex();
let pageSource: readonly unknown[] | null = null;
let pageReady = false;
let pageBuild = 0;

/** Replaces how the worker is made (tests); `null` restores the real one. */
export function setSearchWorkerFactory(f: WorkerFactory | null): void {
  resetSearchClient();
  factory = f ?? defaultFactory;
}

export function resetSearchClient(): void {
  clearSearchIndex();
  worker = null;
  workerFailed = false;
}

function answerPending(hits: SearchHit[] | null): void {
  for (const [id, p] of pending) {
    clearTimeout(p.timer);
    p.resolve(hits);
    pending.delete(id);
  }
}

function ensureWorker(): WorkerLike | null {
  if (worker || workerFailed) return worker;
  try {
    const w = factory();
    w.onmessage = (e) => {
      const a = e.data;
      if (a.type === "build-complete") {
        workerReady = true;
      } else if (a.type === "search-result") {
        const p = pending.get(a.id);
        if (!p) return;
        clearTimeout(p.timer);
        pending.delete(a.id);
        p.resolve(a.results);
      }
    };
    w.onerror = () => {
      workerReady = false;
      workerFailed = true;
      worker = null;
      answerPending(null);
    };
    worker = w;
  } catch {
    workerFailed = true;
  }
  return worker;
}

type IdleHandle = { cancel(): void };
function whenIdle(work: (remaining: () => number) => void): IdleHandle {
  const g = globalThis as unknown as {
    requestIdleCallback?: (cb: (d: { timeRemaining(): number }) => void, o: { timeout: number }) => number;
    cancelIdleCallback?: (h: number) => void;
  };
  if (typeof g.requestIdleCallback === "function") {
    const h = g.requestIdleCallback((d) => work(() => d.timeRemaining()), { timeout: IDLE_TIMEOUT_MS });
    return { cancel: () => g.cancelIdleCallback?.(h) };
  }
  const h = setTimeout(() => work(() => 0), TIMER_FALLBACK_MS);
  return { cancel: () => clearTimeout(h) };
}

let idle: IdleHandle | null = null;

function buildInPage(messages: readonly SearchableMessage[]): void {
  pageIndex.clear();
  pageReady = false;
  const build = ++pageBuild;
  let next = 0;
  const step = (remaining: () => number) => {
    if (build !== pageBuild) return;
    do {
      pageIndex.add(messages.slice(next, next + IDLE_SLICE), next);
      next += IDLE_SLICE;
    } while (next < messages.length && remaining() > IDLE_MIN_REMAINING_MS);
    if (next < messages.length) {
      idle = whenIdle(step);
    } else {
      pageIndex.finish();
      pageReady = true;
      idle = null;
    }
  };
  idle = whenIdle(step);
}

/** Builds the index of a message list; asking again for the same list does nothing. */
export function buildSearchIndex(messages: readonly SearchableMessage[]): void {
  const w = ensureWorker();
  if (w) {
    if (workerSource === messages) return;
    workerSource = messages;
    workerReady = false;
    w.postMessage({ type: "build", messages: messages.map(reduceForIndex) });
    return;
  }
  if (pageSource === messages) return;
  pageSource = messages;
  buildInPage(messages);
}

export function isSearchIndexReady(): boolean {
  return workerReady || pageReady;
}

/**
 * Asks the ready index. `null` means no index could answer (none ready, the worker
 * failed or timed out): the caller then scans the messages itself.
 */
export function searchSessionIndex(query: string, filterType: SearchFilterType): Promise<SearchHit[] | null> {
  if (workerReady && worker) {
    const w = worker;
    const id = nextId++;
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        pending.delete(id);
        resolve(null);
      }, WORKER_TIMEOUT_MS);
      pending.set(id, { resolve, timer });
      w.postMessage({ type: "search", id, query, filterType });
    });
  }
  if (pageReady) return Promise.resolve(pageIndex.search(query, filterType));
  return Promise.resolve(null);
}

/** Forgets both indexes (another session was selected); pending searches get no answer. */
export function clearSearchIndex(): void {
  worker?.postMessage({ type: "clear" });
  workerReady = false;
  workerSource = null;
  answerPending(null);
  pageBuild++;
  idle?.cancel();
  idle = null;
  pageIndex.clear();
  pageReady = false;
  pageSource = null;
}
