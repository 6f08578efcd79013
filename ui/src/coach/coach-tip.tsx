// CoachTip: one coach tip with its "Got it" button, either floating above everything at its
// placement with an arrow, or as an inline band (the window picker draws that under its header).
//
// Props:
// - step: the current step as the coach answers it (`Coach.current`); an inline placement draws the band;
// - onDismiss(): "Got it" was pressed (the mode machine's `dismissCoachStep`).

import { px } from "../editor/units";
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
  borderRadius: px(6),
  border: "none",
  background: "var(--mac-accent)",
  color: "var(--mac-on-accent)",
  fontSize: px(fontSize),
  fontWeight: 600,
  cursor: "pointer",
});

export function CoachTip({ step, onDismiss }: CoachTipProps) {
  const { title, body, placement } = step;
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
  const shift = `translate(${placement.centreX ? "-50%" : "0"}, ${placement.centreY ? "-50%" : "0"})`;
  return (
    <div
      role="dialog"
      aria-label={title}
      data-coach-step={step.id}
      style={{
        position: "absolute",
        left: px(placement.left),
        top: px(placement.top),
        transform: shift,
        maxWidth: px(Math.min(COACH_MAX_WIDTH, placement.maxWidth ?? COACH_MAX_WIDTH)),
        width: "max-content",
        zIndex: 1000,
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
          borderRadius: px(10),
          background: "var(--mac-material-elevated)",
          backdropFilter: "blur(48px) saturate(180%)",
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
