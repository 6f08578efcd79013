// Prints the size ("WIDTHxHEIGHT") of a virtual X screen that covers every display of a desktop
// fixture, in the program's global coordinates: origin at the top-left corner of the first
// display, y growing downwards. A display that lies left of or above the first one cannot be
// covered (X screens start at 0,0); it is named on standard error. A fixture that cannot be read
// or holds no usable "screens" gets the smallest screen, silently: the program itself is the one
// that reports a fixture it cannot use.
import { readFileSync } from "node:fs";

const MIN_WIDTH = 1280;
const MIN_HEIGHT = 800;
const MAX_EXTENT = 32767; // the X protocol's limit

const path = process.argv[2];
let fixture = null;
try {
  fixture = JSON.parse(readFileSync(path, "utf8"));
} catch {
  // Left to the program to report.
}
const screens = Array.isArray(fixture?.screens) ? fixture.screens : [];
const finite = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const firstHeight = screens.length ? finite(screens[0]?.frame?.height) : 0;
let right = MIN_WIDTH;
let bottom = MIN_HEIGHT;
screens.forEach((screen, index) => {
  const x = finite(screen?.frame?.x);
  const width = finite(screen?.frame?.width);
  const height = finite(screen?.frame?.height);
  const top = firstHeight - (finite(screen?.frame?.y) + height);
  if (x < 0 || top < 0) {
    console.error(`virtual-screen: display ${index} lies left of or above the first display; its overlay is off the virtual screen`);
  }
  right = Math.max(right, x + width);
  bottom = Math.max(bottom, top + height);
});
const clamp = (v) => Math.min(Math.ceil(v), MAX_EXTENT);
console.log(`${clamp(right)}x${clamp(bottom)}`);
