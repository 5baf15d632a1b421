import { describe, expect, it } from "vitest";
import { cn } from "./cn";

describe("cn", () => {
  it.each([
    [["text-px12", "text-sm"], "text-sm"],
    [["text-sm", "text-px12"], "text-px12"],
    [["text-px10", "text-px14"], "text-px14"],
    // A colour class is not a size and must stay beside one.
    [["text-px12", "text-accent"], "text-px12 text-accent"],
    [["p-2", false, "p-4"], "p-4"],
  ])("%j -> %s", (input, want) => expect(cn(...input)).toBe(want));
});
