// Where a tile's edge buttons go. Each group starts 28 px inside its edge; when it would lie under
// the editor's chrome (the toolbar, its hint and status pills, the error line) or over the tile's
// own key, name, caption or window badges, it moves by the shortest shift that clears them while
// staying inside its tile. When no place in the tile clears the chrome, the group is not offered:
// a button under the toolbar could never be pressed, and a press on what covers it would land on
// the toolbar instead. The tile's own text only yields: a group that cannot clear it stays put.

import { useLayoutEffect, useRef, useState } from "preact/hooks";

import { type Box, clearing, type Shift } from "../overlay/clearance";

export type EdgePlace = Shift | "hidden";
// By edge key (`edgeKey`).
export type EdgePlaces = ReadonlyMap<string, EdgePlace>;

// The room kept between a group and what it clears, and between a group and its tile's border.
const GAP = 6;
const TILE_INSET = 2;

export const edgeKey = (sectionId: string, side: string) => `${sectionId}:${side}`;

export function edgePlace(group: Box, tile: Box, chrome: readonly Box[], text: readonly Box[]): EdgePlace {
  const inside = { left: tile.left + TILE_INSET, top: tile.top + TILE_INSET, right: tile.right - TILE_INSET, bottom: tile.bottom - TILE_INSET };
  return clearing(group, [...chrome, ...text], inside, GAP) ?? clearing(group, chrome, inside, GAP) ?? "hidden";
}

const boxOf = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};

const samePlaces = (a: EdgePlaces, b: EdgePlaces) =>
  a.size === b.size &&
  [...a].every(([key, p]) => {
    const q = b.get(key);
    return p === "hidden" || q === "hidden" || q === undefined ? p === q : p.x === q.x && p.y === q.y;
  });

// Measures the grid after every draw and on window resizes. In the grid: every edge group carries
// `data-edge-key`, sits inside its tile (`data-section`), whose key, name, caption and badges are the
// children of its `data-tile-body`; the chrome is every `data-keep-clear` element outside the tiles.
export function useEdgePlaces(grid: { current: HTMLElement | null }): EdgePlaces {
  const [places, setPlaces] = useState<EdgePlaces>(new Map());
  const applied = useRef(places);
  applied.current = places;

  const measure = () => {
    const root = grid.current;
    if (!root) return;
    const chrome = [...root.querySelectorAll("[data-keep-clear]")].filter((el) => !el.closest("[data-section]")).map(boxOf);
    const next = new Map<string, EdgePlace>();
    for (const el of root.querySelectorAll<HTMLElement>("[data-edge-key]")) {
      const tile = el.closest("[data-section]");
      if (!tile) continue;
      const key = el.dataset.edgeKey ?? "";
      const was = applied.current.get(key);
      const shift = was && was !== "hidden" ? was : { x: 0, y: 0 };
      const now = boxOf(el);
      const group = { left: now.left - shift.x, top: now.top - shift.y, right: now.right - shift.x, bottom: now.bottom - shift.y };
      const text = [...(tile.querySelector("[data-tile-body]")?.children ?? [])].map(boxOf);
      next.set(key, edgePlace(group, boxOf(tile), chrome, text));
    }
    if (!samePlaces(next, applied.current)) {
      applied.current = next;
      setPlaces(next);
    }
  };

  useLayoutEffect(measure);
  useLayoutEffect(() => {
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);
  return places;
}
