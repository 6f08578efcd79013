// A keycap with a digit; pressed, it pops at every press of its digit.
import { usePopAtEveryPress } from "./pop";

const SIZES = { sm: { box: 28, font: 13, radius: "var(--mac-radius-sm)" }, md: { box: 56, font: 28, radius: "var(--mac-radius)" } };

export function DigitKey(props: { digit: number; pressed: boolean; size: "sm" | "md"; flashId: number }) {
  const size = SIZES[props.size];
  const pop = usePopAtEveryPress<HTMLSpanElement>(props.pressed, props.flashId);
  return (
    <span
      ref={pop}
      class={`digit-key digit-flash-motion${props.pressed ? " digit-key-pressed digit-flash-active" : ""}`}
      style={{ width: `${size.box}px`, height: `${size.box}px`, fontSize: `${size.font}px`, borderRadius: size.radius }}
      data-digit={props.digit}
      data-pressed={props.pressed ? "true" : "false"}
      data-keep-clear
    >
      {props.digit}
    </span>
  );
}
