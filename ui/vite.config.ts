/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  // Relative asset URLs so the page works under any base path the server picks.
  base: "./",
  build: { outDir: "dist", emptyOutDir: true },
  test: { environment: "jsdom" },
});
