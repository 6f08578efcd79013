// What an overlay window draws, derived from the mode state on every draw: its own screen, its
// key number, whether the selected screen is its own, the banner, the labels of sections and the
// geometry of layout thumbnails.
import { isTrivial, optimisticMode, sectionByKey } from "./rules";
import type { AssignTarget, Intent, Mode, OverlayState, Screen, Section, Snapshot } from "./types";

// Whether a hidden window keeps drawn the screen picking that the next Cmd+Tab opens on, so that an
// opening on the same desktop shows it from its first frame.
function keepsReadyView(snapshot: Snapshot, layoutSetupDone: boolean): boolean {
  const screens = snapshot.workspace.screens.length;
  return screens >= 2 && optimisticMode("focus", layoutSetupDone, screens) === "SELECT_SCREEN";
}

// What a window draws from on its display: the state of its mode, or in IDLE the screen picking
// kept ready; null when it draws nothing at all (no snapshot that shows the desktop, nothing kept
// ready, or nothing of the mode belongs to its display).
export function drawnModel<S extends OverlayState>(s: S, displayIndex: number): S | null {
  if (!s.snapshot || s.snapshotPending) return null;
  if (s.mode === "IDLE" && !keepsReadyView(s.snapshot, s.layoutSetupDone)) return null;
  const m: S =
    s.mode === "IDLE"
      ? { ...s, mode: "SELECT_SCREEN", intent: "focus", selectedScreen: null, selectedSection: null, assignTarget: null, error: null, pressedDigit: null, coachStep: null }
      : s;
  const own = ownScreen(m.snapshot, displayIndex);
  const picking = isScreenPicking(m.mode);
  if (picking && own && !isOffered(own, m.mode, m.intent)) return null;
  if (m.selectedScreen && !isMine(m.selectedScreen, own, displayIndex) && !picking) return null;
  return m;
}

// Whether the model draws the screen picking a Cmd+Tab opens on (what a hidden window keeps ready):
// nothing chosen, pressed or said over it.
export function showsReadyView(m: OverlayState): boolean {
  return (
    (m.mode === "IDLE" || m.mode === "SELECT_SCREEN") &&
    m.intent === "focus" &&
    m.selectedScreen === null &&
    m.selectedSection === null &&
    m.assignTarget === null &&
    m.error === null &&
    m.pressedDigit === null &&
    m.coachStep === null
  );
}

// The view a window draws, as text that changes whenever that view does (another mode, screen,
// section, error, tip or desktop), not with what moves inside it (a pressed key's pop): "" for
// nothing. The window's root carries it as `data-view`, by which the shell brings a hidden window
// back onto the screen only once it has drawn the view named last.
export function drawnView(m: OverlayState | null): string {
  if (!m?.snapshot) return "";
  return JSON.stringify([
    m.mode,
    m.intent,
    m.selectedScreen?.id ?? null,
    m.selectedSection?.id ?? null,
    m.assignTarget,
    m.error,
    m.coachStep?.id ?? null,
    m.snapshot.digest ?? null,
  ]);
}

export function ownScreen(snapshot: Snapshot | null, displayIndex: number): Screen | null {
  const screens = snapshot?.workspace.screens ?? [];
  return screens.find((s) => s.display_index === displayIndex) ?? screens[displayIndex] ?? null;
}

export function keyNumber(own: Screen | null, displayIndex: number): number {
  return (own ? own.display_index : displayIndex) + 1;
}

export function isMine(selected: Screen | null, own: Screen | null, displayIndex: number): boolean {
  return selected !== null && (selected.display_index === displayIndex || (own !== null && selected.id === own.id));
}

export function isScreenPicking(mode: Mode): boolean {
  return mode === "SELECT_SCREEN" || mode === "ASSIGN_SCREEN";
}

// Whether a display offers its card while screens are picked.
export function isOffered(screen: Screen, mode: Mode, intent: Intent): boolean {
  if (mode === "ASSIGN_SCREEN") return true;
  return intent === "edit_layout" || !isTrivial(screen);
}

export function bannerText(mode: Mode, target: AssignTarget | null): string | null {
  if (mode === "ASSIGN_SCREEN" || mode === "ASSIGN_SECTION") {
    const name = target?.app_name ? target.app_name : target ? String(target.pid) : "window";
    return `Assign “${name}” · Esc to cancel`;
  }
  if (mode === "SELECT_LAYER") return "Choose a layer";
  if (mode === "SELECT_SCREEN") return "Choose a display";
  return null;
}

export function pickerSection(mode: Mode, selectedSection: Section | null, selected: Screen | null, pressedDigit: number | null): Section | null {
  if (selectedSection) return selectedSection;
  if (mode !== "SELECT_APP" || !selected || pressedDigit === null) return null;
  return sectionByKey(selected, pressedDigit);
}

// The label of a section: its lowest-keyed app's window title, else that app's name.
export function sectionAppLabel(section: Section): string | null {
  let first = section.apps[0];
  if (!first) return null;
  for (const a of section.apps) if ((a.shortcut_key ?? 0) < (first.shortcut_key ?? 0)) first = a;
  const title = (first.window_title ?? "").trim();
  if (title) return title;
  const name = (first.name ?? "").trim();
  return name ? name : null;
}

export interface LabelledSection {
  section: Section;
  label: string | null;
}

export function orderedSections(sections: readonly Section[]): LabelledSection[] {
  return [...sections]
    .sort((a, b) => a.y - b.y || a.x - b.x || a.shortcut_key - b.shortcut_key)
    .map((section) => ({ section, label: sectionAppLabel(section) }));
}

export function sizeLine(screen: Screen): string {
  const layers = screen.layers.length === 1 ? "1 layer" : `${screen.layers.length} layers`;
  return `${Math.round(screen.width)} × ${Math.round(screen.height)} · ${layers}`;
}

export function countLabel(n: number, one: string): string {
  return `${n} ${one}${n === 1 ? "" : "s"}`;
}

export interface Cell {
  section: Section;
  label: string | null;
  // Percentages of the thumbnail box.
  left: number;
  top: number;
  width: number;
  height: number;
}

export const MAX_THUMB_ASPECT = 4.2;

// The cells of a thumbnail and the box's aspect ratio (width over height, at most 4.2).
export function thumbnail(sections: readonly LabelledSection[], originX: number, originY: number): { aspect: number; cells: Cell[] } {
  let w = 1;
  let h = 1;
  for (const { section: s } of sections) {
    w = Math.max(w, s.x - originX + s.width);
    h = Math.max(h, s.y - originY + s.height);
  }
  const cells = sections.map(({ section: s, label }) => ({
    section: s,
    label,
    left: ((s.x - originX) / w) * 100,
    top: ((s.y - originY) / h) * 100,
    width: (s.width / w) * 100,
    height: (s.height / h) * 100,
  }));
  return { aspect: Math.min(w / h, MAX_THUMB_ASPECT), cells };
}
