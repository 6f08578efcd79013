// EditLayoutGrid: the layout editor an overlay window draws for its display. It draws the sections
// of the screen's active layer as tiles at their places on the display (one page pixel is one
// point), lets the user drag the dividers between them (divider-drag.tsx), split ("+") and delete
// ("−") sections from their edges, focus or unassign the windows of a section, and from the toolbar
// switch, add and rename layers, apply templates and save or apply presets. Every change goes
// through a `ws_` command; the grid then reloads its screen.
//
// Props (the overlay view mounts it in EDIT_LAYOUT and SELECT_APP on the selected screen's display):
// - screen: the selected screen, a `Screen` as the core answers it. A new object replaces the
//   grid's copy and its sections.
// - pressedDigit: the flashing digit (1-9) or null; the tile whose `shortcut_key` it is shows pressed.
// - digitFlashId: the flash counter; every new flash of the same digit restarts the tile's key.
// - error: the overlay's error line, drawn under the toolbar and its pills (never dimmed), or null.
// - pickerOpen: true in SELECT_APP: the grid is dimmed, ignores the mouse and tile clicks.
// - onSelectSection(section): a tile was clicked (the view marks the section as interacted and opens
//   its window picker).
// - onRefresh(): reloads the mode state's snapshot (`refreshSnapshot`); awaited before every reload
//   of the grid, its failure ignored.

import { useEffect, useRef, useState } from "preact/hooks";

import { DigitKey } from "../overlay/DigitKey";
import {
  ADDING_LAYER,
  addLayer,
  applyPreset,
  applyTemplate,
  deleteSection,
  focusApp,
  listPresets,
  loadScreen,
  type Outcome,
  renameLayer,
  resizeSections,
  savePreset,
  splitSection,
  switchLayer,
  unassignApp,
} from "./actions";
import { DividerHandles, useDividerDrag } from "./divider-drag";
import { edgeKey, type EdgePlace, useEdgePlaces } from "./edge-places";
import { DIMMED_OPACITY, EditorToolbar } from "./editor-toolbar";
import { offersDelete, type Side, splitAxis } from "./geometry";
import { px } from "./units";
import { activeSections, appBadgeLabel, type AppInstance, type PresetSummary, type Screen, type Section } from "./model";

export interface EditLayoutGridProps {
  screen: Screen;
  error: string | null;
  pressedDigit: number | null;
  digitFlashId: number;
  pickerOpen: boolean;
  onSelectSection(section: Section): void;
  onRefresh(): unknown;
}

const AFFORDANCE_INSET = 28;
const SIDES: readonly Side[] = ["top", "right", "bottom", "left"];

// Asks the user for a text; null when cancelled or when the page cannot ask.
function ask(question: string, prefill: string): string | null {
  try {
    return globalThis.prompt?.(question, prefill) ?? null;
  } catch {
    return null;
  }
}

const swallow = (e: Event) => e.stopPropagation();

function Glyph({ minus }: { minus?: boolean }) {
  return (
    <svg width={14} height={14} viewBox="0 0 14 14" aria-hidden="true" style={{ display: "block" }}>
      <g stroke="currentColor" stroke-width={1.85} stroke-linecap="round" fill="none">
        {minus ? (
          <line x1={2.75} y1={7} x2={11.25} y2={7} />
        ) : (
          <>
            <line x1={7} y1={2.25} x2={7} y2={11.75} />
            <line x1={2.25} y1={7} x2={11.75} y2={7} />
          </>
        )}
      </g>
    </svg>
  );
}

const roundButton = {
  width: "30px",
  height: "30px",
  borderRadius: "15px",
  padding: "0px",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  cursor: "pointer",
  boxSizing: "border-box" as const,
};

function MinusButton({ onDelete }: { onDelete(): void }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      title="Delete section (neighbor expands)"
      aria-label="Delete section"
      onClick={onDelete}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        ...roundButton,
        border: `1px solid ${hover ? "var(--mac-danger-border)" : "var(--mac-affordance-border)"}`,
        background: hover ? "var(--mac-danger-bg)" : "var(--mac-affordance-bg)",
        color: hover ? "var(--mac-danger)" : "var(--mac-affordance-fg)",
      }}
    >
      <Glyph minus />
    </button>
  );
}

interface EdgeGroupProps {
  side: Side;
  tile: Section;
  // Moved clear of the chrome and the tile's text, or not offered (edge-places.ts).
  place: EdgePlace | undefined;
  shown: boolean;
  canDelete: boolean;
  onSplit(): void;
  onDelete(): void;
}

