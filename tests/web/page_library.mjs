// Loads the page's --js-library files into Node, as the web build links
// them: each file's `$Name` objects become globals of one context, so the
// pure parts of the page (the input's steps, the event table made from
// web_events.h) run under Node's test runner without a browser.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const kSourceRoot = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// The page's table of event kinds, made by the build's own script from
// web_events.h (the web build writes the same file).
export function eventTableLibrary() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvalene-events-'));
  const out = path.join(folder, 'web_events.js');
  const win32 = path.join(kSourceRoot, 'platform', 'win32');
  try {
    execFileSync('cmake', [`-DIN=${path.join(win32, 'web_events.h')}`, `-DOUT=${out}`, '-P',
                           path.join(win32, 'web_events.cmake')], { stdio: ['ignore', 'ignore', 'inherit'] });
    return fs.readFileSync(out, 'utf8');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Runs library sources (texts) in a fresh context; returns it, with every
// `$Name` of theirs as the global `Name` and the library's functions (what
// the program calls) in `library`. `globals` are set first.
export function loadLibraries(sources, globals = {}) {
  const library = {};
  const context = vm.createContext({
    ...globals,
    LibraryManager: { library },
    mergeInto: (target, entries) => Object.assign(target, entries),
  });
  for (const source of sources) vm.runInContext(source, context);
  for (const [name, value] of Object.entries(library)) {
    if (name.startsWith('$') && !name.endsWith('__deps')) context[name.slice(1)] = value;
  }
  context.library = library;
  return context;
}

export function readSource(...parts) {
  return fs.readFileSync(path.join(kSourceRoot, ...parts), 'utf8');
}
