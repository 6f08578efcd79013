// The four tabs of the settings page and what each one draws. The tabs only draw: what their
// buttons do comes in through props. Preset and tool names are outside text and drawn as text.

import type { PresetSummary } from "../editor/model";
import { presetTime } from "./actions";
import { MCP_ENDPOINT, parityPlace } from "./parity";

export type TabId = "edit" | "presets" | "permissions" | "shortcuts";

export const TABS: readonly { id: TabId; title: string }[] = [
  { id: "edit", title: "Edit" },
  { id: "presets", title: "Presets" },
  { id: "permissions", title: "Permissions" },
  { id: "shortcuts", title: "Shortcuts" },
];

export function TabBar(props: { selected: TabId; onSelect(tab: TabId): void }) {
  return (
    <div class="settings-segments" role="group" aria-label="Settings sections">
      {TABS.map((tab) => {
        const on = tab.id === props.selected;
        return (
          <button
            key={tab.id}
            type="button"
            class={`settings-segment${on ? " settings-segment-on" : ""}`}
            aria-pressed={on ? "true" : "false"}
            data-tab={tab.id}
            onClick={() => props.onSelect(tab.id)}
          >
            {tab.title}
          </button>
        );
      })}
    </div>
  );
}

export function EditTab(props: { onEditLayout(): void; onHideOverlay(): void }) {
  return (
    <section class="settings-tab" data-tab-panel="edit">
      <p class="settings-text">
        Layout is edited on your displays — drag dividers to resize, hover +/− to split/merge onto sections.
      </p>
      <button type="button" class="settings-card" onClick={props.onEditLayout}>
        <span class="settings-card-title">Edit Layout on Displays</span>
        <span class="settings-caption">Split / resize sections, templates, layers — or Cmd+Tab → Edit Layout on the overlay</span>
      </button>
      <div>
        <button type="button" class="settings-button" onClick={props.onHideOverlay}>
          Done / Hide Overlay
        </button>
      </div>
    </section>
  );
}

export interface PresetsTabProps {
  presets: PresetSummary[];
  typedName: string;
  onType(name: string): void;
  onSave(): void;
  onApply(preset: PresetSummary): void;
  onRename(preset: PresetSummary): void;
  onDelete(preset: PresetSummary): void;
}

export function PresetsTab(props: PresetsTabProps) {
  return (
    <section class="settings-tab" data-tab-panel="presets">
      <p class="settings-caption">Save and apply full-workspace presets. Prefer editing layout on the displays.</p>
      <div class="settings-row">
        <input
          class="settings-input"
          type="text"
          placeholder="Preset name"
          value={props.typedName}
          onInput={(e) => props.onType(e.currentTarget.value)}
        />
        <button type="button" class="settings-button settings-button-primary" onClick={props.onSave}>
          Save Current
        </button>
      </div>
      {props.presets.length === 0 ? (
        <p class="settings-caption" data-empty="presets">
          No presets yet.
        </p>
      ) : (
        <ul class="settings-presets">
          {props.presets.map((preset) => (
            <li key={preset.id} class="settings-preset" data-preset={preset.id}>
              <div class="settings-preset-text">
                <span class="settings-preset-name">{preset.name}</span>
                <span class="settings-caption">{presetTime(preset.created_at)}</span>
              </div>
              <button type="button" class="settings-button settings-button-primary" onClick={() => props.onApply(preset)}>
                Apply
              </button>
              <button type="button" class="settings-button" onClick={() => props.onRename(preset)}>
                Rename
              </button>
              <button type="button" class="settings-button settings-button-danger" onClick={() => props.onDelete(preset)}>
                Delete
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function PermissionsTab() {
  return (
    <section class="settings-tab" data-tab-panel="permissions">
      <p class="settings-text">
        Korvanta does not request or verify macOS permissions. Add <span class="settings-path">/Applications/Korvanta.app</span>{" "}
        yourself:
      </p>
      <ul class="settings-bullets">
        <li>System Settings → Privacy &amp; Security → Accessibility</li>
        <li>System Settings → Privacy &amp; Security → Input Monitoring</li>
      </ul>
      <p class="settings-caption">After enabling, quit Korvanta from the menu bar and open it again.</p>
    </section>
  );
}

const SHORTCUTS: readonly { keys: string[]; text: string }[] = [
  { keys: ["⌘", "Tab"], text: "— open overlay / restore" },
  { keys: ["⌘", "`"], text: "— assign frontmost window" },
  { keys: ["Esc"], text: "— step back / dismiss" },
];

export function ShortcutsTab(props: { tools: string[] }) {
  return (
    <section class="settings-tab" data-tab-panel="shortcuts">
      <p class="settings-caption">Everyday Shortcuts</p>
      {SHORTCUTS.map((shortcut) => (
        <div key={shortcut.text} class="settings-row settings-shortcut">
          {shortcut.keys.map((key) => (
            <kbd key={key} class="settings-key">
              {key}
            </kbd>
          ))}
          <span>{shortcut.text}</span>
        </div>
      ))}
      <p class="settings-caption">MCP ↔ UI Parity ({props.tools.length} tools)</p>
      <p class="settings-text">
        Endpoint <code class="settings-mono" data-endpoint>{MCP_ENDPOINT}</code>
      </p>
      <ul class="settings-parity">
        {props.tools.map((tool, i) => (
          <li key={`${i}-${tool}`} class="settings-parity-row">
            <span class="settings-parity-tool">{tool}</span>
            <span class="settings-parity-place">{parityPlace(tool)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
