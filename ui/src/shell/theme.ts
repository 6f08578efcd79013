// The colour theme of the page: the document root carries data-theme="light" or "dark" and the
// same colour scheme. It starts from the system's preference and then follows the window's theme;
// when the window's theme events cannot be subscribed to it follows the system's preference.
import { listen, THEME_CHANGED, type Unlisten, windowTheme } from "../bridge";

export type Theme = "light" | "dark";

export function asTheme(value: unknown): Theme | null {
  return value === "light" || value === "dark" ? value : null;
}

export function applyTheme(root: HTMLElement, theme: Theme): void {
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = theme;
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

export function systemTheme(): Theme {
  return globalThis.matchMedia?.(DARK_QUERY).matches ? "dark" : "light";
}

function followSystem(root: HTMLElement): Unlisten {
  const query = globalThis.matchMedia?.(DARK_QUERY);
  if (!query) return () => {};
  const onChange = (event: MediaQueryListEvent) => applyTheme(root, event.matches ? "dark" : "light");
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

// Asks the window for its theme, then follows its changes. Resolves with the way to stop.
export async function followWindowTheme(root: HTMLElement): Promise<Unlisten> {
  let stop: Unlisten;
  try {
    stop = await listen(THEME_CHANGED, (payload) => {
      const theme = asTheme(payload);
      if (theme) applyTheme(root, theme);
    });
  } catch {
    return followSystem(root);
  }
  try {
    const theme = asTheme(await windowTheme());
    if (theme) applyTheme(root, theme);
  } catch {
    // A window that cannot tell its theme keeps the system's.
  }
  return stop;
}
