// Frame cost of the page's built-in savers in headless Chromium with software
// rendering, at 1920x1080, beside a baseline page that only clears its
// canvas each frame; plus the gzipped size of the overlay page's script.
//
//   node bench/page_frames.mjs [--seconds N] [saver ...]
//
// The built page (frontend/dist, built when missing) is served by a small
// server here that answers the API with fixed data, so runs are repeatable
// and need no program binary.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { launchBrowser } from '../frontend/e2e/helpers.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const frontend = path.join(root, 'frontend');
const dist = path.join(frontend, 'dist');
const WIDTH = 1920;
const HEIGHT = 1080;
const WARM_UP_MS = 2000;

const args = process.argv.slice(2);
let seconds = 6;
const requested = [];
for (let i = 0; i < args.length; i += 1) {
  if (args[i] === '--seconds') seconds = Number(args[++i]);
  else requested.push(args[i]);
}

// Every built-in id; those with their own file under src/savers are drawn by
// their own code (the rest still show the fallback) and get measured.
const BUILTIN = [
  'glmatrix', 'starwars', 'xanalogtv', 'bsod', 'phosphor', 'sonar', 'pipes3d', 'boing',
  'flyingtoasters', 'geodesicgears', 'maze3d', 'molecule', 'flurry', 'hyperspace', 'mandelbrot',
  'galaxy', 'pyro', 'attractors', 'epicycle', 'gameoflife', 'rorschach', 'mystify', 'chessopenings',
];
const savers = requested.length > 0
  ? requested
  : BUILTIN.filter((id) => existsSync(path.join(frontend, 'src', 'savers', `${id}.ts`)));

// The parameter values a fresh configuration holds (the catalogue defaults).
const CATALOGUE_DEFAULTS = {
  glmatrix: { speed: 1, density: 75, mode3d: true, colorMode: 'matrix', glow: 0.8 },
  starwars: { speed: 1, stars: 400, textSource: 'unix_lore' },
  bsod: { osChoice: 'cycle', interval: 12 },
  phosphor: { baud: 2400, phosphorColor: 'green', fontScale: 1 },
};

const FEED = [
  'LUMENVEIL TELEMETRY FEED -- host bench (Linux 6.1.0-amd64)',
  ...Array.from({ length: 23 }, (_, i) => `[proc] pid ${4000 + i * 37} worker-${i} cpu ${(i * 1.7) % 9}% rss ${120 + i * 11} MiB`),
];

const BASELINE_HTML = `<!doctype html><html><body style="margin:0;background:#000">
<canvas id="c" width="${WIDTH}" height="${HEIGHT}" style="display:block;width:100vw;height:100vh"></canvas>
<script>
const canvas = document.getElementById('c');
const ctx = canvas.getContext('2d');
function frame() { requestAnimationFrame(frame); ctx.fillStyle = '#03050a'; ctx.fillRect(0, 0, canvas.width, canvas.height); }
requestAnimationFrame(frame);
</script></body></html>`;

function apiAnswer(pathname, server) {
  switch (pathname) {
    case '/api/savers':
      return BUILTIN.map((id) => ({ id, name: id, category: 'bench', source: 'native', engine: 'native', description: '', params: null, installed: true }));
    case '/api/config':
      return { selectedSaver: 'glmatrix', showClockOnSaver: server.clock, dpmsOffMinutes: 0, wallpaperFpsCap: 30, saverParams: server.saverParams };
    case '/api/monitors':
      return [];
    case '/api/status':
      return { daemon: { running: true }, username: 'bench', baseUrl: '', otherWallpapers: null };
    case '/api/telemetry/blips':
      return [];
    case '/api/telemetry/feed':
      return FEED;
    default:
      return { ok: true };
  }
}

const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

