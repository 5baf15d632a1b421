/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Relative asset URLs so the page works under any base path the server picks.
  base: "./",
  build: { outDir: "dist", emptyOutDir: true },
  test: { environment: "jsdom", css: false },
});
