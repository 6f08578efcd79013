// What one overlay window draws for its display in the current mode. All windows share the mode;
// each draws only what belongs to its display, and an empty window lets the mouse through.
import { CoachTip } from "../coach/coach-tip";
import { EditLayoutGrid } from "../editor/edit-layout-grid";
import { useAppMode } from "./AppMode";
import { ErrorLine } from "./ErrorLine";
import { LayerPickPanel, ScreenPickCard, SectionPickPanel } from "./panels";
import { WindowPicker } from "./WindowPicker";
import { bannerText, drawnFrom, isMine, isOffered, isScreenPicking, keyNumber, ownScreen, pickerSection } from "./view-model";

type Model = ReturnType<typeof useAppMode>;

// What a hidden window keeps drawn: the screen picking that the next Cmd+Tab opens on, from the
// snapshot it holds, so that an opening on the same desktop shows it from its first frame.
function readyView(m: Model): Model {
  return { ...m, mode: "SELECT_SCREEN", intent: "focus", selectedScreen: null, selectedSection: null, assignTarget: null, error: null, pressedDigit: null, coachStep: null };
}

export function OverlayView({ displayIndex }: { displayIndex: number }) {
  const shown = useAppMode();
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
  };
  const empty = <div class="root-box overlay-empty" {...attrs} />;
  // What the core is told the window draws (see the controller) is what it draws.
  if (!drawnFrom(shown)) return empty;
  const m = shown.mode === "IDLE" ? readyView(shown) : shown;
  if (!m.snapshot) return empty;

  const own = ownScreen(m.snapshot, displayIndex);
  const picking = isScreenPicking(m.mode);
  if (picking && own && !isOffered(own, m.mode, m.intent)) return empty;
  const mine = isMine(m.selectedScreen, own, displayIndex);
  if (m.selectedScreen && !mine && !picking) return empty;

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

  return (
    <div class={`overlay-layer${takesMouse ? " takes-mouse" : ""}`} {...attrs}>
      {picking && own && <ScreenPickCard screen={own} keyNumber={keyNumber(own, displayIndex)} {...flash} />}
      {m.mode === "SELECT_LAYER" && selected && mine && <LayerPickPanel screen={selected} onEditLayout={() => void m.enterEditLayout()} {...flash} />}
      {m.mode === "ASSIGN_SECTION" && selected && mine && <SectionPickPanel screen={selected} {...flash} />}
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
