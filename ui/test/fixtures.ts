// Small builders of the core's records for page tests.
import type { AppInstance, Layer, OpenWindow, Screen, Section, Snapshot } from "../src/overlay/types";

export function app(key: number, over: Partial<AppInstance> = {}): AppInstance {
  return { id: `app-${key}`, bundle_id: "com.example.app", name: "App", pid: 100 + key, window_index: 0, window_title: "", cg_window_id: 500 + key, shortcut_key: key, ...over };
}

export function section(key: number, over: Partial<Section> = {}): Section {
  return { id: `sec-${key}`, name: `Section ${key}`, shortcut_key: key, x: 0, y: 0, width: 800, height: 800, apps: [], ...over };
}

export function layer(name: string, sections: Section[]): Layer {
  return { id: `layer-${name}`, name, sections };
}

export function screen(display: number, layers: Layer[], over: Partial<Screen> = {}): Screen {
  return {
    id: `screen-${display}`,
    name: `Display ${display}`,
    display_index: display,
    x: display * 1920,
    y: 0,
    width: 1920,
    height: 1080,
    layers,
    active_layer: 0,
    layout_setup_done: true,
    ...over,
  };
}

export function openWindow(pid: number, app_name: string, title: string, over: Partial<OpenWindow> = {}): OpenWindow {
  return { pid, bundle_id: `com.example.${app_name.toLowerCase()}`, app_name, title, window_index: 0, cg_window_id: pid * 10, ...over };
}

export function snapshot(screens: Screen[], over: Partial<Snapshot> = {}, layoutSetupDone = true): Snapshot {
  return { workspace: { id: "ws", name: "Workspace", screens, layout_setup_done: layoutSetupDone }, open_windows: [], accessibility_trusted: true, ...over };
}

// A screen with one layer of one section, assigned: Cmd+Tab on it has nothing to choose.
export function trivialScreen(display: number): Screen {
  return screen(display, [layer("Main", [section(1, { apps: [app(1)] })])]);
}

// The demo desktop's displays as the system gives their usable frames: a 3440-point ultrawide and
// a 1920-point display to its right, both under a 25-point menu bar (the ultrawide above a Dock).
export const ULTRAWIDE = { x: 0, y: 25, width: 3440, height: 1345 };
export const SIDE_DISPLAY = { x: 3440, y: 25, width: 1920, height: 1055 };

// `count` columns filling `frame` as the default layout cuts them: whole points, the last one
// taking what is left. `over` adds to the section of each key.
export function columns(frame: { x: number; y: number; width: number; height: number }, count: number, over: (key: number) => Partial<Section> = () => ({})): Section[] {
  const width = Math.floor(frame.width / count);
  return Array.from({ length: count }, (_, i) =>
    section(i + 1, { name: `Column ${i + 1}`, x: frame.x + width * i, y: frame.y, width: i + 1 < count ? width : frame.width - width * (count - 1), height: frame.height, ...over(i + 1) }),
  );
}
