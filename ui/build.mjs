// Builds the page into one HTML document, one script and one style sheet, under the asset paths
// that index.html names. Usage: node build.mjs [output folder] (default: dist).
import { build } from "esbuild";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, "dist"));
export const SCRIPT = "assets/index-DaRrnVap.js";
export const STYLE = "assets/index-BfID8znb.css";

mkdirSync(join(out, "assets"), { recursive: true });
const common = { bundle: true, minify: true, legalComments: "none", logLevel: "warning" };
await build({
  ...common,
  entryPoints: [join(here, "src/main.tsx")],
  outfile: join(out, SCRIPT),
  format: "esm",
  target: "es2022",
  jsx: "automatic",
  jsxImportSource: "preact",
});
await build({ ...common, entryPoints: [join(here, "src/style.css")], outfile: join(out, STYLE) });
copyFileSync(join(here, "index.html"), join(out, "index.html"));
