// A keycap plate with a drawn face, a monitor for a screen or stacked plates for a layer, and
// the digit on the face's glass; pressed, it pops at every press of its digit.
import { usePopAtEveryPress } from "./pop";

const PLATE = { lg: { rem: 5.75, radius: "var(--mac-radius-lg)" }, xl: { rem: 7.25, radius: "16px" } };
const DIGIT = { screen: { lg: 1.85, xl: 2.35 }, layer: { lg: 1.35, xl: 1.65 } };
// Where the digit sits on the face, in percent: left, top, width, height.
const GLASS = { screen: [14, 12, 72, 50], layer: [14, 60, 72, 26] };

function Face({ kind }: { kind: "screen" | "layer" }) {
  if (kind === "screen") {
    return (
      <svg class="cutout-face" viewBox="0 0 100 100" aria-hidden="true">
        <rect class="cutout-body" x="8" y="6" width="84" height="68" rx="8" />
        <rect class="cutout-glass" x="14" y="12" width="72" height="50" rx="4" />
        <rect class="cutout-body" x="38" y="74" width="24" height="5" rx="1.5" />
        <rect class="cutout-body" x="28" y="82" width="44" height="6" rx="2" />
      </svg>
    );
  }
  return (
    <svg class="cutout-face" viewBox="0 0 100 100" aria-hidden="true">
      <rect class="cutout-body" x="14" y="12" width="72" height="22" rx="5" opacity="0.4" />
      <rect class="cutout-body" x="14" y="36" width="72" height="22" rx="5" opacity="0.65" />
      <rect class="cutout-glass" x="14" y="60" width="72" height="26" rx="5" />
    </svg>
  );
}

export function CutoutDigit(props: { digit: number; kind: "screen" | "layer"; pressed: boolean; size: "lg" | "xl"; flashId: number }) {
  const plate = PLATE[props.size];
  const [left, top, width, height] = GLASS[props.kind];
  const pop = usePopAtEveryPress<HTMLSpanElement>(props.pressed, props.flashId);
  return (
    <span
      ref={pop}
      class={`cutout digit-flash-motion${props.pressed ? " cutout-pressed digit-flash-active" : ""}`}
      style={{ width: `${plate.rem}rem`, height: `${plate.rem}rem`, borderRadius: plate.radius }}
      data-digit={props.digit}
      data-pressed={props.pressed ? "true" : "false"}
      data-keep-clear
    >
      <span class="cutout-inner">
        <Face kind={props.kind} />
        <span
          class="cutout-digit"
          style={{ left: `${left}%`, top: `${top}%`, width: `${width}%`, height: `${height}%`, fontSize: `${DIGIT[props.kind][props.size]}rem` }}
        >
          {props.digit}
        </span>
      </span>
    </span>
  );
}
