// The settings window's page. A holder until the settings tabs arrive: it paints the window
// background so the settings window is not see-through.
export function SettingsWindow() {
  return <div class="settings-root" data-page="settings" />;
}
