// Drives Kovi's /mcp endpoint with the official MCP TypeScript SDK client,
// directly over HTTP and through the stdio bridge. Usage:
//   node client.mjs <port> <token> <bridge script>
// Prints "INTEROP OK" and exits 0 when every step answered as expected.
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import Ajv from 'ajv';

const [port, token, bridge] = process.argv.slice(2);
const endpoint = new URL(`http://127.0.0.1:${port}/mcp`);

function httpClient(withToken) {
  const transport = new StreamableHTTPClientTransport(endpoint, {
    requestInit: { headers: { 'X-Vexel-Token': withToken } },
  });
  return { client: new Client({ name: 'kovi-interop', version: '1.0.0' }), transport };
}

function record(result) {
  assert.notEqual(result.isError, true, JSON.stringify(result));
  return JSON.parse(result.content[0].text);
}

const expectedTools = ['search_clips', 'get_clip', 'get_clip_image', 'get_clip_frames', 'list_collections',
  'get_collection', 'save_link', 'save_image', 'save_note', 'add_to_collection', 'set_tags'];

async function checkCatalogue(client) {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), expectedTools);
  // Every schema must be valid against the JSON Schema meta-schema.
  const ajv = new Ajv({ strict: false });
  for (const tool of tools) {
    assert.equal(ajv.validateSchema(tool.inputSchema), true, `${tool.name}: ${ajv.errorsText()}`);
    ajv.compile(tool.inputSchema);
  }
}

async function overHttp() {
  const { client, transport } = httpClient(token);
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'kovi');
  assert.ok(client.getInstructions().includes('search_clips'));
  await checkCatalogue(client);

  const saved = record(await client.callTool({ name: 'save_note',
    arguments: { title: 'Interop note', body: 'written by the sdk client', collection: 'Interop' } }));
  assert.equal(saved.saved, true);
  const clip = record(await client.callTool({ name: 'get_clip', arguments: { id: saved.clip.reference } }));
  assert.equal(clip.note, 'written by the sdk client');
  assert.deepEqual(clip.collections, ['Interop']);

  for (const body of ['second', 'third']) {
    record(await client.callTool({ name: 'save_note', arguments: { body, collection: 'Interop' } }));
  }
  const found = record(await client.callTool({ name: 'search_clips', arguments: { query: 'sdk client' } }));
  assert.equal(found.count, 1);
  assert.equal(found.results[0].id, saved.clip.id);

  const collections = record(await client.callTool({ name: 'list_collections', arguments: {} }));
  const interop = collections.collections.find((c) => c.title === 'Interop');
  assert.equal(interop.clipCount, 3);
  const seen = [];
  let cursor;
  do {
    const page = record(await client.callTool({ name: 'get_collection',
      arguments: { collection_id: interop.reference, limit: 2, ...(cursor ? { cursor } : {}) } }));
    seen.push(...page.items.map((i) => i.id));
    cursor = page.has_more ? page.next_cursor : undefined;
  } while (cursor);
  assert.equal(new Set(seen).size, 3);

  const tagged = record(await client.callTool({ name: 'set_tags',
    arguments: { id: saved.clip.id, tags: ['interop', 'sdk'], mode: 'replace' } }));
  assert.deepEqual([...tagged.clip.tags].sort(), ['interop', 'sdk']);

  const unknown = await client.callTool({ name: 'no_such_tool', arguments: {} });
  assert.equal(unknown.isError, true);
  await client.close();
}

async function refusedToken() {
  const { client, transport } = httpClient('vexel-mcp-00000000000000000000000000000000');
  await assert.rejects(client.connect(transport), (error) => {
    assert.match(String(error.message), /rejected this client's access token/);
    return true;
  });
}

async function overStdioBridge() {
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [bridge],
    env: { VEXEL_ENDPOINT: endpoint.href, VEXEL_TOKEN: token },
    stderr: 'inherit',
  });
  const client = new Client({ name: 'kovi-bridge-interop', version: '1.0.0' });
  await client.connect(transport);
  await checkCatalogue(client);
  const collections = record(await client.callTool({ name: 'list_collections', arguments: {} }));
  assert.ok(collections.collections.some((c) => c.title === 'Interop'));
  await client.close();
}

try {
  await overHttp();
  await refusedToken();
  await overStdioBridge();
  console.log('INTEROP OK');
  process.exit(0);
} catch (error) {
  console.error(error && error.stack ? error.stack : String(error));
  process.exit(1);
}
