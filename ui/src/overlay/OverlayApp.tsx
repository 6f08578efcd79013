// An overlay window's page: the mode machine around the view of its display.
export function OverlayApp({ displayIndex }: { displayIndex: number; label: string | null }) {
  return <div class="root-box" data-page="overlay" data-display={displayIndex} />;
}
