// Where the layout editor goes: OverlayView draws `EditLayoutGrid` with these props in EDIT_LAYOUT
// and SELECT_APP on the selected screen's display. Until the editor arrives this stand-in draws the
// active layer's sections as plain tiles that open their window picker when clicked.
import { activeLayer } from "./rules";
import type { Screen, Section } from "./types";

export interface EditLayoutGridProps {
  // The selected screen; tiles are drawn at each section's x and y minus the screen's.
  screen: Screen;
  pressedDigit: number | null;
  digitFlashId: number;
  // The window picker is open (mode SELECT_APP): the grid is drawn dimmed under it.
  pickerOpen: boolean;
  // A tile was chosen: marks the section as interacted and opens its window picker.
  onSelectSection(section: Section): void;
  // Reloads the snapshot after a change (refreshSnapshot).
  onRefresh(): Promise<unknown>;
}

export function EditLayoutGrid(props: EditLayoutGridProps) {
  const sections = activeLayer(props.screen)?.sections ?? [];
  return (
    <div class={`edit-grid${props.pickerOpen ? " edit-grid-dimmed" : ""}`}>
      {sections.map((s) => (
        <button
          key={s.id}
          type="button"
          class="edit-tile"
          data-section={s.id}
          style={{ left: `${s.x - props.screen.x}px`, top: `${s.y - props.screen.y}px`, width: `${s.width}px`, height: `${s.height}px` }}
          onClick={() => props.onSelectSection(s)}
        >
          <span class="edit-tile-key">{s.shortcut_key}</span>
          <span>{s.name}</span>
        </button>
      ))}
    </div>
  );
}
