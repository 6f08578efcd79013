// The layout editor's toolbar: layer chips, the add-layer chip, the section templates and the presets
// popover, with the hint and status pills under it and the overlay's error line under those. It
// draws what it is given and hands every user action to its caller; names from the workspace are
// drawn as text. Everything in its column is kept clear by coach tips and the tiles' edge buttons.

import { useState } from "preact/hooks";

import { ErrorLine } from "../overlay/ErrorLine";
import type { Layer, PresetSummary } from "./model";
import { SECTION_TEMPLATES, type SectionTemplate } from "./templates";

export interface EditorToolbarProps {
  layers: Layer[];
  activeLayer: number;
  presets: PresetSummary[];
  presetsOpen: boolean;
  status: string;
  resizing: boolean;
  // The overlay's error line, or null.
  error: string | null;
  // While the window picker is open: everything but the error line is drawn faded.
  dimmed: boolean;
  onSwitchLayer(index: number): void;
  onRenameLayer(index: number): void;
  onAddLayer(): void;
  onApplyTemplate(templateId: string): void;
  onTogglePresets(): void;
  onSavePreset(): void;
  onApplyPreset(presetId: string): void;
}

// The editor's opacity while the window picker is open over it.
export const DIMMED_OPACITY = 0.55;

export const EDITOR_HINT = "Drag dividers to resize · hover a tile for +/− · click a section to assign · Esc to leave";

const chip = (active: boolean) => ({
  width: "26px",
  height: "26px",
  borderRadius: "13px",
  border: "1px solid var(--mac-separator)",
  background: active ? "var(--mac-accent)" : "var(--mac-chip-muted)",
  color: active ? "var(--mac-on-accent)" : "var(--mac-label)",
  fontSize: "12px",
  fontWeight: 600,
  fontVariantNumeric: "tabular-nums",
  cursor: "pointer",
  padding: "0px",
});

const separator = { width: "1px", alignSelf: "stretch", margin: "2px 4px", background: "var(--mac-separator)" };

const pill = {
  padding: "4px 12px",
  borderRadius: "999px",
  background: "var(--mac-pill-bg)",
  backdropFilter: "blur(36px) saturate(180%)",
  WebkitBackdropFilter: "blur(36px) saturate(180%)",
  fontSize: "12px",
  color: "var(--mac-secondary)",
  whiteSpace: "nowrap" as const,
};

function TemplateButton({ template, onApply }: { template: SectionTemplate; onApply(id: string): void }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title={template.label}
      aria-label={template.label}
      data-template={template.id}
      onClick={() => onApply(template.id)}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: "36px",
        height: "28px",
        padding: "4px",
        boxSizing: "border-box",
        borderRadius: "var(--mac-radius-sm)",
        border: "none",
        background: "var(--mac-template-well)",
        display: "flex",
        flexDirection: "column",
        gap: "1.5px",
        cursor: "pointer",
      }}
    >
      {template.glyph.map((row, r) => (
        <div key={r} style={{ display: "flex", gap: "1.5px", flex: 1 }}>
          {row.map((weight, c) => (
            <div
              key={c}
              style={{
                flex: weight,
                borderRadius: "1.5px",
                background: hover ? "var(--mac-template-cell-hover)" : "var(--mac-template-cell)",
              }}
            />
          ))}
        </div>
      ))}
    </button>
  );
}

