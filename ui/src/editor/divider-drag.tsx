// The drag of the dividers between a layer's sections: a handle on every divider, and the hook that
// follows a primary press on one through the window's pointer events. While the pointer moves, the
// sections are shown moved (never below the minimum size, geometry.ts). A release that moved shows
// the final sections and commits the frames that changed; a release that barely moved (a click) or a
// cancelled pointer shows the sections as they were at the press and commits nothing. One drag at a
// time; unmounting ends a drag without committing it.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { changedFrames, type Divider, dividersOf, type FrameChange, isClick, moveDivider } from "./geometry";
import type { Section } from "./model";
import { px } from "./units";

export interface DividerDragProps {
  // The sections as drawn; a press starts from these.
  sections: Section[];
  // Draws these sections in place of the drawn ones.
  show(sections: Section[]): void;
  // A drag ended where it moved the divider: these frames changed.
  commit(changes: FrameChange[]): void;
  // A drag ended as a click or a cancelled pointer: nothing was committed.
  abandon(): void;
}

export interface DividerDrag {
  // The divider being dragged, or null.
  dragging: Divider | null;
  press(divider: Divider, e: PointerEvent): void;
}

export function useDividerDrag(props: DividerDragProps): DividerDrag {
  const [dragging, setDragging] = useState<Divider | null>(null);
  // Handlers run long after the press: they read the latest props through this.
  const latest = useRef(props);
  latest.current = props;
  const mounted = useRef(true);
  const endDrag = useRef<(() => void) | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      endDrag.current?.();
    };
  }, []);

  function press(divider: Divider, e: PointerEvent) {
    if (e.button !== 0 || endDrag.current) return;
    e.stopPropagation();
    e.preventDefault();
    const x = e.clientX;
    const y = e.clientY;
    const start = latest.current.sections;
    const moved = (ev: PointerEvent) => moveDivider(start, divider, ev.clientX - x, ev.clientY - y);
    const onMove = (ev: PointerEvent) => latest.current.show(moved(ev));
    const onUp = (ev: PointerEvent) => {
      stop();
      if (isClick(ev.clientX - x, ev.clientY - y)) {
        latest.current.show(start);
        latest.current.abandon();
        return;
      }
      const final = moved(ev);
      latest.current.show(final);
      latest.current.commit(changedFrames(start, final));
    };
    // A cancelled pointer (the window lost it) commits nothing.
    const onCancel = () => {
      stop();
      latest.current.show(start);
      latest.current.abandon();
    };
    const stop = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onCancel);
      endDrag.current = null;
      if (mounted.current) setDragging(null);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    endDrag.current = stop;
    setDragging(divider);
  }

  return { dragging, press };
}

// The width of a divider's press target; its line is drawn in the middle.
const DIVIDER_HIT = 14;

function DividerHandle({ d, origin, active, onPress }: { d: Divider; origin: [number, number]; active: boolean; onPress(e: PointerEvent): void }) {
  const [hover, setHover] = useState(false);
  const vertical = d.orientation === "vertical";
  const lit = hover || active;
  const line = lit ? 2 : 1;
  const half = DIVIDER_HIT / 2;
  return (
    <div
      data-divider={d.orientation}
      onPointerDown={onPress}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: "absolute",
        left: px(d.x - origin[0] - (vertical ? half : 0)),
        top: px(d.y - origin[1] - (vertical ? 0 : half)),
        width: px(vertical ? DIVIDER_HIT : d.length),
        height: px(vertical ? d.length : DIVIDER_HIT),
        cursor: vertical ? "col-resize" : "row-resize",
        zIndex: 3,
        touchAction: "none",
      }}
    >
      <div
        style={{
          position: "absolute",
          background: lit ? "var(--mac-resize-line-hover)" : "var(--mac-resize-line)",
          ...(vertical
            ? { left: px(half - line / 2), top: "0px", bottom: "0px", width: px(line) }
            : { top: px(half - line / 2), left: "0px", right: "0px", height: px(line) }),
        }}
      />
    </div>
  );
}

// A handle on every divider of `sections`, placed relative to the display's `origin`; the dragged
// one stays lit.
export function DividerHandles({ sections, origin, drag }: { sections: Section[]; origin: [number, number]; drag: DividerDrag }) {
  const dividers = useMemo(() => dividersOf(sections), [sections]);
  const { dragging } = drag;
  return (
    <>
      {dividers.map((d) => (
        <DividerHandle
          key={`${d.orientation}:${d.sectionId}:${d.side}`}
          d={d}
          origin={origin}
          active={dragging?.sectionId === d.sectionId && dragging.side === d.side}
          onPress={(e) => drag.press(d, e)}
        />
      ))}
    </>
  );
}
