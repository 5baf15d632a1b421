// The statistics records the five statistics commands answer, with the back end's own
// snake_case keys. Keys the back end may leave out are optional here.

export type StatsMode = "billing_total" | "conversation_only";

export interface ToolUsageStats {
  tool_name: string;
  usage_count: number;
  success_rate?: number | null;
  avg_execution_time?: number | null;
}

export interface ContextBreakdown {
  min_context_tokens: number;
  token_count?: number;
  input_tokens: number;
  output_tokens: number;
  cache_creation_tokens: number;
  cache_creation_tokens_5m?: number;
  cache_creation_tokens_1h?: number;
  cache_read_tokens: number;
  reasoning_tokens?: number;
}

export interface ModelStats {
  provider_id?: string;
  model_name: string;
  service_tier?: string;
  message_count?: number;
  token_count: number;
  input_tokens: number;
  output_tokens: number;
  cache_creation_tokens: number;
  cache_read_tokens: number;
  reasoning_tokens?: number;
  cost_usd?: number;
  context_breakdown?: ContextBreakdown[];
}

export interface SessionTokenStats {
  session_id: string;
  project_name?: string;
  total_input_tokens: number;
  total_output_tokens: number;
  total_cache_creation_tokens: number;
  total_cache_read_tokens: number;
  total_reasoning_tokens: number;
  total_tokens: number;
  message_count: number;
  first_message_time: string;
  last_message_time: string;
  summary?: string;
  most_used_tools?: ToolUsageStats[];
  model_distribution: ModelStats[];
}

export interface TokenStatsPage {
  items: SessionTokenStats[];
  total_count: number;
  offset: number;
  limit: number;
  has_more: boolean;
}

export interface SessionComparison {
  session_id: string;
  percentage_of_project_tokens: number | null;
  percentage_of_project_messages: number | null;
  rank_by_tokens: number;
  rank_by_duration: number;
  is_above_average: boolean;
}

export interface DailyStats {
  date: string;
  total_tokens: number;
  input_tokens?: number;
  output_tokens?: number;
  message_count: number;
  session_count: number;
  active_hours: number;
}

export interface ActivityHeatmapEntry {
  hour: number;
  day: number;
  activity_count: number;
  tokens_used: number;
}

export interface TokenDistribution {
  input: number;
  output: number;
  cache_creation: number;
  cache_read: number;
  reasoning: number;
}

export interface DateRange {
  first_message: string | null;
  last_message: string | null;
  days_span: number;
}

export interface ProjectStatsSummary {
  project_name: string;
  total_sessions: number;
  total_messages: number;
  total_tokens: number;
  avg_tokens_per_session: number;
  avg_session_duration: number;
  total_session_duration: number;
  most_active_hour: number;
  most_used_tools: ToolUsageStats[];
  most_used_skills: ToolUsageStats[];
  most_used_subagents: ToolUsageStats[];
  daily_stats: DailyStats[];
  activity_heatmap: ActivityHeatmapEntry[];
  token_distribution: TokenDistribution;
  model_distribution: ModelStats[];
}

export interface ProjectRanking {
  project_name: string;
  sessions: number;
  messages: number;
  tokens: number;
}

export interface ProviderUsage {
  provider_id: string;
  projects: number;
  sessions: number;
  messages: number;
  tokens: number;
}

export interface GlobalStatsSummary {
  total_projects: number;
  total_sessions: number;
  total_messages: number;
  total_tokens: number;
  total_session_duration_minutes: number;
  date_range: DateRange;
  token_distribution: TokenDistribution;
  daily_stats: DailyStats[];
  activity_heatmap: ActivityHeatmapEntry[];
  most_used_tools: ToolUsageStats[];
  most_used_skills: ToolUsageStats[];
  most_used_subagents: ToolUsageStats[];
  provider_distribution: ProviderUsage[];
  model_distribution: ModelStats[];
  top_projects: ProjectRanking[];
}

