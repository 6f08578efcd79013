// The section templates the editor's toolbar offers, in toolbar order. A glyph is a list of rows,
// each a list of relative cell widths.

export interface SectionTemplate {
  id: string;
  label: string;
  glyph: number[][];
}

export const SECTION_TEMPLATES: readonly SectionTemplate[] = [
  { id: "columns_2", label: "2 columns", glyph: [[1, 1]] },
  { id: "columns_3", label: "3 columns", glyph: [[1, 1, 1]] },
  { id: "columns_4", label: "4 columns", glyph: [[1, 1, 1, 1]] },
  { id: "rows_2", label: "2 rows", glyph: [[1], [1]] },
  { id: "rows_3", label: "3 rows", glyph: [[1], [1], [1]] },
  { id: "main_left_stack_right", label: "Main left + stack right", glyph: [[2, 1], [2, 1]] },
  { id: "main_right_stack_left", label: "Stack left + main right", glyph: [[1, 2], [1, 2]] },
  { id: "quad", label: "2×2 quad", glyph: [[1, 1], [1, 1]] },
];
