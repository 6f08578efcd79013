// The pop of a pressed key, plate or row plays again at every press of its digit, on the element
// that is already drawn. A new element at the press is a new layer for the compositor, and on a
// busy machine its first frames were drawn blank: the pressed plate showed as an empty square.
import { type RefObject } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

export function usePopAtEveryPress<T extends HTMLElement>(pressed: boolean, flashId: number): RefObject<T | null> {
  const element = useRef<T>(null);
  useLayoutEffect(() => {
    if (!pressed || !element.current) return;
    for (const animation of element.current.getAnimations()) {
      if (!(animation instanceof CSSAnimation) || animation.animationName !== "digit-pop") continue;
      animation.currentTime = 0;
      animation.play();
    }
  }, [pressed, flashId]);
  return element;
}
