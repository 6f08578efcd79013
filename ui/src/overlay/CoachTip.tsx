// A coach tip: a floating bubble placed by its step, or a band inside the window picker.
import type { CoachStep } from "./coach-port";

export function CoachTip(props: { step: CoachStep; onDismiss(): void }) {
  const { step } = props;
  if (step.placement.kind === "inline") {
    return (
      <div class="coach-inline">
        <div class="coach-inline-title">{step.title}</div>
        <div class="coach-inline-body">{step.body}</div>
        <button type="button" class="button coach-inline-button" onClick={props.onDismiss}>
          Got it
        </button>
      </div>
    );
  }
  const p = step.placement;
  return (
    <div
      class={`coach-tip coach-arrow-${p.arrow}`}
      role="dialog"
      aria-label={step.title}
      style={{ left: `${p.left}px`, top: `${p.top}px`, maxWidth: `${Math.min(p.maxWidth ?? 280, 280)}px` }}
    >
      <div class="coach-title">{step.title}</div>
      <div class="coach-body">{step.body}</div>
      <div class="coach-actions">
        <button type="button" class="button button-primary" onClick={props.onDismiss}>
          Got it
        </button>
      </div>
    </div>
  );
}
