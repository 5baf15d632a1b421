import { useEffect, useState } from "react";
import { api } from "./app/api";

type State = { kind: "loading" } | { kind: "ready"; info: unknown } | { kind: "error"; message: string };

export function App() {
  const [state, setState] = useState<State>({ kind: "loading" });

  useEffect(() => {
    let live = true;
    api<unknown>("get_system_info")
      .then((info) => live && setState({ kind: "ready", info }))
      .catch((e: unknown) => live && setState({ kind: "error", message: e instanceof Error ? e.message : String(e) }));
    return () => {
      live = false;
    };
  }, []);

  return (
    <main>
      <h1>Lorevane</h1>
      {state.kind === "loading" && <p>Loading…</p>}
      {state.kind === "error" && <p role="alert">{state.message}</p>}
      {state.kind === "ready" && <pre data-testid="system-info">{JSON.stringify(state.info, null, 2)}</pre>}
    </main>
  );
}
