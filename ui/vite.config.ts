/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page's type settings carry no Node types; this file alone runs under Node.
const maxWorkers = (globalThis as { process?: { env: Record<string, string | undefined> } }).process
  ?.env.VITEST_MAX_WORKERS;

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Relative asset URLs so the page works under any base path the server picks.
  base: "./",
  build: { outDir: "dist", emptyOutDir: true },
  test: {
    environment: "jsdom",
    css: false,
    // Several checkouts may test on one machine at once; VITEST_MAX_WORKERS caps
    // each run's share of the cores.
    ...(maxWorkers ? { maxWorkers: Number(maxWorkers) } : {}),
  },
});
