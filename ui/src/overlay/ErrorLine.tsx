// The overlay's error line: the failure's text in the danger colours. Floating, it hangs centred
// at the top of the window (under the banner when there is one); docked, it is the last line of the
// layout editor's toolbar column, so it never lies over the toolbar, its hint or its status.
export function ErrorLine({ text, docked = false }: { text: string; docked?: boolean }) {
  return (
    <div class={`error-line${docked ? " error-line-docked" : ""}`} role="alert" data-keep-clear>
      {text}
    </div>
  );
}
