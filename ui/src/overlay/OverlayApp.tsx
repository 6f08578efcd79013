// An overlay window's page: the mode machine around the view of its display.
import { AppModeProvider } from "./AppMode";
import { OverlayView } from "./OverlayView";

export function OverlayApp({ displayIndex, label }: { displayIndex: number; label: string | null }) {
  return (
    <AppModeProvider label={label}>
      <OverlayView displayIndex={displayIndex} />
    </AppModeProvider>
  );
}
