// CoachTip: one coach tip with its "Got it" button, either floating above everything at its
// placement with an arrow, or as an inline band (the window picker draws that under its header).
//
// Props:
// - step: the current step as the coach answers it (`Coach.current`); an inline placement draws the band;
// - onDismiss(): "Got it" was pressed (the mode machine's `dismissCoachStep`).
//
// A floating tip never covers an element marked `data-keep-clear` (the error line, the editor's
// status, digit keys, a display's name): it moves the least distance that clears them all
// (clearance.ts), measured again whenever the page around it changes.

import { useLayoutEffect, useRef, useState } from "preact/hooks";

import { px } from "../editor/units";
import { type Box, clearingShift, NO_SHIFT, type Shift } from "../overlay/clearance";
import { type Arrow, COACH_MAX_WIDTH } from "./rules";

// What a tip draws; a `CoachStep` of the coach is one. A floating tip starts at (left, top) unless
// centred on that point along an axis.
export interface TipContent {
  id: string;
  title: string;
  body: string;
  placement:
    | { kind: "inline" }
    | { kind: "floating"; arrow: Arrow; left: number; top: number; maxWidth?: number; centreX?: boolean; centreY?: boolean };
}

export interface CoachTipProps {
  step: TipContent;
  onDismiss(): void;
}

const ARROW = 12;

const arrowPlace: Record<Arrow, Record<string, string>> = {
  top: { top: px(-ARROW / 2), left: `calc(50% - ${px(ARROW / 2)})` },
  bottom: { bottom: px(-ARROW / 2), left: `calc(50% - ${px(ARROW / 2)})` },
  left: { left: px(-ARROW / 2), top: px(18) },
  right: { right: px(-ARROW / 2), top: px(18) },
};

const gotItButton = (fontSize: number) => ({
  padding: "4px 12px",
  borderRadius: "var(--mac-radius-sm)",
  border: "none",
  background: "var(--mac-accent)",
  color: "var(--mac-on-accent)",
  fontSize: px(fontSize),
  fontWeight: 600,
  cursor: "pointer",
});

const boxOf = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};

// The shift that keeps the tip drawn by `tip` clear of the marked elements, kept current as the
// page changes; none until the tip has been measured.
function useClearance(tip: { current: HTMLElement | null }, placementKey: string): Shift {
  const [shift, setShift] = useState<Shift>(NO_SHIFT);
  const applied = useRef<Shift>(NO_SHIFT);
  applied.current = shift;
  useLayoutEffect(() => {
    const measure = () => {
      const el = tip.current;
      if (!el) return;
      const now = boxOf(el);
      const s = applied.current;
      const unshifted = { left: now.left - s.x, top: now.top - s.y, right: now.right - s.x, bottom: now.bottom - s.y };
      const keep = [...document.querySelectorAll("[data-keep-clear]")]
        .filter((k) => !el.contains(k))
        .map(boxOf)
        .filter((b) => b.right > b.left && b.bottom > b.top);
      const bounds = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
      const next = clearingShift(unshifted, keep, bounds);
      if (next.x !== s.x || next.y !== s.y) setShift(next);
    };
    measure();
    // Changes inside the tip (its own shift among them) never call for a new measure.
    const observer = new MutationObserver((records) => {
      if (records.some((r) => !tip.current?.contains(r.target))) measure();
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["style", "class"] });
    window.addEventListener("resize", measure);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [placementKey]);
  return shift;
}

export function CoachTip({ step, onDismiss }: CoachTipProps) {
  const { title, body, placement } = step;
  const tip = useRef<HTMLDivElement>(null);
  const shift = useClearance(tip, `${step.id}:${JSON.stringify(placement)}`);
  if (placement.kind === "inline") {
    return (
      <div
        role="note"
        aria-label={title}
        data-coach-step={step.id}
        style={{
          display: "flex",
          alignItems: "center",
          gap: px(12),
          padding: "8px 14px",
          background: "var(--mac-accent-soft)",
          borderBottom: "1px solid var(--mac-separator)",
        }}
      >
        <div style={{ flex: 1, minWidth: 0 }}>
          <div style={{ fontSize: px(12), fontWeight: 600 }}>{title}</div>
          <div style={{ fontSize: px(11), color: "var(--mac-secondary)" }}>{body}</div>
        </div>
        <button type="button" onClick={onDismiss} style={gotItButton(11)}>
          Got it
        </button>
      </div>
    );
  }
  const centring = `translate(${placement.centreX ? "-50%" : "0"}, ${placement.centreY ? "-50%" : "0"})`;
  return (
    <div
      ref={tip}
      role="dialog"
      aria-label={title}
      data-coach-step={step.id}
      style={{
        position: "absolute",
        left: px(placement.left + shift.x),
        top: px(placement.top + shift.y),
        transform: centring,
        maxWidth: px(Math.min(COACH_MAX_WIDTH, placement.maxWidth ?? COACH_MAX_WIDTH)),
        width: "max-content",
        zIndex: 7,
      }}
    >
      <div
        aria-hidden="true"
        style={{
          position: "absolute",
          width: px(ARROW),
          height: px(ARROW),
          transform: "rotate(45deg)",
          background: "var(--mac-material-elevated)",
          ...arrowPlace[placement.arrow],
        }}
      />
      <div
        style={{
          position: "relative",
          padding: "12px 14px",
          borderRadius: "var(--mac-radius)",
          background: "var(--mac-material-elevated)",
          backdropFilter: "blur(48px) saturate(180%)",
          WebkitBackdropFilter: "blur(48px) saturate(180%)",
          boxShadow: "var(--mac-shadow)",
          display: "flex",
          flexDirection: "column",
          gap: px(6),
        }}
      >
        <div style={{ fontSize: px(13), fontWeight: 600 }}>{title}</div>
        <div style={{ fontSize: px(12), lineHeight: 1.35, color: "var(--mac-secondary)" }}>{body}</div>
        <div style={{ display: "flex", justifyContent: "flex-end" }}>
          <button type="button" onClick={onDismiss} style={gotItButton(12)}>
            Got it
          </button>
        </div>
      </div>
    </div>
  );
}
