// A session opened on lorevane-web draws its content as a reader expects: a Markdown table,
// inline and display formulas, highlighted code, coloured terminal output, the diff of an
// Edit call, a Read call with its line range, a long text result cut to its preview, and a
// web-fetch error in words.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, makeProject, openFreshPage, serveFixtureHome, sessionWriter } from "./harness.mjs";

function sessionLines(cwd) {
  const { add, text } = sessionWriter("render-3333", cwd, new Date(Date.UTC(2024, 6, 1, 10, 0, 0)));
  const markdown = [
    "The fix changes the rate table:",
    "",
    "| model | rate |",
    "|---|---|",
    "| a | 1 |",
    "| b | 2 |",
    "",
    "Energy is $E = mc^2$, and the sum is",
    "",
    "$$",
    "\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}",
    "$$",
    "",
    "```ts",
    "export const rate = (n: number): number => n * 2;",
    "```",
  ].join("\n");
  const toolUse = (id, name, input) => ({ type: "tool_use", id, name, input });
  const toolResult = (id, content) => ({ role: "user", content: [{ type: "tool_result", tool_use_id: id, content }] });
  const ansi = "\u001b[32m✓ 3 tests passed\u001b[0m \u001b[31m0 failed\u001b[0m";

  add("user", "u0", { role: "user", content: "please fix the rate" });
  add("assistant", "a1", {
    role: "assistant",
    model: "quorel-summit-4-8",
    content: [{ type: "text", text: markdown }, toolUse("toolu_01", "Edit", { file_path: "/w/rate.ts", old_string: "n * 1", new_string: "n * 2" })],
  });
  add("user", "u1", toolResult("toolu_01", "The file /w/rate.ts has been updated."), {
    toolUseResult: {
      filePath: "/w/rate.ts",
      oldString: "n * 1",
      newString: "n * 2",
      originalFile: "export const rate = (n: number): number => n * 1;\n",
      replaceAll: false,
      userModified: false,
      structuredPatch: [],
    },
  });
  add("assistant", "a2", { role: "assistant", content: [toolUse("toolu_02", "Bash", { command: "npm test", description: "Run tests" })] });
  add("user", "u2", toolResult("toolu_02", ansi), { toolUseResult: { stdout: ansi, stderr: "", interrupted: false } });
  add("assistant", "a3", { role: "assistant", content: [toolUse("toolu_03", "Read", { file_path: "/w/a.ts", offset: 10, limit: 20 })] });
  add("user", "u3", toolResult("toolu_03", Array.from({ length: 40 }, (_, i) => `line ${i + 1}`).join("\n")));
  add("assistant", "a4", {
    role: "assistant",
    content: [
      { type: "server_tool_use", id: "srvtoolu_04", name: "web_fetch", input: { url: `https://example.com/${"x".repeat(300)}` } },
      { type: "web_fetch_tool_result", tool_use_id: "srvtoolu_04", content: { type: "web_fetch_tool_result_error", error_code: "url_too_long" } },
      { type: "text", text: "That address was too long." },
    ],
  });
  return text();
}

const fixture = serveFixtureHome("lorevane-render-", (home) => {
  const { workDir, projectDir } = makeProject(home, "demo");
  writeFileSync(join(projectDir, "render-3333.jsonl"), sessionLines(workDir));
});

test("a session shows its Markdown, formulas, code, terminal colours, diff and tool cards", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1400 });
  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click({ timeout: 15_000 });
  await page.getByTestId("project-row").first().click();
  await page.getByTestId("session-row").first().click();

  const viewer = page.locator("main").first();
  await viewer.getByText("Show more...").click({ timeout: 15_000 });
  assert.equal(await viewer.locator("table tbody tr").count(), 2);
  assert.equal(await viewer.locator(".katex-display").count(), 1);
  assert.equal(await viewer.locator(".katex").count(), 2);
  const code = viewer.locator("pre", { hasText: "export const rate" });
  assert.ok((await code.locator(".token.keyword").count()) > 0, "the code block is highlighted");

  await viewer.getByText("File Edit Result").click();
  await viewer.locator("[data-kind=removed]").first().waitFor();
  assert.match(await viewer.locator("[data-kind=removed]").first().innerText(), /1/);
  assert.match(await viewer.locator("[data-kind=added]").first().innerText(), /2/);

  await viewer.getByText("Terminal").first().click();
  const passed = viewer.locator("span[style]", { hasText: "✓ 3 tests passed" });
  assert.equal(await passed.evaluate((s) => s.style.color), "rgb(0, 170, 0)");

  await viewer.getByRole("button", { name: /Read/ }).first().click();
  await viewer.getByText("/w/a.ts (L10–30)").waitFor();
  // The card that holds the range also carries the call's status.
  const read = viewer.getByText("/w/a.ts (L10–30)").locator("xpath=ancestor::*[.//*[normalize-space()='Completed']][1]");
  assert.match(await read.innerText(), /^Read\s+Completed/);
  await viewer.getByText("Expand (40lines) ▼").waitFor();
  await viewer.getByText("25lines more lines").waitFor();
  assert.doesNotMatch(await viewer.innerText(), /line 16\b/, "a closed long result shows its first 15 lines only");

  await viewer.getByText("URL exceeds maximum length (250 characters)").waitFor();

  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, "session-rendering.png"), fullPage: true });
  await page.close();
});
