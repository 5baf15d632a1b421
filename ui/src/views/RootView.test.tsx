import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { RootView } from "./RootView";
import { useAppStore } from "../store";
import { initI18n } from "../i18n";

initI18n();
const initial = useAppStore.getState();

afterEach(() => {
  cleanup();
  useAppStore.setState(initial, true);
});

describe("RootView", () => {
  it("lists projects with their names as text and the provider badge of the primary provider for a row without one", () => {
    useAppStore.setState({
      projects: [
        { name: '<img src=x onerror="alert(1)">', path: "/q/p", actual_path: "/w/p", session_count: 2, last_modified: "2024-01-01T00:00:00Z" },
        { name: "cx", path: "/c", actual_path: "/c", session_count: 1, last_modified: "2024-01-01T00:00:00Z", provider: "codex" },
      ],
    });
    render(<RootView systemInfo={{ app_version: "1.2.3", os_type: "Linux", os_version: "12", arch: "x86_64" }} />);
    expect(screen.getByText('<img src=x onerror="alert(1)">')).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getAllByTestId("project-row")).toHaveLength(2);
    expect(screen.getByText("Quorel Code")).toBeTruthy();
    expect(screen.getByText("Codex CLI")).toBeTruthy();
    expect(screen.getByTestId("system-info").textContent).toContain("1.2.3");
  });

  it.each([
    [{ type: "QUOREL_FOLDER_NOT_FOUND" as const, message: "none" }, "folder-selector"],
    [{ type: "PERMISSION_DENIED" as const, message: "cannot read /h/.quorel" }, "app-error"],
  ])("shows %j as %s", (error, testId) => {
    useAppStore.setState({ error });
    render(<RootView systemInfo={null} />);
    expect(screen.getByTestId(testId)).toBeTruthy();
    if (testId === "app-error") expect(screen.getByText("cannot read /h/.quorel")).toBeTruthy();
  });
});
