// The server behind `make serve` (scripts/serve-web.py) as a child process,
// for the server's own tests, the browser tests and the benchmarks.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kServer = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'serve-web.py');

// Starts the server behind `make serve` (scripts/serve-web.py) on a free port
// of 127.0.0.1 for `folder` and reads the address it prints. With `isolated`
// the page is cross-origin isolated (a fine performance.now() clock); `args`
// are more of its options; `script` is another server to start the same way
// (an earlier one, to measure against). `stderr()` is what it has logged.
export async function serve(folder, { isolated = false, args: options = [], script = kServer } = {}) {
  const args = [script, ...(isolated ? ['--isolated'] : []), ...options, folder];
  const child = spawn('python3', args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  // However this process ends, the server goes with it.
  const stop = () => child.kill('SIGTERM');
  process.once('exit', stop);
  exited.then(() => process.off('exit', stop));
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const url = await new Promise((resolve, reject) => {
    let stdout = '';
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const found = /http:\/\/127\.0\.0\.1:\d+\//.exec(stdout);
      if (found) resolve(found[0]);
    });
    child.once('error', reject);
    exited.then(({ code, signal }) => reject(new Error(
      `serve-web.py stopped before printing its address (${signal || `exit ${code}`}): ${stderr.trim()}`)));
  });
  return {
    url,
    process: child,
    exited,
    stderr: () => stderr,
    close: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}
