// The pop of a pressed key, plate or row: scale 1, then 1.08 at 45 %, ending at 1.04, over 0.26 s,
// each part on the curve cubic-bezier(0.2, 0.8, 0.2, 1). It plays again at every press of its
// digit, on the element that is already drawn.
//
// It is the element's own transform, set at every frame, not a CSS animation. An animated
// transform gives the element a compositor layer of its own, and so does one asked for ahead of
// time; a busy machine draws a new layer blank in its first frames: the pressed plate showed as an
// empty square, and the layer cards' plates, new with the view they come in, showed blank in its
// first frames. A transform set frame by frame is drawn with what the element is drawn on.
import { type RefObject } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

export const POP_MS = 260;

// The point of cubic-bezier(0.2, 0.8, 0.2, 1) at time x (0 to 1): its progress.
function ease(x: number): number {
  const [x1, y1, x2, y2] = [0.2, 0.8, 0.2, 1];
  const at = (a: number, b: number, t: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (at(x1, x2, mid) < x) lo = mid;
    else hi = mid;
  }
  return at(y1, y2, (lo + hi) / 2);
}

// The scale at time t of the pop (0 to 1).
export function popScale(t: number): number {
  if (t >= 1) return 1.04;
  if (t < 0.45) return 1 + 0.08 * ease(t / 0.45);
  return 1.08 - 0.04 * ease((t - 0.45) / 0.55);
}

export function usePopAtEveryPress<T extends HTMLElement>(pressed: boolean, flashId: number): RefObject<T | null> {
  const element = useRef<T>(null);
  useLayoutEffect(() => {
    const el = element.current;
    if (!el) return;
    if (!pressed) {
      el.style.transform = "";
      return;
    }
    const start = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const t = Math.min(1, Math.max(0, (now - start) / POP_MS));
      el.style.transform = `scale(${popScale(t)})`;
      if (t < 1) frame = requestAnimationFrame(step);
    };
    el.style.transform = "scale(1)";
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [pressed, flashId]);
  return element;
}
