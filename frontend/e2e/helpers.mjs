// Shared set-up for the browser tests: the built program in web mode on a free
// loopback port with a private configuration, and Debian's Chromium driven by
// playwright-core. Everything started here is stopped and removed again.

import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const frontendDir = path.resolve(here, '..');

export const binaryPath = path.resolve(
  frontendDir,
  process.env.LUMENVEIL_BINARY || '../build/lumenveil',
);

const START_LINE = /lumenveil daemon\/server active at (http:\/\/127\.0\.0\.1:\d+)/;
const START_TIMEOUT_MS = 20_000;
const STOP_GRACE_MS = 3_000;

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function processGone(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

async function stopProcessGroup(child) {
  if (!child || processGone(child)) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const signalGroup = (signal) => {
    try {
      process.kill(-child.pid, signal);
    } catch {
      // The group is already gone.
    }
  };
  signalGroup('SIGTERM');
  const stopped = await Promise.race([exited.then(() => true), sleep(STOP_GRACE_MS).then(() => false)]);
  if (!stopped) {
    signalGroup('SIGKILL');
    await exited;
  }
}

// Starts `lumenveil --web` with its own configuration, runtime and home
// folders. `config` (optional) is written as the configuration file before
// start. Resolves to { baseUrl, tempDir, child, stderr(), stop() }.
export async function startProgram({ config, extraArgs = [], env = {} } = {}) {
  const tempDir = await mkdtemp(path.join(tmpdir(), 'lumenveil-e2e-'));
  const configHome = path.join(tempDir, 'config');
  const runtimeDir = path.join(tempDir, 'runtime');
  const homeDir = path.join(tempDir, 'home');
  await mkdir(configHome, { recursive: true });
  await mkdir(runtimeDir, { recursive: true, mode: 0o700 });
  await mkdir(homeDir, { recursive: true });
  if (config) {
    await mkdir(path.join(configHome, 'lumenveil'), { recursive: true });
    await writeFile(path.join(configHome, 'lumenveil', 'config.json'), JSON.stringify(config, null, 2));
  }

  const childEnv = {
    ...process.env,
    XDG_CONFIG_HOME: configHome,
    XDG_RUNTIME_DIR: runtimeDir,
    HOME: homeDir,
    ...env,
  };
  // Never let the program reach a real desktop session from a test.
  delete childEnv.WAYLAND_DISPLAY;
  delete childEnv.DISPLAY;
  delete childEnv.LUMENVEIL_API_URL;

  const child = spawn(binaryPath, ['--web', '--addr', '127.0.0.1:0', ...extraArgs], {
    cwd: tempDir,
    env: childEnv,
    detached: true,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderrText = '';
  const cleanup = async () => {
    await stopProcessGroup(child);
    await rm(tempDir, { recursive: true, force: true });
  };

  try {
    const baseUrl = await new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`lumenveil did not report its address within ${START_TIMEOUT_MS} ms:\n${stderrText}`)),
        START_TIMEOUT_MS,
      );
      child.on('error', (error) => {
        clearTimeout(timer);
        reject(new Error(`cannot start ${binaryPath}: ${error.message}`));
      });
      child.on('exit', (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`lumenveil exited early (code ${code}, signal ${signal}):\n${stderrText}`));
      });
      child.stderr.setEncoding('utf8');
      child.stderr.on('data', (chunk) => {
        stderrText += chunk;
        const match = START_LINE.exec(stderrText);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
    });
    return {
      baseUrl,
      tempDir,
      child,
      stderr: () => stderrText,
      stop: cleanup,
    };
  } catch (error) {
    await cleanup();
    throw error;
  }
}

// Launches headless Chromium with a fresh profile folder. Resolves to
// { context, newPage(), close() }.
export async function launchBrowser({ viewport = { width: 800, height: 600 } } = {}) {
  const profileDir = await mkdtemp(path.join(tmpdir(), 'lumenveil-chromium-'));
  let context;
  try {
    // playwright-core takes the profile folder (the --user-data-dir) as the
    // first argument of a persistent context.
    context = await chromium.launchPersistentContext(profileDir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_FLAGS,
      viewport,
    });
  } catch (error) {
    await rm(profileDir, { recursive: true, force: true });
    throw error;
  }
  return {
    context,
    newPage: () => context.newPage(),
    close: async () => {
      await context.close().catch(() => {});
      await rm(profileDir, { recursive: true, force: true });
    },
  };
}

// Runs `body({ program, browser })` with a fresh program and browser and
// always tears both down.
export async function withProgramAndBrowser(options, body) {
  if (typeof options === 'function') {
    body = options;
    options = {};
  }
  const program = await startProgram(options.program);
  let browser;
  try {
    browser = await launchBrowser(options.browser);
    return await body({ program, browser });
  } finally {
    if (browser) await browser.close();
    await program.stop();
  }
}

// Reads the canvas's pixels back and returns a small fingerprint: how many
// sampled pixels are not black, and a hash of the samples.
export async function canvasFingerprint(page, selector = 'canvas') {
  return page.$eval(selector, (canvas) => {
    const width = canvas.width;
    const height = canvas.height;
    const probe = document.createElement('canvas');
    probe.width = width;
    probe.height = height;
    const ctx = probe.getContext('2d');
    ctx.drawImage(canvas, 0, 0);
    const data = ctx.getImageData(0, 0, width, height).data;
    let lit = 0;
    let hash = 2166136261;
    const stride = 4 * 7;
    for (let i = 0; i < data.length; i += stride) {
      const r = data[i];
      const g = data[i + 1];
      const b = data[i + 2];
      if (r + g + b > 30) lit += 1;
      hash = Math.imul(hash ^ (r * 65536 + g * 256 + b), 16777619) >>> 0;
    }
    return { width, height, lit, hash };
  });
}
