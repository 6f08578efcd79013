import { render } from "preact";

import { windowLabel } from "./bridge";

// Until the page's views arrive the root holds an empty transparent box that fills the window.
function Root() {
  return <div class="root-box" data-window={windowLabel() ?? ""} />;
}

const root = document.getElementById("root");
if (root) render(<Root />, root);
