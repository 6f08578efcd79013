// A small drawing of a layer's sections, each cell labelled with its section's name and the
// window it holds ("empty" when none). The labels are what the drawing is for: coach tips keep
// clear of them.
import { type LabelledSection, thumbnail } from "./view-model";

// With `fit`, the drawing may also shrink below its minimum height, keeping its shape, when the
// column it is in has less room than the drawing at its container's full width (a display's card
// in a small window); it stays centred in its container then.
export function LayoutThumbnail(props: { sections: LabelledSection[]; originX: number; originY: number; minHeight: number; fit?: boolean }) {
  if (props.sections.length === 0) return <div class="thumb" style={{ minHeight: `${props.minHeight}px` }} />;
  const { aspect, cells } = thumbnail(props.sections, props.originX, props.originY);
  const drawing = (
    <div class="thumb" style={{ aspectRatio: `${aspect}`, minHeight: props.fit ? undefined : `${props.minHeight}px` }}>
      {cells.map((c) => {
        const empty = c.label === null || c.label === "Empty";
        return (
          <div
            key={c.section.id}
            class={`thumb-cell${empty ? " thumb-cell-empty" : ""}`}
            title={`${c.section.name} — ${empty ? "Empty" : c.label}`}
            style={{
              left: `calc(${c.left}% + 2.5px)`,
              top: `calc(${c.top}% + 2.5px)`,
              width: `calc(${c.width}% - 5px)`,
              height: `calc(${c.height}% - 5px)`,
            }}
          >
            <span class="thumb-name" data-keep-clear>
              {c.section.name}
            </span>
            {empty ? (
              <span class="thumb-label thumb-empty" data-keep-clear>
                empty
              </span>
            ) : (
              <span class="thumb-label" data-keep-clear>
                {c.label}
              </span>
            )}
          </div>
        );
      })}
    </div>
  );
  if (!props.fit) return drawing;
  return (
    <div class="thumb-fit" style={{ "--thumb-aspect": `${aspect}`, "--thumb-min": `${props.minHeight}px` }}>
      {drawing}
    </div>
  );
}
