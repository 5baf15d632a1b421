// Browser mode's sign-in, shown when the server refused a request.
import * as Tabs from "@radix-ui/react-tabs";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { clearAuthError, login } from "./api";
import { Alert, Button, Input, Label } from "../lib/ui/controls";
import { LoadingSpinner } from "../lib/ui/loading";

type Method = "account" | "token";

export function SignInScreen() {
  const { t } = useTranslation();
  const [method, setMethod] = useState<Method>("account");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [token, setToken] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const canSubmit = !busy && (method === "account" ? username.trim() !== "" && password !== "" : token.trim() !== "");

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    setBusy(true);
    setError(null);
    const result = await login(method === "account" ? { username, password } : { token });
    if (result.ok) {
      clearAuthError();
      window.location.reload();
      return;
    }
    setBusy(false);
    setError(result.status === 429 ? t("webui.tooManyAttempts") : t("webui.signInFailed"));
  };

  return (
    <div className="flex min-h-full items-center justify-center bg-background p-6">
      <form onSubmit={submit} className="w-full max-w-sm space-y-4 rounded-xl border border-border bg-card p-6">
        <div>
          <h1 className="text-xl">{t("webui.signInTitle")}</h1>
          <p className="text-sm text-muted-foreground">{t("common.appName")}</p>
        </div>
        <Tabs.Root
          value={method}
          onValueChange={(v) => {
            setMethod(v as Method);
            setError(null);
          }}
        >
          <Tabs.List aria-label={t("webui.method")} className="grid grid-cols-2 gap-1 rounded-lg bg-muted p-1">
            {(["account", "token"] as const).map((m) => (
              <Tabs.Trigger key={m} value={m} className="rounded-md px-2 py-1 text-sm data-[state=active]:bg-card">
                {t(m === "account" ? "webui.methodAccount" : "webui.methodToken")}
              </Tabs.Trigger>
            ))}
          </Tabs.List>
          <Tabs.Content value="account" className="mt-4 space-y-3">
            <div className="space-y-1">
              <Label htmlFor="signin-username">{t("webui.username")}</Label>
              <Input id="signin-username" autoComplete="username" value={username} onChange={(e) => setUsername(e.target.value)} />
            </div>
            <div className="space-y-1">
              <Label htmlFor="signin-password">{t("webui.password")}</Label>
              <Input id="signin-password" type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
            </div>
          </Tabs.Content>
          <Tabs.Content value="token" className="mt-4 space-y-1">
            <Label htmlFor="signin-token">{t("webui.token")}</Label>
            <Input id="signin-token" type="password" autoComplete="off" value={token} onChange={(e) => setToken(e.target.value)} />
          </Tabs.Content>
        </Tabs.Root>
        {error && <Alert variant="destructive">{error}</Alert>}
        <Button type="submit" variant="accent" className="w-full" disabled={!canSubmit}>
          {busy && <LoadingSpinner size="sm" variant="default" />}
          {t("webui.signIn")}
        </Button>
      </form>
    </div>
  );
}