function EdgeGroup({ side, tile, place, shown, canDelete, onSplit, onDelete }: EdgeGroupProps) {
  const [focused, setFocused] = useState(false);
  const at: Record<Side, [number, number]> = {
    right: [tile.width - AFFORDANCE_INSET, tile.height / 2],
    left: [AFFORDANCE_INSET, tile.height / 2],
    bottom: [tile.width / 2, tile.height - AFFORDANCE_INSET],
    top: [tile.width / 2, AFFORDANCE_INSET],
  };
  const offered = place !== "hidden";
  const shift = place && place !== "hidden" ? place : { x: 0, y: 0 };
  const [left, top] = at[side];
  const visible = offered && (shown || focused);
  return (
    <div
      data-edge={side}
      data-edge-key={edgeKey(tile.id, side)}
      onPointerDown={swallow}
      onClick={swallow}
      onFocusIn={() => setFocused(true)}
      onFocusOut={() => setFocused(false)}
      style={{
        position: "absolute",
        left: px(left + shift.x),
        top: px(top + shift.y),
        transform: "translate(-50%, -50%)",
        visibility: offered ? "visible" : "hidden",
        display: "flex",
        flexDirection: side === "left" || side === "right" ? "column" : "row",
        gap: "6px",
        opacity: visible ? 1 : 0,
        pointerEvents: visible ? "auto" : "none",
        zIndex: 2,
      }}
    >
      <button
        type="button"
        class="edit-affordance-plus"
        title={`Add ${splitAxis(side) === "vertical" ? "column" : "row"}`}
        onClick={onSplit}
        style={{
          ...roundButton,
          border: "1px solid var(--mac-affordance-border)",
          background: "var(--mac-affordance-bg)",
          color: "var(--mac-affordance-fg)",
          opacity: visible ? 1 : 0,
        }}
      >
        <Glyph />
      </button>
      {canDelete && <MinusButton onDelete={onDelete} />}
    </div>
  );
}