function PresetsPopover(props: Pick<EditorToolbarProps, "presets" | "onSavePreset" | "onApplyPreset">) {
  const entry = {
    display: "block",
    width: "100%",
    textAlign: "left" as const,
    padding: "6px 10px",
    border: "none",
    borderRadius: "var(--mac-radius-sm)",
    background: "transparent",
    color: "var(--mac-label)",
    fontSize: "13px",
    cursor: "pointer",
    overflow: "hidden",
    textOverflow: "ellipsis",
    whiteSpace: "nowrap" as const,
  };
  return (
    <div
      role="menu"
      style={{
        position: "absolute",
        top: "calc(100% + 6px)",
        right: "0px",
        width: "13rem",
        padding: "4px",
        boxSizing: "border-box",
        borderRadius: "var(--mac-radius)",
        background: "var(--mac-material-elevated)",
        backdropFilter: "blur(48px) saturate(180%)",
        WebkitBackdropFilter: "blur(48px) saturate(180%)",
        boxShadow: "var(--mac-shadow)",
      }}
    >
      <button type="button" role="menuitem" style={{ ...entry, fontWeight: 600 }} onClick={props.onSavePreset}>
        Save Current…
      </button>
      {props.presets.map((p) => (
        <button key={p.id} type="button" role="menuitem" style={entry} onClick={() => props.onApplyPreset(p.id)}>
          {p.name}
        </button>
      ))}
    </div>
  );
}

export function EditorToolbar(props: EditorToolbarProps) {
  return (
    <div
      style={{
        position: "absolute",
        top: "20px",
        left: "50%",
        transform: "translateX(-50%)",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        gap: "8px",
        maxWidth: "min(920px, 94vw)",
        zIndex: 4,
      }}
    >
      <div style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: "8px", maxWidth: "100%", opacity: props.dimmed ? DIMMED_OPACITY : 1 }}>
        <div
          class="edit-motion"
          role="toolbar"
          aria-label="Layout"
          data-keep-clear
          style={{
            display: "flex",
            alignItems: "center",
            gap: "6px",
            padding: "6px 12px",
            borderRadius: "999px",
            background: "var(--mac-toolbar-bg)",
            boxShadow: "var(--mac-toolbar-shadow)",
            backdropFilter: "blur(36px) saturate(180%)",
            WebkitBackdropFilter: "blur(36px) saturate(180%)",
            // Above the pills under it, so the presets popover covers them.
            position: "relative",
            zIndex: 1,
          }}
        >
          <span style={{ fontSize: "12px", color: "var(--mac-secondary)", marginRight: "2px" }}>Layers</span>
          {props.layers.map((layer, i) => (
            <button
              key={layer.id}
              type="button"
              title={layer.name}
              aria-pressed={i === props.activeLayer}
              style={chip(i === props.activeLayer)}
              onClick={() => props.onSwitchLayer(i)}
              onDblClick={() => props.onRenameLayer(i)}
            >
              {i + 1}
            </button>
          ))}
          <button type="button" title="Add layer" aria-label="Add layer" style={chip(false)} onClick={props.onAddLayer}>
            +
          </button>
          <div style={separator} />
          {SECTION_TEMPLATES.map((t) => (
            <TemplateButton key={t.id} template={t} onApply={props.onApplyTemplate} />
          ))}
          <div style={separator} />
          <div style={{ position: "relative" }}>
            <button
              type="button"
              aria-expanded={props.presetsOpen}
              onClick={props.onTogglePresets}
              style={{
                height: "28px",
                padding: "0 12px",
                borderRadius: "var(--mac-radius-lg)",
                border: "1px solid var(--mac-separator)",
                background: props.presetsOpen ? "var(--mac-fill-hover)" : "var(--mac-fill)",
                color: "var(--mac-label)",
                fontSize: "13px",
                cursor: "pointer",
              }}
            >
              Presets
            </button>
            {props.presetsOpen && <PresetsPopover {...props} />}
          </div>
        </div>
        <div class="editor-hint" data-keep-clear style={pill}>
          {EDITOR_HINT + (props.resizing ? " · resizing…" : "")}
        </div>
        {props.status !== "" && (
          <div role="status" data-keep-clear style={{ ...pill, color: "var(--mac-label)" }}>
            {props.status}
          </div>
        )}
      </div>
      {props.error !== null && <ErrorLine text={props.error} docked />}
    </div>
  );
}
