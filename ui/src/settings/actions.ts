// The settings page's calls to the program and the status line they leave behind.
//
// `settingsActions(view, ask)` answers the page's operations. Every button but Refresh and the tabs
// runs as a labelled action: the status shows the label and "…", then the label and " — ok" once
// the action and the refresh after it are done, or the label, " failed: " and the failure's text.
// A refresh stores the preset list and then the tool names; its failure becomes the status.
// `ask` is the question asked before a rename (the window's prompt); a cancelled or empty answer
// does nothing at all.

import { emit, errorText, invoke } from "../bridge";
import { type PresetSummary, presetSummaries } from "../editor/model";
import { toolNames } from "./parity";

export interface SettingsView {
  setPresets(presets: PresetSummary[]): void;
  setTools(names: string[]): void;
  setStatus(text: string): void;
}

// Asks for a text, pre-filled; null when the question is cancelled.
export type Ask = (question: string, initial: string) => string | null;

export const LABELS = {
  editLayout: "Edit layout on displays",
  hideOverlay: "Hide overlay",
  save: "Save preset",
  apply: "Apply preset",
  rename: "Rename preset",
  remove: "Delete preset",
} as const;

export const UNTITLED = "Untitled";

export interface SettingsActions {
  refresh(): Promise<void>;
  editLayout(): Promise<void>;
  hideOverlay(): Promise<void>;
  save(typedName: string): Promise<void>;
  apply(preset: PresetSummary): Promise<void>;
  rename(preset: PresetSummary): Promise<void>;
  remove(preset: PresetSummary): Promise<void>;
}

export function settingsActions(view: SettingsView, ask: Ask): SettingsActions {
  async function refresh(): Promise<void> {
    try {
      view.setPresets(presetSummaries(await invoke("ws_list_presets")));
      view.setTools(toolNames(await invoke("ws_parity_tools")));
    } catch (failure) {
      view.setStatus(errorText(failure));
    }
  }

  async function run(label: string, action: () => Promise<unknown>): Promise<void> {
    view.setStatus(`${label}…`);
    try {
      await action();
    } catch (failure) {
      view.setStatus(`${label} failed: ${errorText(failure)}`);
      return;
    }
    await refresh();
    view.setStatus(`${label} — ok`);
  }

  return {
    refresh,
    editLayout: () =>
      run(LABELS.editLayout, () => invoke("open_layout_editor")),
    // The overlay pages leave their mode as they do when the overlay is dismissed, so hidden pages
    // stop working for a mode nobody sees.
    hideOverlay: () =>
      run(LABELS.hideOverlay, async () => {
        await invoke("hide_overlay");
        await emit("overlay_hide");
      }),
    save: (typedName) => run(LABELS.save, () => invoke("ws_save_preset", { name: typedName === "" ? UNTITLED : typedName })),
    apply: (preset) => run(LABELS.apply, () => invoke("ws_apply_preset", { presetId: preset.id })),
    async rename(preset) {
      const name = ask(LABELS.rename, preset.name);
      if (!name) return;
      await run(LABELS.rename, () => invoke("ws_rename_preset", { presetId: preset.id, name }));
    },
    remove: (preset) => run(LABELS.remove, () => invoke("ws_delete_preset", { presetId: preset.id })),
  };
}

// A preset's `created_at` (seconds since the Unix epoch) as a local date and time in the user's
// locale; a value no date can hold is shown as the number.
export function presetTime(createdAt: number, locale?: string, timeZone?: string): string {
  const date = new Date(createdAt * 1000);
  if (!Number.isFinite(createdAt) || Number.isNaN(date.getTime())) return String(createdAt);
  return date.toLocaleString(locale, { timeZone });
}