export function EditLayoutGrid(props: EditLayoutGridProps) {
  const [screen, setScreen] = useState(props.screen);
  const [sections, setSections] = useState<Section[]>(() => activeSections(props.screen));
  const [presets, setPresets] = useState<PresetSummary[]>([]);
  const [presetsOpen, setPresetsOpen] = useState(false);
  const [status, setStatusText] = useState("");
  const [hovered, setHovered] = useState<string | null>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const edgePlaces = useEdgePlaces(gridRef);

  // Handlers run after awaits: they read the latest values through these.
  const latest = useRef({ props, screen, sections, status });
  latest.current = { props, screen, sections, status };
  const mounted = useRef(true);

  useEffect(() => {
    setScreen(props.screen);
    setSections(activeSections(props.screen));
  }, [props.screen]);

  useEffect(() => {
    mounted.current = true;
    void listPresets().then((list) => {
      if (list && mounted.current) setPresets(list);
    });
    return () => {
      mounted.current = false;
    };
  }, []);

  const setStatus = (text: string) => {
    latest.current.status = text;
    if (mounted.current) setStatusText(text);
  };

  async function reload(): Promise<void> {
    try {
      await latest.current.props.onRefresh();
    } catch {
      // The snapshot refresh is the mode state's concern; the grid still reloads its own screen.
    }
    const fresh = await loadScreen(latest.current.screen.id);
    if (fresh && mounted.current) {
      setScreen(fresh);
      setSections(activeSections(fresh));
    }
  }

  async function settle(outcome: Promise<Outcome>): Promise<void> {
    const o = await outcome;
    if (o.reload) await reload();
    if (o.status !== undefined) setStatus(o.status);
  }

  const drag = useDividerDrag({
    sections,
    show: setSections,
    commit: (changes) => void settle(resizeSections(changes)),
    abandon: () => void reload(),
  });

  const origin: [number, number] = [screen.x, screen.y];
  const layerIndex = screen.active_layer;

  const toolbar = {
    onSwitchLayer: (i: number) => void settle(switchLayer(screen.id, i)),
    onRenameLayer: (i: number) => {
      const name = ask("Layer name", screen.layers[i]?.name ?? "");
      if (name) void settle(renameLayer(screen.id, i, name));
    },
    onAddLayer: () => {
      if (latest.current.status === ADDING_LAYER) return;
      setStatus(ADDING_LAYER);
      void settle(addLayer(screen.id, screen.layers.length));
    },
    onApplyTemplate: (templateId: string) => void settle(applyTemplate(screen.id, layerIndex, templateId)),
    onTogglePresets: () => setPresetsOpen((open) => !open),
    onSavePreset: () => {
      const name = ask("Preset name", "Desk");
      if (!name) return;
      void savePreset(name)
        .then(listPresets)
        .then((list) => {
          if (list && mounted.current) setPresets(list);
        });
    },
    onApplyPreset: (presetId: string) => {
      setPresetsOpen(false);
      void settle(applyPreset(presetId));
    },
  };

  const app = (a: AppInstance) => (
    <button
      key={a.id}
      type="button"
      title={a.window_title || undefined}
      onPointerDown={swallow}
      onClick={(e) => {
        e.stopPropagation();
        void focusApp(a);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        void settle(unassignApp(a));
      }}
      style={{
        maxWidth: "100%",
        padding: "3px 10px",
        borderRadius: "999px",
        border: "1px solid var(--mac-separator)",
        background: "var(--mac-fill)",
        color: "var(--mac-label)",
        fontSize: "12px",
        cursor: "pointer",
        overflow: "hidden",
        textOverflow: "ellipsis",
        whiteSpace: "nowrap",
      }}
    >
      {appBadgeLabel(a)}
    </button>
  );

  return (
    <div ref={gridRef} class="edit-layout-grid" style={{ position: "absolute", inset: 0, pointerEvents: props.pickerOpen ? "none" : "auto" }}>
      <div style={{ position: "absolute", inset: 0, opacity: props.pickerOpen ? DIMMED_OPACITY : 1 }}>
        {sections.map((s) => {
          const pressed = props.pressedDigit === s.shortcut_key;
          return (
            <div
              key={s.id}
              data-section={s.id}
              onMouseEnter={() => setHovered(s.id)}
              onMouseLeave={() => setHovered((h) => (h === s.id ? null : h))}
              onClick={() => {
                if (!latest.current.props.pickerOpen) latest.current.props.onSelectSection(s);
              }}
              style={{
                position: "absolute",
                left: px(s.x - origin[0]),
                top: px(s.y - origin[1]),
                width: px(s.width),
                height: px(s.height),
                boxSizing: "border-box",
                borderRadius: "var(--mac-radius)",
                background: pressed ? "var(--mac-accent-soft)" : "var(--mac-section-tile-bg)",
                border: `${pressed ? 2 : 1}px solid ${pressed ? "var(--mac-accent-ring)" : "var(--mac-section-tile-border)"}`,
                filter: props.pickerOpen ? "saturate(0.8)" : undefined,
                display: "flex",
                flexDirection: "column",
                alignItems: "center",
                justifyContent: "center",
                gap: "8px",
                padding: "12px",
                overflow: "hidden",
                cursor: "pointer",
              }}
            >
              <div data-tile-body style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: "8px", maxWidth: "100%" }}>
                <DigitKey digit={s.shortcut_key} pressed={pressed} size="md" flashId={props.digitFlashId} />
                <div style={{ fontSize: "17px", fontWeight: 600, maxWidth: "100%", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
                  {s.name}
                </div>
                <div style={{ fontSize: "12px", color: "var(--mac-secondary)", maxWidth: "100%", textAlign: "center" }}>
                  {pressed ? `Column ${s.shortcut_key}` : `Press ${s.shortcut_key} or click to assign`}
                </div>
                {s.apps.length > 0 && (
                  <div style={{ display: "flex", flexWrap: "wrap", justifyContent: "center", gap: "6px", maxWidth: "100%" }}>
                    {s.apps.map(app)}
                  </div>
                )}
              </div>
              {SIDES.map((side) => (
                <EdgeGroup
                  key={side}
                  side={side}
                  tile={s}
                  place={edgePlaces.get(edgeKey(s.id, side))}
                  shown={hovered === s.id}
                  canDelete={offersDelete(sections, s, side)}
                  onSplit={() => void settle(splitSection(s.id, side))}
                  onDelete={() => void settle(deleteSection(s.id))}
                />
              ))}
            </div>
          );
        })}
        <DividerHandles sections={sections} origin={origin} drag={drag} />
      </div>
      <EditorToolbar
        layers={screen.layers}
        activeLayer={layerIndex}
        presets={presets}
        presetsOpen={presetsOpen}
        status={status}
        resizing={drag.dragging !== null}
        error={props.error}
        dimmed={props.pickerOpen}
        {...toolbar}
      />
    </div>
  );
}
