// Page start: browser-mode credentials first, then the provider tree around the root view.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { OverlayScrollbars } from "overlayscrollbars";
import "overlayscrollbars/overlayscrollbars.css";
import "./styles/fonts.css";
import "./styles/app.css";
import { App } from "./App";
import "./views/archive/register";
import { clearAuthError, hasAuthError, isDesktop, signInWithStoredToken, takeTokenFromAddress } from "./app/api";
import { installClient } from "./app/client";
import { ErrorScreen } from "./app/ErrorScreen";
import { appOpener } from "./app/links";
import { Notices } from "./app/Notices";
import { PlatformProvider } from "./app/platform";
import { SignInScreen } from "./app/SignInScreen";
import { ThemeProvider } from "./app/theme";
import { initI18n } from "./i18n";
import { OpenerProvider } from "./renderers/opener";

async function start(): Promise<void> {
  initI18n();
  installClient();
  if (!isDesktop()) {
    takeTokenFromAddress();
    try {
      if (await signInWithStoredToken()) clearAuthError();
    } catch {
      // A failed automatic sign-in is silent; the first refused command shows the form.
    }
  }
  const signIn = !isDesktop() && hasAuthError();

  OverlayScrollbars(document.body, { scrollbars: { theme: "os-theme-custom", autoHide: "leave", autoHideDelay: 400 } });

  const root = document.getElementById("root");
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <ErrorScreen>
        <PlatformProvider>
          <ThemeProvider>
            <OpenerProvider opener={appOpener}>{signIn ? <SignInScreen /> : <App />}</OpenerProvider>
            <Notices />
          </ThemeProvider>
        </PlatformProvider>
      </ErrorScreen>
    </StrictMode>,
  );
}

void start();
