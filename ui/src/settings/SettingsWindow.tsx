// The settings window's page: a header with the tab control, the selected tab, and a footer with
// the status line and Refresh. While it is shown the document and body are painted with the window
// background; it reads the presets and the MCP tool names when it starts and after every action.

import { useEffect, useLayoutEffect, useMemo, useState } from "preact/hooks";

import type { PresetSummary } from "../editor/model";
import { settingsActions } from "./actions";
import { EditTab, PermissionsTab, PresetsTab, ShortcutsTab, TabBar, type TabId } from "./tabs";

const WINDOW_CLASS = "settings-window";

// Paints the document and body with the window background; undone when the page goes.
function useWindowBackground(): void {
  useLayoutEffect(() => {
    const painted = [document.documentElement, document.body];
    for (const element of painted) element.classList.add(WINDOW_CLASS);
    document.body.style.background = "";
    return () => {
      for (const element of painted) element.classList.remove(WINDOW_CLASS);
    };
  }, []);
}

const ask = (question: string, initial: string) => window.prompt(question, initial);

export function SettingsWindow() {
  const [tab, setTab] = useState<TabId>("edit");
  const [presets, setPresets] = useState<PresetSummary[]>([]);
  const [tools, setTools] = useState<string[]>([]);
  const [typedName, setTypedName] = useState("My layout");
  const [status, setStatus] = useState("");
  const actions = useMemo(() => settingsActions({ setPresets, setTools, setStatus }, ask), []);

  useWindowBackground();
  useEffect(() => {
    void actions.refresh();
  }, [actions]);

  return (
    <div class="settings-root" data-page="settings">
      <header class="settings-header">
        <span class="settings-title">Settings</span>
        <TabBar selected={tab} onSelect={setTab} />
      </header>
      <main class="settings-main">
        {tab === "edit" && <EditTab onEditLayout={actions.editLayout} onHideOverlay={actions.hideOverlay} />}
        {tab === "presets" && (
          <PresetsTab
            presets={presets}
            typedName={typedName}
            onType={setTypedName}
            onSave={() => void actions.save(typedName)}
            onApply={actions.apply}
            onRename={actions.rename}
            onDelete={actions.remove}
          />
        )}
        {tab === "permissions" && <PermissionsTab />}
        {tab === "shortcuts" && <ShortcutsTab tools={tools} />}
      </main>
      <footer class="settings-footer">
        <span class="settings-status" role="status">
          {status === "" ? " " : status}
        </span>
        <button type="button" class="settings-button" onClick={() => void actions.refresh()}>
          Refresh
        </button>
      </footer>
    </div>
  );
}
