import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { i18n, initI18n } from "../../i18n";
import { initialTokenStatsPaging, parseLocalDate } from "../../store/slices/stats";
import type { GlobalStatsSummary, ModelStats, SessionTokenStats } from "../../api/stats";
import { BillingBreakdownCard, nextDateFilter, SessionStatsCard } from "./cards";
import { ProjectDashboard } from "./AnalyticsDashboard";
import { GlobalStatsView, RetirementNotice } from "./GlobalStatsView";
import { TokenStatsViewer, type TokenStatsViewerProps } from "./TokenStatsViewer";
import { pressRetryOfError } from "../../test/errorState";

initI18n();
afterEach(cleanup);

const row = (id: string, over: Partial<SessionTokenStats> = {}): SessionTokenStats => ({
  session_id: id,
  total_input_tokens: 100,
  total_output_tokens: 50,
  total_cache_creation_tokens: 0,
  total_cache_read_tokens: 0,
  total_reasoning_tokens: 0,
  total_tokens: 150,
  message_count: 2,
  first_message_time: "2025-03-01T10:00:00Z",
  last_message_time: "2025-03-01T10:30:00Z",
  model_distribution: [],
  ...over,
});

const model = (name: string, over: Partial<ModelStats> = {}): ModelStats => ({
  model_name: name,
  provider_id: "quorel",
  token_count: 1_000_000,
  input_tokens: 1_000_000,
  output_tokens: 0,
  cache_creation_tokens: 0,
  cache_read_tokens: 0,
  ...over,
});

function viewer(over: Partial<TokenStatsViewerProps>) {
  const props: TokenStatsViewerProps = {
    title: "Token Statistics",
    sessionStats: null,
    sessionConversationStats: null,
    projectStats: [],
    projectConversationStats: [],
    projectStatsSummary: null,
    projectConversationStatsSummary: null,
    pagination: initialTokenStatsPaging(),
    onLoadMore: () => {},
    isLoading: false,
    providerId: "quorel",
    titles: new Map(),
    ...over,
  };
  return render(<TokenStatsViewer {...props} />);
}

describe("token statistics view", () => {
  it("shows 20 of 45 sessions and offers the next 20 with 25 remaining", () => {
    const rows = Array.from({ length: 20 }, (_, i) => row(`s${i}`));
    let asked = 0;
    viewer({ projectStats: rows, projectConversationStats: rows, pagination: { offset: 0, limit: 20, totalCount: 45, hasMore: true, isLoadingMore: false }, onLoadMore: () => asked++ });
    expect(screen.getByText("Project Statistics (45 sessions)")).toBeTruthy();
    expect(screen.getByTestId("stats-loaded-count").textContent).toBe("20 / 45");
    expect(screen.getAllByTestId("session-stats-card")).toHaveLength(20);
    expect(screen.getByTestId("sessions-remaining").textContent).toBe("(25 remaining)");
    fireEvent.click(screen.getByRole("button", { name: "Show 20 more" }));
    expect(asked).toBe(1);
  });

  it("without a project summary the totals are the sums of the loaded rows", () => {
    viewer({ projectStats: [row("a"), row("b", { total_tokens: 1850, total_input_tokens: 1800 })] });
    const tiles = screen.getAllByTestId("stats-tile").map((t) => t.textContent);
    expect(tiles[0]).toBe("Total Tokens2.0K");
    expect(tiles[1]).toBe("Input Tokens1.9K");
    expect(tiles[5]).toBe("Total Messages4");
  });

  it("for a provider without the breakdown the conversation column is the billing total and the limit is explained", () => {
    const rows = [row("a")];
    viewer({ projectStats: rows, projectConversationStats: rows, providerId: "codex" });
    const conv = screen.getByTestId("billing-conversation");
    expect(conv.textContent).toContain("150");
    expect(conv.textContent).toContain("100.0%");
    expect(screen.getByText(/sidechain metadata is unavailable/)).toBeTruthy();
  });

  it("with nothing loaded it asks for a session or the project statistics", () => {
    viewer({});
    expect(screen.getByText("No token usage data available")).toBeTruthy();
  });

  it("a session whose figures cannot be read says so with the reason and reads them again on Retry", () => {
    let asked = 0;
    viewer({ sessionError: "UI messages file not found for task t3", onRetrySession: () => asked++ });
    pressRetryOfError("session-stats-error", ["This session's statistics could not be loaded", "UI messages file not found for task t3"], "No token usage data available");
    expect(asked).toBe(1);
  });

  it("with project rows loaded, the session's error stands in the current session's place", () => {
    viewer({ projectStats: [row("a")], sessionError: "gone" });
    expect(screen.getByTestId("session-stats-error").textContent).toContain("gone");
    expect(screen.getAllByTestId("session-stats-card")).toHaveLength(1);
  });
});

