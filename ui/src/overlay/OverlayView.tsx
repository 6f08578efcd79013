// What one overlay window draws for its display in the current mode. All windows share the mode;
// each draws only what belongs to its display, and an empty window lets the mouse through.
import { CoachTip } from "../coach/coach-tip";
import { EditLayoutGrid } from "../editor/edit-layout-grid";
import { useAppMode } from "./AppMode";
import { ErrorLine } from "./ErrorLine";
import { LayerPickPanel, PanelFrame, ScreenPickCard, SectionPickPanel } from "./panels";
import { WindowPicker } from "./WindowPicker";
import { bannerText, drawnModel, drawnView, isMine, isScreenPicking, keyNumber, ownScreen, pickerSection } from "./view-model";

export function OverlayView({ displayIndex }: { displayIndex: number }) {
  const shown = useAppMode();
  // The same model the controller tells the core the window draws.
  const m = drawnModel(shown, displayIndex);
  const attrs = {
    "data-page": "overlay",
    "data-display": displayIndex,
    "data-mode": shown.mode,
    "data-intent": shown.intent,
    // The display of the screen being worked on, for whoever checks what the window is doing.
    "data-screen": shown.selectedScreen?.display_index ?? "",
    "data-listening": shown.listening,
    "data-activating": shown.activating,
    "data-leaving": shown.leaving,
    // What the window draws, for the shell (see drawnView).
    "data-view": drawnView(m),
  };
  const empty = <div class="root-box overlay-empty" {...attrs} />;
  if (!m?.snapshot) return empty;

  const own = ownScreen(m.snapshot, displayIndex);
  const picking = isScreenPicking(m.mode);
  const mine = isMine(m.selectedScreen, own, displayIndex);

  const selected = m.selectedScreen;
  const editingHere = (m.mode === "EDIT_LAYOUT" || m.mode === "SELECT_APP") && selected !== null && selected.display_index === displayIndex;
  const takesMouse = m.mode === "EDIT_LAYOUT" || m.mode === "SELECT_APP" || (m.mode === "SELECT_LAYER" && mine) || m.coachStep !== null;
  const banner = bannerText(m.mode, m.assignTarget);
  const error = m.error !== null && (mine || m.mode.startsWith("ASSIGN") || editingHere) ? m.error : null;
  const editor = editingHere ? selected : null;
  const section = pickerSection(m.mode, m.selectedSection, selected, m.pressedDigit);
  const step = m.coachStep;
  const inlineTip = step && (step.id === "select_app" || step.placement.kind === "inline");
  const flash = { pressedDigit: m.pressedDigit, digitFlashId: m.digitFlashId };
  // One scrim and panel, in one place of the tree whatever the view: see PanelFrame.
  let panel = null;
  if (picking && own) {
    panel = (
      <PanelFrame kind="screen-card" screenId={own.id}>
        <ScreenPickCard screen={own} keyNumber={keyNumber(own, displayIndex)} {...flash} />
      </PanelFrame>
    );
  } else if (m.mode === "SELECT_LAYER" && selected && mine) {
    panel = (
      <PanelFrame kind="layer-panel">
        <LayerPickPanel screen={selected} onEditLayout={() => void m.enterEditLayout()} {...flash} />
      </PanelFrame>
    );
  } else if (m.mode === "ASSIGN_SECTION" && selected && mine) {
    panel = (
      <PanelFrame kind="section-panel">
        <SectionPickPanel screen={selected} {...flash} />
      </PanelFrame>
    );
  }

  return (
    <div class={`overlay-layer${takesMouse ? " takes-mouse" : ""}`} {...attrs}>
      {panel}
      {editor && (
        <EditLayoutGrid
          screen={editor}
          error={error}
          pressedDigit={m.pressedDigit}
          digitFlashId={m.digitFlashId}
          pickerOpen={m.mode === "SELECT_APP"}
          onSelectSection={(s) => {
            m.markSectionInteracted();
            m.openSectionAppPicker(s, null);
          }}
          onRefresh={() => m.refreshSnapshot()}
        />
      )}
      {banner !== null && (mine || picking) && (
        <div class="banner" data-keep-clear>
          {banner}
        </div>
      )}
      {error !== null && editor === null && <ErrorLine text={error} />}
      {m.mode === "SELECT_APP" && selected && mine && section && (
        <WindowPicker
          section={section}
          originX={selected.x}
          originY={selected.y}
          openWindows={m.snapshot.open_windows}
          {...flash}
          inlineTip={inlineTip && step ? <CoachTip step={{ ...step, placement: { kind: "inline" } }} onDismiss={m.dismissCoachStep} /> : undefined}
          onPick={(row) => void m.pickOpenWindowForSelectedSection(row.pid, row.windowIndex, row.title, row.cgWindowId)}
          onListNav={m.onListNav}
        />
      )}
      {step && step.placement.kind === "floating" && (mine || picking || editingHere) && <CoachTip step={step} onDismiss={m.dismissCoachStep} />}
    </div>
  );
}
