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
