// AppModeProvider runs one overlay window's mode machine for the components inside it, and
// useAppMode gives them its state and operations. The provider starts the machine on mount,
// listens to the window's key presses (capture phase) and stops everything on unmount.
import { type ComponentChildren, createContext } from "preact";
import { useContext, useEffect, useMemo, useState } from "preact/hooks";

import { emit, invoke, listen } from "../bridge";
import { Coach } from "../coach/coach";
import type { CoachPort } from "./coach-port";
import { type Core, OverlayController, type OverlayState } from "./controller";
import type { ListKey } from "./rows";
import type { Screen, Section, Snapshot } from "./types";

export interface AppMode extends OverlayState {
  refreshSnapshot(): Promise<Snapshot | null>;
  pickOpenWindowForSelectedSection(pid: number, windowIndex: number, title: string, cgWindowId: number): Promise<void>;
  openSectionAppPicker(section: Section, heldDigit: number | null, screen?: Screen | null): void;
  enterEditLayout(): Promise<void>;
  dismissCoachStep(): void;
  markSectionInteracted(): void;
  // The window picker's navigation keys that arrive from the event tap.
  onListNav(fn: (key: ListKey) => void): () => void;
}

const programCore: Core = { invoke, listen, emit };

const AppModeContext = createContext<AppMode | null>(null);

export function AppModeProvider(props: { label: string | null; coach?: CoachPort; children: ComponentChildren }) {
  const controller = useMemo(() => new OverlayController({ core: programCore, label: props.label, coach: props.coach ?? new Coach() }), []);
  const [state, setState] = useState(controller.getState());

  useEffect(() => {
    const unsubscribe = controller.subscribe(setState);
    void controller.start().then(() => controller.prepare());
    const down = (e: KeyboardEvent) => controller.keyDown(e);
    const up = (e: KeyboardEvent) => controller.keyUp(e);
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
      unsubscribe();
      controller.stop();
    };
  }, [controller]);

  const operations = useMemo(
    () => ({
      refreshSnapshot: () => controller.refreshSnapshot(),
      pickOpenWindowForSelectedSection: (pid: number, windowIndex: number, title: string, cgWindowId: number) =>
        controller.pickOpenWindowForSelectedSection(pid, windowIndex, title, cgWindowId),
      openSectionAppPicker: (section: Section, heldDigit: number | null, screen?: Screen | null) =>
        controller.openSectionAppPicker(section, heldDigit, screen),
      enterEditLayout: () => controller.enterEditLayout(),
      dismissCoachStep: () => controller.dismissCoachStep(),
      markSectionInteracted: () => controller.markSectionInteracted(),
      onListNav: (fn: (key: ListKey) => void) => controller.onNav(fn),
    }),
    [controller],
  );
  const value = useMemo<AppMode>(() => ({ ...state, ...operations }), [state, operations]);
  return <AppModeContext.Provider value={value}>{props.children}</AppModeContext.Provider>;
}

export function useAppMode(): AppMode {
  const mode = useContext(AppModeContext);
  if (!mode) throw new Error("useAppMode must be used within AppModeProvider");
  return mode;
}
