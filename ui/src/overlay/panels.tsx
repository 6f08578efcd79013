// The panels of the selection modes: a display's card while screens are picked, the layer cards
// of the selected screen, and the section keys of assigning. Each is the content of the one scrim
// and panel (PanelFrame) that a window keeps drawn from one view to the next.
import type { ComponentChildren } from "preact";

import { activeSections } from "../editor/model";
import { CutoutDigit } from "./CutoutDigit";
import { DigitKey } from "./DigitKey";
import { LayoutThumbnail } from "./LayoutThumbnail";
import type { Screen } from "./types";
import { countLabel, orderedSections, sizeLine } from "./view-model";

interface Flash {
  pressedDigit: number | null;
  digitFlashId: number;
}

function LayerGlyph() {
  return (
    <svg class="layer-glyph" width="18" height="18" viewBox="0 0 24 24" aria-hidden="true">
      <rect x="3" y="4" width="18" height="4.5" rx="1.2" opacity="0.4" />
      <rect x="3" y="10" width="18" height="4.5" rx="1.2" opacity="0.65" />
      <rect x="3" y="16" width="18" height="4.5" rx="1.2" opacity="1" />
    </svg>
  );
}

// The scrim and the panel on it. Going from one view to the next, the window keeps both and only
// the panel's kind and content change: a new panel is a new compositor layer, which a busy machine
// draws blank in its first frames, so the next view's banner would show over a bare scrim.
export function PanelFrame(props: { kind: string; screenId?: string; children: ComponentChildren }) {
  return (
    <div class="scrim">
      <div class={`panel ${props.kind}`} data-screen={props.screenId}>
        {props.children}
      </div>
    </div>
  );
}

// The content of a display's card ("screen-card").
export function ScreenPickCard(props: Flash & { screen: Screen; keyNumber: number }) {
  const { screen, keyNumber } = props;
  const pressed = props.pressedDigit === keyNumber;
  return (
    <>
      <div class="screen-card-head">
        <CutoutDigit digit={keyNumber} kind="screen" pressed={pressed} size="xl" flashId={props.digitFlashId} />
        <div class="screen-card-titles" data-keep-clear>
          <div class="screen-card-name">{screen.name}</div>
          <div class="secondary">{sizeLine(screen)}</div>
          {pressed && <div class="pressed-line">Display {keyNumber}</div>}
        </div>
      </div>
      <div class="screen-card-layers">
        {screen.layers.map((layer) => (
          <div key={layer.id} class="screen-layer-card">
            <div class="screen-layer-title">
              <LayerGlyph />
              <span data-keep-clear>{layer.name}</span>
            </div>
            <LayoutThumbnail sections={orderedSections(layer.sections)} originX={screen.x} originY={screen.y} minHeight={80} fit />
          </div>
        ))}
      </div>
    </>
  );
}

// The content of the layer cards' panel ("layer-panel").
export function LayerPickPanel(props: Flash & { screen: Screen; onEditLayout(): void }) {
  const { screen } = props;
  return (
    <>
      <div class="layer-cards">
        {screen.layers.map((layer, i) => {
          const n = i + 1;
          const pressed = props.pressedDigit === n;
          return (
            <div key={layer.id} class={`layer-card${pressed ? " layer-card-pressed" : ""}`} data-layer={n}>
              <CutoutDigit digit={n} kind="layer" pressed={pressed} size="lg" flashId={props.digitFlashId} />
              <div class="layer-card-name" data-keep-clear>
                {layer.name}
              </div>
              <div class="secondary layer-card-count" data-keep-clear>
                {countLabel(layer.sections.length, "section")}
              </div>
              <LayoutThumbnail sections={orderedSections(layer.sections)} originX={screen.x} originY={screen.y} minHeight={96} />
              {pressed && <div class="pressed-line">Layer {n}</div>}
            </div>
          );
        })}
      </div>
      <button type="button" class="button" data-keep-clear onClick={props.onEditLayout}>
        Edit Layout
      </button>
    </>
  );
}

// The content of the section keys' panel ("section-panel").
export function SectionPickPanel(props: Flash & { screen: Screen }) {
  const sections = activeSections(props.screen);
  return (
    <>
      <div class="section-panel-title" data-keep-clear>
        Choose a Section
      </div>
      <div class="secondary section-panel-caption" data-keep-clear>
        Press 1–9 to assign
      </div>
      <div class="section-keys">
        {sections.map((s) => (
          <DigitKey key={s.id} digit={s.shortcut_key} pressed={props.pressedDigit === s.shortcut_key} size="md" flashId={props.digitFlashId} />
        ))}
      </div>
    </>
  );
}
