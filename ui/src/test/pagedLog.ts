// A session log answered in pages, for store tests and the end-to-end viewer page.

/** Answers `load_provider_messages_paginated` over `rows` in pages counted back from the newest end, as the back end does. */
export function pagedLog<T>(rows: readonly T[]) {
  return (args: Record<string, unknown> | undefined) => {
    const offset = args!.offset as number;
    const limit = args!.limit as number;
    const end = Math.max(0, rows.length - offset);
    const start = Math.max(0, end - limit);
    const next = Math.min(rows.length, offset + limit);
    return { messages: rows.slice(start, end), total_count: rows.length, has_more: next < rows.length, next_offset: next };
  };
}