describe("cards", () => {
  it("a session card of input tokens only shows one type line at 100%", () => {
    render(<SessionStatsCard stats={row("a", { total_input_tokens: 500, total_output_tokens: 0, total_tokens: 500 })} />);
    const lines = screen.getAllByTestId("token-type-line");
    expect(lines).toHaveLength(1);
    expect(lines[0]!.textContent).toContain("100%");
  });

  it("an unpriced figure shows its cost as unknown, an unknown conversation figure as calculating", () => {
    render(<BillingBreakdownCard billingTokens={1000} conversationTokens={null} billingCost={null} conversationCost={null} />);
    const card = screen.getByTestId("billing-breakdown");
    expect(card.textContent).not.toContain("$");
    expect(within(screen.getByTestId("billing-conversation")).getByText("—")).toBeTruthy();
    expect(within(screen.getByTestId("billing-conversation")).getByText("Calculating")).toBeTruthy();
  });

  it.each([
    ["a start after the end moves the end", { start: null, end: "2025-03-05" }, "start", "2025-03-09", { start: "2025-03-09", end: "2025-03-09" }],
    ["an end before the start moves the start", { start: "2025-03-09", end: null }, "end", "2025-03-01", { start: "2025-03-01", end: "2025-03-01" }],
    ["emptying an input clears that bound", { start: "2025-03-01", end: "2025-03-09" }, "end", "", { start: "2025-03-01", end: null }],
  ] as const)("date filter: %s", (_, from, bound, text, to) => {
    const d = (s: string | null) => (s ? parseLocalDate(s) : null);
    const next = nextDateFilter({ start: d(from.start), end: d(from.end) }, bound, text);
    expect(next).toEqual({ start: d(to.start), end: d(to.end) });
  });
});

