// The window picker of a section: every open window as a row, the first nine with their digit,
// moved through with the arrows, Home and End (from the window or the event tap) and chosen with
// Enter, a click or the digit.
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";

import { DigitKey } from "./DigitKey";
import { usePopAtEveryPress } from "./pop";
import { isListKey, type ListKey, moveFocus, type PickerRow, pickerRows } from "./rows";
import type { OpenWindow, Section } from "./types";
import { countLabel } from "./view-model";

export interface WindowPickerProps {
  section: Section;
  originX: number;
  originY: number;
  openWindows: OpenWindow[];
  pressedDigit: number | null;
  digitFlashId: number;
  inlineTip?: ComponentChildren;
  onPick(row: PickerRow): void;
  onListNav(fn: (key: ListKey) => void): () => void;
}

export function WindowPicker(props: WindowPickerProps) {
  const rows = useMemo(() => pickerRows(props.openWindows, props.section), [props.openWindows, props.section]);
  const [focused, setFocused] = useState(0);
  const list = useRef<HTMLDivElement>(null);
  // Handlers read the latest rows and focus.
  const latest = useRef({ rows, focused, onPick: props.onPick });
  latest.current = { rows, focused, onPick: props.onPick };

  useEffect(() => setFocused(0), [props.section.id]);
  useEffect(() => setFocused((f) => Math.min(f, Math.max(rows.length - 1, 0))), [rows.length]);
  useEffect(() => {
    if (props.pressedDigit === null) return;
    const at = latest.current.rows.findIndex((r) => r.key === props.pressedDigit);
    if (at >= 0) setFocused(at);
  }, [props.pressedDigit, props.digitFlashId]);
  useLayoutEffect(() => {
    const row = list.current?.querySelector<HTMLElement>(`[data-row="${focused}"]`);
    row?.scrollIntoView({ block: "nearest" });
  }, [focused, rows.length]);

  useEffect(() => {
    const navigate = (key: ListKey) => {
      const { rows: current, focused: at, onPick } = latest.current;
      if (current.length === 0) return;
      if (key === "Enter") {
        const row = current[at];
        if (row) onPick(row);
        return;
      }
      setFocused(moveFocus(at, current.length, key));
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.metaKey || e.ctrlKey || e.altKey || !isListKey(e.key)) return;
      e.preventDefault();
      e.stopPropagation();
      navigate(e.key);
    };
    window.addEventListener("keydown", onKey, true);
    const stopNav = props.onListNav(navigate);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      stopNav();
    };
  }, [props.onListNav]);

  const s = props.section;
  return (
    <div class="picker-layer">
      <div class="picker-box" style={{ left: `${s.x - props.originX}px`, top: `${s.y - props.originY}px`, width: `${s.width}px`, height: `${s.height}px` }}>
        <div class="picker-panel">
          <div class="picker-head">
            <div class="picker-title">{s.name}</div>
            <div class="picker-caption">Choose a window · ↑↓ Enter · 1–9 or click</div>
          </div>
          {props.inlineTip}
          <div class="picker-list" role="listbox" aria-label="Open windows" ref={list}>
            {rows.length === 0 && <div class="picker-empty">No open windows. Press Esc.</div>}
            {rows.map((row, i) => (
              <Row
                key={`${row.pid}-${row.cgWindowId}-${row.windowIndex}`}
                row={row}
                index={i}
                focused={i === focused}
                pressed={row.key !== null && row.key === props.pressedDigit}
                flashId={props.digitFlashId}
                onFocus={() => setFocused(i)}
                onPick={() => props.onPick(row)}
              />
            ))}
          </div>
          <div class="picker-foot">
            <span>Esc to go back · Enter to choose</span>
            <span class="picker-count">{countLabel(rows.length, "window")}</span>
          </div>
        </div>
      </div>
    </div>
  );
}

// One window of the list. A pressed row shows only the press; otherwise focus (outline) and use
// (fill) both show.
function Row(props: { row: PickerRow; index: number; focused: boolean; pressed: boolean; flashId: number; onFocus(): void; onPick(): void }) {
  const { row, pressed } = props;
  const pop = usePopAtEveryPress<HTMLDivElement>(pressed, props.flashId);
  const cls = pressed ? " row-pressed digit-flash-motion digit-flash-active" : `${props.focused ? " row-focused" : ""}${row.highlighted ? " row-highlighted" : ""}`;
  return (
    <div
      ref={pop}
      class={`picker-row${cls}${row.highlighted ? " row-in-use" : ""}`}
      role="option"
      aria-selected={pressed || props.focused || row.highlighted}
      data-row={props.index}
      data-focused={props.focused ? "true" : "false"}
      onMouseEnter={props.onFocus}
      onClick={props.onPick}
    >
      {row.key !== null ? <DigitKey digit={row.key} pressed={pressed} size="sm" flashId={props.flashId} /> : <span class="row-nokey">·</span>}
      <div class="row-text">
        <div class="row-label">{row.label}</div>
        <div class="row-sub">{row.sub ? row.sub : "Untitled"}</div>
      </div>
      {row.highlighted && !pressed && (
        <span class="row-tag" aria-label="Already assigned">
          In use
        </span>
      )}
    </div>
  );
}
