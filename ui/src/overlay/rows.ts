// The window picker's rows: the open windows sorted by application name, then title (both without
// regard to case or accents), then pid and window index; the first nine carry the keys 1 to 9.
import type { OpenWindow, Section } from "./types";

export interface PickerRow {
  key: number | null;
  label: string;
  sub: string;
  pid: number;
  windowIndex: number;
  title: string;
  cgWindowId: number;
  highlighted: boolean;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

export function sortOpenWindows(windows: readonly OpenWindow[]): OpenWindow[] {
  return [...windows].sort(
    (a, b) =>
      collator.compare(a.app_name ?? "", b.app_name ?? "") ||
      collator.compare(a.title ?? "", b.title ?? "") ||
      a.pid - b.pid ||
      (a.window_index ?? 0) - (b.window_index ?? 0),
  );
}

export function pickerRows(windows: readonly OpenWindow[], section: Section | null): PickerRow[] {
  const apps = section?.apps ?? [];
  return sortOpenWindows(windows).map((w, i) => {
    const cgWindowId = w.cg_window_id ?? 0;
    return {
      key: i < 9 ? i + 1 : null,
      label: w.app_name ?? "",
      sub: w.title ? w.title : (w.bundle_id ?? ""),
      pid: w.pid,
      windowIndex: w.window_index ?? 0,
      title: w.title ?? "",
      cgWindowId,
      highlighted: apps.some((a) => a.pid != null && a.pid === w.pid && cgWindowId !== 0 && a.cg_window_id === cgWindowId),
    };
  });
}

// The keys that move through a list and choose from it, from the window or the event tap.
export const LIST_KEYS = ["Enter", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End"] as const;

export type ListKey = (typeof LIST_KEYS)[number];

export function isListKey(key: unknown): key is ListKey {
  return (LIST_KEYS as readonly unknown[]).includes(key);
}

// The focused row after a navigation key, wrapping at both ends.
export function moveFocus(index: number, count: number, key: Exclude<ListKey, "Enter">): number {
  if (count === 0) return 0;
  switch (key) {
    case "ArrowDown":
    case "ArrowRight":
      return (index + 1) % count;
    case "ArrowUp":
    case "ArrowLeft":
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
  }
}