describe("analytics dashboard", () => {
  const session = {
    stats: row("s1"),
    conversationStats: null,
    comparison: { session_id: "s1", rank_by_tokens: 1, rank_by_duration: 2, percentage_of_project_tokens: 40, percentage_of_project_messages: 30, is_above_average: true },
  };
  const summary = {
    project_name: "p",
    total_sessions: 4,
    total_messages: 8,
    total_tokens: 600,
    avg_tokens_per_session: 150,
    avg_session_duration: 30,
    total_session_duration: 120,
    most_active_hour: 10,
    most_used_tools: [],
    most_used_skills: [],
    most_used_subagents: [],
    daily_stats: [],
    activity_heatmap: [],
    token_distribution: { input: 400, output: 200, cache_creation: 0, cache_read: 0, reasoning: 0 },
    model_distribution: [],
  };

  it("offers the session tab only with both figures, and falls back to the overview for another project", () => {
    const props = { providerId: "quorel", summary, conversationSummary: null, dateFilter: null };
    const { rerender } = render(<ProjectDashboard {...props} projectName="p" session={null} />);
    expect(screen.queryByRole("tab")).toBeNull();
    rerender(<ProjectDashboard {...props} projectName="p" session={session} />);
    fireEvent.click(screen.getByRole("tab", { name: "Session Details" }));
    expect(screen.getByTestId("figure-percentile").textContent).toContain("75%");
    rerender(<ProjectDashboard {...props} projectName="other" session={session} />);
    expect(screen.getByRole("tab", { name: "Project Overview" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByTestId("project-stats-view")).toBeTruthy();
  });

  it("a session whose figures failed gets its tab, showing the failure; a failed summary shows it in the overview", () => {
    let asked = 0;
    const props = { providerId: "quorel", summary: null, conversationSummary: null, dateFilter: null, projectName: "p", session: null };
    render(<ProjectDashboard {...props} summaryError="summary gone" sessionError="figures gone" onRetrySession={() => asked++} />);
    expect(screen.getByTestId("project-stats-error").textContent).toContain("summary gone");
    fireEvent.click(screen.getByRole("tab", { name: "Session Details" }));
    expect(screen.getByTestId("session-stats-error").textContent).toContain("figures gone");
    fireEvent.click(screen.getByTestId("session-stats-error-retry"));
    expect(asked).toBe(1);
  });
});

describe("global overview", () => {
  const global = (models: ModelStats[]): GlobalStatsSummary => ({
    total_projects: 1,
    total_sessions: 2,
    total_messages: 3,
    total_tokens: models.reduce((s, m) => s + m.token_count, 0),
    total_session_duration_minutes: 90,
    date_range: { first_message: null, last_message: null, days_span: 0 },
    token_distribution: { input: 0, output: 0, cache_creation: 0, cache_read: 0, reasoning: 0 },
    daily_stats: [],
    activity_heatmap: [],
    most_used_tools: [],
    most_used_skills: [],
    most_used_subagents: [],
    provider_distribution: [],
    model_distribution: models,
    top_projects: [],
  });

  it("models unknown to the price table give no cost, no cost kind and 0.0% coverage", () => {
    render(<GlobalStatsView summary={global([model("mystery-model")])} conversationSummary={null} metricMode="tokens" />);
    expect(screen.getByText("Estimated Cost: —")).toBeTruthy();
    expect(screen.getByTestId("cost-kind").textContent).toBe("No data available");
    expect(screen.getByTestId("pricing-coverage").textContent).toBe("0.0%");
    expect(screen.getByText("Last updated: Unknown")).toBeTruthy();
  });

  it("the metric mode swaps which figure of a model row stands out", () => {
    const s = global([model("quorel-summit-4-8")]);
    const { rerender } = render(<GlobalStatsView summary={s} conversationSummary={null} metricMode="tokens" />);
    expect(screen.getByTestId("model-tokens").className).toContain("font-semibold");
    expect(screen.getByTestId("model-price").className).not.toContain("font-semibold");
    rerender(<GlobalStatsView summary={s} conversationSummary={null} metricMode="cost_estimated" />);
    expect(screen.getByTestId("model-price").className).toContain("font-semibold");
    expect(screen.getByTestId("model-tokens").className).not.toContain("font-semibold");
  });

  // One and two of each, in every language: the counts are worded through the plural forms.
  it.each([
    ["en", "1 session · 1 project", "2 sessions · 2 projects", "1 session • 2 msgs", "2 sessions • 1 msg"],
    ["ko", "세션 1개 · 프로젝트 1개", "세션 2개 · 프로젝트 2개", "세션 1개 • 메시지 2개", "세션 2개 • 메시지 1개"],
    ["ja", "1 セッション · 1 プロジェクト", "2 セッション · 2 プロジェクト", "1 セッション • 2 件", "2 セッション • 1 件"],
    ["zh-CN", "1 个会话 · 1 个项目", "2 个会话 · 2 个项目", "1 个会话 • 2 条消息", "2 个会话 • 1 条消息"],
    ["zh-TW", "1 個工作階段 · 1 個專案", "2 個工作階段 · 2 個專案", "1 個工作階段 • 2 則訊息", "2 個工作階段 • 1 則訊息"],
  ])("in %s the provider and project lists word their counts", async (lang, oneProvider, twoProviders, oneProject, twoProjects) => {
    await i18n.changeLanguage(lang);
    try {
      const usage = (provider_id: string, n: number) => ({ provider_id, projects: n, sessions: n, messages: 3, tokens: 100 * n });
      const ranked = (project_name: string, sessions: number, messages: number) => ({ project_name, sessions, messages, tokens: 100 });
      const summary = {
        ...global([]),
        provider_distribution: [usage("codex", 1), usage("aider", 2)],
        top_projects: [ranked("alpha", 1, 2), ranked("beta", 2, 1)],
      };
      render(<GlobalStatsView summary={summary} conversationSummary={null} metricMode="tokens" />);
      const texts = (rows: HTMLElement[]) => rows.map((r) => r.lastElementChild?.textContent ?? "");
      expect(texts(screen.getAllByTestId("provider-row"))).toEqual([twoProviders, oneProvider]);
      expect(screen.getByText(oneProject)).toBeTruthy();
      expect(screen.getByText(twoProjects)).toBeTruthy();
    } finally {
      await i18n.changeLanguage("en");
    }
  });

  it("names the retiring models above the cards until closed, and again for a new summary", () => {
    const summary = global([model("quorel-summit-4"), model("quorel-summit-4-8")]);
    const { rerender } = render(<RetirementNotice summary={summary} />);
    expect(screen.getByTestId("retirement-notice").textContent).toContain("1 model in your history is retired or retiring soon.");
    fireEvent.click(screen.getByRole("button", { name: "Close notification" }));
    expect(screen.queryByTestId("retirement-notice")).toBeNull();
    rerender(<RetirementNotice summary={summary} />);
    expect(screen.queryByTestId("retirement-notice")).toBeNull();
    rerender(<RetirementNotice summary={global([model("quorel-summit-4"), model("quorel-3-5-breeze")])} />);
    expect(screen.getByTestId("retirement-notice").textContent).toContain("2 models in your history are retired or retiring soon.");
    rerender(<RetirementNotice summary={global([model("quorel-summit-4-8")])} />);
    expect(screen.queryByTestId("retirement-notice")).toBeNull();
  });

  it("a retired model with a cheaper replacement shows a negative change, a dearer one a plus", () => {
    render(<GlobalStatsView summary={global([model("quorel-summit-4"), model("quorel-3-5-breeze")])} conversationSummary={null} metricMode="tokens" />);
    const changes = screen.getAllByTestId("retiring-change").map((e) => e.textContent);
    expect(changes).toEqual(["-67%", "+25%"]);
  });
});
