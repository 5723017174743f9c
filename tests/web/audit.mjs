// The page's audits: Lighthouse (mobile and desktop: performance,
// accessibility, best practices, SEO) and axe-core, against the web build
// served on 127.0.0.1 by scripts/serve-web.py, in Debian's headless chromium
// driven by puppeteer-core. No network but localhost. Part of `make web-bench`.
//
//   node audit.mjs --web DIR
//
// Exit status: 0 with the scores printed (whatever they are), 1 when an
// audit could not run, 2 for a bad command line or a web build that is not there.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';

import * as web from './support.mjs';

const kUsage = 'usage: node audit.mjs --web DIR';
const kCategories = ['performance', 'accessibility', 'best-practices', 'seo'];

function parseArgs(argv) {
  if (argv.includes('--help')) {
    console.log(kUsage);
    process.exit(0);
  }
  if (argv.length !== 2 || argv[0] !== '--web') {
    console.error(`audit: bad arguments '${argv.join(' ')}'\n${kUsage}`);
    process.exit(2);
  }
  if (!fs.existsSync(path.join(argv[1], 'quorvalene.wasm'))) {
    console.error(`audit: no web build in ${argv[1]}: run 'make web' first`);
    process.exit(2);
  }
  return { web: argv[1] };
}

// Lighthouse's scores (0-100) and the audits that lost points.
async function runLighthouse(browser, url, formFactor) {
  const page = await browser.newPage();
  const flags = { output: 'json', logLevel: 'error', onlyCategories: kCategories };
  const result = await lighthouse(url, flags, formFactor === 'desktop' ? desktopConfig : undefined, page);
  await page.close();
  const { categories, audits } = result.lhr;
  const scores = Object.fromEntries(kCategories.map((c) => [c, Math.round(categories[c].score * 100)]));
  const lost = [];
  for (const c of kCategories) {
    for (const ref of categories[c].auditRefs) {
      const audit = audits[ref.id];
      if (ref.weight > 0 && audit.score !== null && audit.score < 1) lost.push(`${c}/${ref.id} ${audit.score}`);
    }
  }
  return { scores, lost, metrics: {
    fcp: audits['first-contentful-paint'].displayValue, lcp: audits['largest-contentful-paint'].displayValue,
    cls: audits['cumulative-layout-shift'].displayValue, tbt: audits['total-blocking-time'].displayValue } };
}

async function runAxe(browser, url) {
  const require = createRequire(import.meta.url);
  const source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 600 });
  await page.goto(url);
  await web.waitFrames(page, 3);
  await page.evaluate(source);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return { version: window.axe.version, violations: result.violations.map((v) => v.id) };
  });
  await page.close();
  return found;
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const server = await web.serve(options.web);
  const browser = await web.launch();
  try {
    const require = createRequire(import.meta.url);
    console.log(`audit: ${await browser.version()}, lighthouse ${require('lighthouse/package.json').version}`);
    for (const formFactor of ['mobile', 'desktop']) {
      const { scores, lost, metrics } = await runLighthouse(browser, server.url, formFactor);
      console.log(`lighthouse ${formFactor}: ${kCategories.map((c) => `${c} ${scores[c]}`).join(', ')}; ` +
                  `FCP ${metrics.fcp}, LCP ${metrics.lcp}, CLS ${metrics.cls}, TBT ${metrics.tbt}` +
                  `${lost.length ? `; below full marks: ${lost.join(', ')}` : ''}`);
    }
    const axe = await runAxe(browser, server.url);
    console.log(`axe-core ${axe.version}: ${axe.violations.length} violations${axe.violations.length ? `: ${axe.violations.join(', ')}` : ''}`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(`audit: ${error.stack || error}`);
  process.exit(1);
});