function startServer() {
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://bench');
    if (url.pathname === '/baseline.html') {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(BASELINE_HTML);
      return;
    }
    if (url.pathname.startsWith('/api/')) {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(`${JSON.stringify(apiAnswer(url.pathname, server))}\n`);
      return;
    }
    const file = path.join(dist, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
    if (!file.startsWith(dist) || !existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  server.clock = false;
  server.saverParams = CATALOGUE_DEFAULTS;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Wraps requestAnimationFrame so every frame callback's duration and start
// time are recorded.
// A 2D canvas records drawing and rasterises it later, outside the callback;
// reading one pixel back makes that happen inside the measured span, so the
// work includes the raster cost.
const FRAME_PROBE = () => {
  const original = window.requestAnimationFrame.bind(window);
  window.__frameLog = [];
  const flush = () => {
    for (const canvas of document.querySelectorAll('canvas')) {
      const ctx = canvas.getContext('2d');
      if (ctx) ctx.getImageData(0, 0, 1, 1);
    }
  };
  window.requestAnimationFrame = (callback) =>
    original((time) => {
      const start = performance.now();
      callback(time);
      flush();
      window.__frameLog.push(start, performance.now() - start);
    });
};

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function measure(browser, url) {
  const page = await browser.newPage();
  await page.addInitScript(FRAME_PROBE);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(url);
  await page.waitForTimeout(WARM_UP_MS);
  await page.evaluate(() => (window.__frameLog.length = 0));
  const taskDuration = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((metric) => metric.name === 'TaskDuration').value;
  };
  const busyBefore = await taskDuration();
  const wallBefore = performance.now();
  await page.waitForTimeout(seconds * 1000);
  const busyAfter = await taskDuration();
  const wall = (performance.now() - wallBefore) / 1000;
  const log = await page.evaluate(() => window.__frameLog.slice());
  await page.close();

  // Callbacks that ran back to back belong to one frame (the page's own loop
  // and, e.g., Vue's), so they are summed per frame.
  const frames = [];
  for (let i = 0; i < log.length; i += 2) {
    const last = frames.at(-1);
    if (last && log[i] - (last.start + last.work) < 1) last.work += log[i + 1];
    else frames.push({ start: log[i], work: log[i + 1] });
  }
  const work = frames.map((frame) => frame.work).sort((a, b) => a - b);
  const intervals = frames.slice(1).map((frame, i) => frame.start - frames[i].start).sort((a, b) => a - b);
  return {
    frames: frames.length,
    fps: frames.length / wall,
    workMedian: percentile(work, 50),
    workP95: percentile(work, 95),
    intervalMedian: percentile(intervals, 50),
    intervalP95: percentile(intervals, 95),
    busy: (busyAfter - busyBefore) / wall,
  };
}

function overlayScriptGzipKb() {
  const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
  const src = /<script[^>]+src="([^"]+\.js)"/.exec(html)?.[1];
  if (!src) return NaN;
  return gzipSync(readFileSync(path.join(dist, src)), { level: 9 }).length / 1024;
}

const f1 = (value) => value.toFixed(1).padStart(6);
const f2 = (value) => value.toFixed(2).padStart(6);

async function main() {
  if (!existsSync(path.join(dist, 'index.html'))) {
    execFileSync('npm', ['run', 'build'], { cwd: frontend, stdio: 'inherit' });
  }
  const server = await startServer();
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser({ viewport: { width: WIDTH, height: HEIGHT } });
  try {
    console.log(`page frames at ${WIDTH}x${HEIGHT}, headless Chromium, software rendering, ${seconds} s per run`);
    console.log(`overlay page script: ${overlayScriptGzipKb().toFixed(1)} KB gzipped (goal: under 120 KB)`);
    const baseline = await measure(browser, `${base}/baseline.html`);
    console.log('');
    console.log('run                 fps  work med  work p95  frame med  frame p95  busy | ratio to baseline: work p95  frame p95  busy');
    const row = (name, result) => {
      console.log(
        `${name.padEnd(16)} ${f1(result.fps)}  ${f2(result.workMedian)}ms ${f2(result.workP95)}ms  ${f2(result.intervalMedian)}ms ` +
          `${f2(result.intervalP95)}ms ${f2(result.busy)} |                    ${f2(result.workP95 / baseline.workP95)} ` +
          `${f2(result.intervalP95 / baseline.intervalP95)} ${f2(result.busy / baseline.busy)}`,
      );
    };
    row('baseline', baseline);
    for (const id of savers) {
      row(id, await measure(browser, `${base}/?mode=fullscreen&saver=${encodeURIComponent(id)}`));
    }
    // The same rain with glyphs every installed font has (the default
    // katakana need a CJK font; without one each is a fallback box).
    server.saverParams = { ...CATALOGUE_DEFAULTS, glmatrix: { ...CATALOGUE_DEFAULTS.glmatrix, mode: 'hex' } };
    row('glmatrix hex', await measure(browser, `${base}/?mode=fullscreen&saver=glmatrix`));
    server.saverParams = CATALOGUE_DEFAULTS;
    // The lock layer's clock with its background blur over the rain.
    server.clock = true;
    row('glmatrix+clock', await measure(browser, `${base}/?mode=fullscreen&saver=glmatrix`));
    console.log('');
    console.log('work: main-thread time inside frame callbacks; frame: time between frames (goal p95 <= 16.7 ms);');
    console.log('busy: fraction of wall time the main thread spent on tasks (Chromium TaskDuration).');
  } finally {
    await browser.close();
    server.close();
  }
}

await main();
