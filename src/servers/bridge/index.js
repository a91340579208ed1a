#!/usr/bin/env node
// Kovi MCP bridge: relays stdio JSON-RPC from the MCP client to the Kovi
// app's local endpoint, attaching this install's access token.
'use strict';

const fs = require('fs');
const http = require('http');

const ENDPOINT = new URL(process.env.VEXEL_ENDPOINT || 'http://127.0.0.1:53127/mcp');
const TOKEN_HEADER = 'X-Vexel-Token';
const REFUSED = -32001;
const NOT_RUNNING = "Kovi isn't running. Open the app and try again.";
const NOT_KOVI = "Another user's program holds Kovi's port, so the request was not sent. " +
  'Quit that program, then open Kovi and try again.';
const LISTEN = '0A';

// The users whose sockets listen on the port on the loopback or wildcard
// address, from the kernel's socket tables; null when they cannot be read.
function listenerUsers(port) {
  const loopback = new Set(['0100007F', '00000000', '00000000000000000000000000000000',
    '00000000000000000000000001000000', '0000000000000000FFFF00000100007F']);
  const users = [];
  let readable = false;
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text;
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch (e) {
      continue;
    }
    readable = true;
    for (const line of text.split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 8 || fields[3] !== LISTEN) {
        continue;
      }
      const [address, hexPort] = fields[1].split(':');
      if (parseInt(hexPort, 16) === port && loopback.has(address.toUpperCase())) {
        users.push(Number(fields[7]));
      }
    }
  }
  return readable ? users : null;
}

// The token goes only to a listener of this user: any other program that
// took the port while Kovi was not running would receive it.
function listenerIsOurs() {
  const port = Number(ENDPOINT.port || 80);
  const users = listenerUsers(port);
  if (users === null || typeof process.getuid !== 'function') {
    return false;
  }
  return users.length === 0 || users.every((uid) => uid === process.getuid());
}

function writeLine(text) {
  process.stdout.write(text + '\n');
}

function writeError(id, message) {
  writeLine(JSON.stringify({ jsonrpc: '2.0', id: id, error: { code: REFUSED, message: message } }));
}

function refusalMessage(status, text) {
  try {
    const reply = JSON.parse(text);
    if (reply && typeof reply.message === 'string' && reply.message.length > 0) {
      return reply.message;
    }
  } catch (e) {
    // Not JSON: the status alone describes the refusal.
  }
  return 'Kovi refused the request (HTTP ' + status + ').';
}

function forward(line) {
  let message;
  try {
    message = JSON.parse(line);
  } catch (e) {
    return; // not JSON: nothing is sent and nothing written
  }
  const hasId = message !== null && typeof message === 'object' && message.id !== undefined && message.id !== null;
  const id = hasId ? message.id : null;
  if (!listenerIsOurs()) {
    if (hasId) {
      writeError(id, NOT_KOVI);
    }
    return;
  }
  const body = Buffer.from(line, 'utf8');
  const request = http.request(ENDPOINT, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      'Content-Length': body.length,
      [TOKEN_HEADER]: process.env.VEXEL_TOKEN || '',
    },
  }, (response) => {
    const chunks = [];
    response.on('data', (chunk) => chunks.push(chunk));
    response.on('error', () => { if (hasId) writeError(id, NOT_RUNNING); });
    response.on('end', () => {
      const status = response.statusCode;
      if (status === 202) {
        return;
      }
      const text = Buffer.concat(chunks).toString('utf8').trim();
      if (status >= 200 && status < 300 && text.length > 0) {
        writeLine(text);
      } else if (hasId) {
        writeError(id, refusalMessage(status, text));
      }
    });
  });
  request.on('error', () => { if (hasId) writeError(id, NOT_RUNNING); });
  request.end(body);
}

let buffer = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  buffer += chunk;
  let newline;
  while ((newline = buffer.indexOf('\n')) >= 0) {
    const line = buffer.slice(0, newline).trim();
    buffer = buffer.slice(newline + 1);
    if (line.length > 0) {
      forward(line);
    }
  }
});
