// What a window shows, decided once from its label: the settings page for "settings", else the
// overlay of the display named by "overlay-<index>", display 0 for any other or unreadable label.

export type Route = { page: "settings" } | { page: "overlay"; displayIndex: number };

export const SETTINGS_LABEL = "settings";

const OVERLAY_LABEL = /^overlay-(\d+)$/;

export function displayIndexOf(label: string | null): number {
  const match = label === null ? null : OVERLAY_LABEL.exec(label);
  return match ? Number(match[1]) : 0;
}

export function routeFor(label: string | null): Route {
  if (label === SETTINGS_LABEL) return { page: "settings" };
  return { page: "overlay", displayIndex: displayIndexOf(label) };
}
