// Lengths for inline styles: the page's renderer writes numbers as they are, so pixel lengths carry
// their unit.
export const px = (n: number): string => `${n}px`;
