// The page's entry: applies the starting theme, routes the window by its label and mounts the
// route's page into #root, then follows the window's theme.
import { render } from "preact";

import { windowLabel } from "./bridge";
import { OverlayApp } from "./overlay/OverlayApp";
import { SettingsWindow } from "./settings/SettingsWindow";
import { type Route, routeFor } from "./shell/route";
import { applyTheme, followWindowTheme, systemTheme } from "./shell/theme";

function Root({ route, label }: { route: Route; label: string | null }) {
  if (route.page === "settings") return <SettingsWindow />;
  return <OverlayApp displayIndex={route.displayIndex} label={label} />;
}

const html = document.documentElement;
applyTheme(html, systemTheme());
const label = windowLabel();
const route = routeFor(label);
const root = document.getElementById("root");
if (root) {
  render(<Root route={route} label={label} />, root);
  void followWindowTheme(html);
}
