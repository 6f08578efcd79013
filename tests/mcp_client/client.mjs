// Connects the MCP SDK's client over its Streamable HTTP transport to a Korvanta MCP endpoint,
// lists the tools and calls list_presets and get_workspace_state. Prints one JSON line with what
// it saw; exits non-zero on any failure.
//
//   node client.mjs http://127.0.0.1:3025/mcp
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const deadline = setTimeout(() => {
  console.error('timed out');
  process.exit(2);
}, 20000);

const url = new URL(process.argv[2] ?? 'http://127.0.0.1:3025/mcp');
const client = new Client({ name: 'korvanta-client-check', version: '1.0.0' });
try {
  await client.connect(new StreamableHTTPClientTransport(url));
  const { tools } = await client.listTools();
  const listPresets = await client.callTool({ name: 'list_presets', arguments: {} });
  const workspaceState = await client.callTool({ name: 'get_workspace_state', arguments: {} });
  console.log(JSON.stringify({
    server: client.getServerVersion(),
    tools: tools.map((tool) => tool.name),
    list_presets: listPresets,
    get_workspace_state: workspaceState,
  }));
  await client.close();
} catch (error) {
  console.error(String(error?.stack ?? error));
  process.exit(1);
}
clearTimeout(deadline);
