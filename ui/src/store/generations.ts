// Request generations: a load remembers its key's counter and applies its answer only
// while the counter still holds that value, so late answers are dropped.

export type GenerationKey = "scanProjects" | "selectProject" | "sessionTokenStats" | "projectTokenStats" | "globalStats";

export class Generations {
  private readonly counters = new Map<GenerationKey, number>();

  next(key: GenerationKey): number {
    const n = (this.counters.get(key) ?? 0) + 1;
    this.counters.set(key, n);
    return n;
  }

  current(key: GenerationKey): number {
    return this.counters.get(key) ?? 0;
  }

  isCurrent(key: GenerationKey, value: number): boolean {
    return this.current(key) === value;
  }
}
