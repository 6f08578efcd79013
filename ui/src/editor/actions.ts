// The layout editor's calls to the program. Each action answers what the editor does next: whether
// to reload its screen and, when it changes, the new status text. Rejections that the editor shows
// become the status unchanged; the others are swallowed.

import { errorText, invoke } from "../bridge";
import { type FrameChange, type Side, splitAxis } from "./geometry";
import { type AppInstance, type PresetSummary, presetSummaries, type Screen } from "./model";

export interface Outcome {
  reload: boolean;
  // The new status text; absent when the status stays as it is.
  status?: string;
}

const LEAVE: Outcome = { reload: false };

// Calls one command: `done` on success; on failure the failure's text as the status when `shown`.
async function run(cmd: string, args: Record<string, unknown>, done: Outcome, shown = true): Promise<Outcome> {
  try {
    await invoke(cmd, args);
    return done;
  } catch (failure) {
    return shown ? { reload: false, status: errorText(failure) } : LEAVE;
  }
}

// Commits the frames one after the other, in the order given. A failure stops there: the frames
// committed before it stay, and its text becomes the status. Either way the editor reloads.
export async function resizeSections(changes: readonly FrameChange[]): Promise<Outcome> {
  for (const { sectionId, x, y, width, height } of changes) {
    const step = await run("ws_set_section_frame", { sectionId, x, y, width, height }, { reload: true });
    if (step.status !== undefined) return { reload: true, status: step.status };
  }
  return { reload: true, status: "Resized" };
}

export function splitSection(sectionId: string, side: Side): Promise<Outcome> {
  const axis = splitAxis(side);
  return run("ws_split_section", { sectionId, axis }, { reload: true, status: `Split ${axis}` });
}

export function deleteSection(sectionId: string): Promise<Outcome> {
  return run("ws_delete_section", { sectionId }, { reload: true, status: "Deleted — neighbor expanded" });
}

export function focusApp(app: AppInstance): Promise<Outcome> {
  return run("ws_focus_app", { appId: app.id, pid: app.pid ?? null }, LEAVE, false);
}

export function unassignApp(app: AppInstance): Promise<Outcome> {
  return run("ws_unassign_app", { appId: app.id, pid: null }, { reload: true }, false);
}

export async function switchLayer(screenId: string, layerIndex: number): Promise<Outcome> {
  await run("ws_switch_layer", { screenId, layerIndex, raise: true }, LEAVE, false);
  return { reload: true };
}

export function renameLayer(screenId: string, layerIndex: number, name: string): Promise<Outcome> {
  return run("ws_rename_layer", { screenId, layerIndex, name }, { reload: true });
}

export const ADDING_LAYER = "Adding layer…";

// `layersBefore` is the screen's layer count when the user asked.
export function addLayer(screenId: string, layersBefore: number): Promise<Outcome> {
  return run("ws_add_layer", { screenId, name: null }, { reload: true, status: `Layer ${layersBefore + 1} added` });
}

export function applyTemplate(screenId: string, layerIndex: number, templateId: string): Promise<Outcome> {
  return run("ws_apply_section_template", { screenId, layerIndex, templateId }, { reload: true });
}

export function applyPreset(presetId: string): Promise<Outcome> {
  return run("ws_apply_preset", { presetId }, { reload: true });
}

// Saves the workspace as a preset; a failure is not shown.
export async function savePreset(name: string): Promise<void> {
  await run("ws_save_preset", { name }, LEAVE, false);
}

// The stored presets, or null when they cannot be listed.
export async function listPresets(): Promise<PresetSummary[] | null> {
  try {
    return presetSummaries(await invoke("ws_list_presets"));
  } catch {
    return null;
  }
}

// The screen with this id as the program has it now, or null when it cannot be read.
export async function loadScreen(screenId: string): Promise<Screen | null> {
  try {
    const state = await invoke<{ workspace?: { screens?: unknown } }>("ws_get_workspace_state");
    const screens = state?.workspace?.screens;
    if (!Array.isArray(screens)) return null;
    return (screens as Screen[]).find((s) => s?.id === screenId) ?? null;
  } catch {
    return null;
  }
}
