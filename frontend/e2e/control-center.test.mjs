// The Control Center against the real program: it loads the catalogue,
// filters it, and every change it makes is checked through the server's own
// GET /api/config. Actions the server refuses must be shown as failures.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, startProgram } from './helpers.mjs';

const START_CONFIG = {
  selectedSaver: 'glmatrix',
  enabledSavers: ['glmatrix', 'flurry'],
  saverParams: { boing: { speed: 2, showGrid: false, extra: 'kept' } },
};

describe('Control Center', () => {
  let program;
  let browser;

  before(async () => {
    program = await startProgram({ config: START_CONFIG });
    browser = await launchBrowser({ viewport: { width: 1440, height: 900 } });
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
  });

  async function getConfig() {
    const response = await fetch(`${program.baseUrl}/api/config`);
    assert.equal(response.status, 200);
    return response.json();
  }

  // The page saves asynchronously; wait until the server holds what we expect.
  async function waitForConfig(check, what) {
    const deadline = Date.now() + 5000;
    let config;
    while (Date.now() < deadline) {
      config = await getConfig();
      try {
        check(config);
        return config;
      } catch {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
    check(config);
    throw new Error(`config never showed ${what}`);
  }

  async function openPage() {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`${program.baseUrl}/`);
    await page.waitForSelector('.saver-row >> nth=22');
    return { page, errors };
  }

  async function rowIds(page) {
    return page.$$eval('.saver-row', (rows) => rows.map((row) => row.dataset.saverId));
  }

  // A slider moved by the user: input events while dragging, change on release.
  async function slide(locator, value, { release = true } = {}) {
    await locator.evaluate(
      (input, [next, done]) => {
        input.value = String(next);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        if (done) input.dispatchEvent(new Event('change', { bubbles: true }));
      },
      [value, release],
    );
  }

  it('loads the catalogue and filters it by search and category', async () => {
    const { page, errors } = await openPage();
    try {
      const search = page.locator('input.search');
      assert.equal(await search.getAttribute('placeholder'), 'Search 23 screensavers...');
      assert.equal((await rowIds(page)).length, 23);
      assert.match(await page.locator('.daemon-pill').innerText(), /^Wayland Idle Daemon Active • Idle \d+s \/ 600s$/);
      assert.equal(await page.locator('.tab', { hasText: 'Multi-Monitor Topology' }).innerText(), 'Multi-Monitor Topology (1)');

      await search.fill('matrix');
      // by name (GLMatrix), by tag ("Matrix") and by description ("The Matrix")
      const matrixIds = await rowIds(page);
      assert.ok(matrixIds.includes('glmatrix'), matrixIds.join());
      assert.ok(matrixIds.length < 23);
      await page.locator('.chip', { hasText: 'Retro & Whimsical' }).click();
      const retro = await rowIds(page);
      assert.ok(retro.every((id) => matrixIds.includes(id)));
      assert.ok(!retro.includes('glmatrix'));
      await search.fill('');
      assert.deepEqual(await rowIds(page), ['boing', 'flyingtoasters', 'bsod', 'chessopenings']);
      await search.fill('  TOASTER ');
      assert.deepEqual(await rowIds(page), ['flyingtoasters']);
      // the count in the placeholder is the catalogue's, whatever the filter
      assert.equal(await search.getAttribute('placeholder'), 'Search 23 screensavers...');
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  it('selects a saver and edits and resets its parameters', async () => {
    const { page, errors } = await openPage();
    try {
      await page.locator('.saver-row[data-saver-id="boing"] .saver-name').click();
      await waitForConfig((config) => assert.equal(config.selectedSaver, 'boing'), 'boing selected');
      assert.equal(await page.locator('.preview-title h2').innerText(), 'Amiga Boing');
      assert.equal(await page.locator('.param-panel h3').innerText(), 'Amiga Boing Parameters');
      assert.ok(await page.locator('.saver-row[data-saver-id="boing"]').evaluate((row) => row.classList.contains('selected')));

      // stored values are shown, including a stored false
      const velocity = page.getByLabel('Bounce Velocity', { exact: true });
      assert.equal(await velocity.inputValue(), '2');
      const grid = page.getByLabel('Amiga Wireframe Grid', { exact: true });
      assert.equal(await grid.isChecked(), false);

      await slide(velocity, 1.3);
      assert.equal(await page.locator('.param-item', { hasText: 'Bounce Velocity' }).locator('.param-value').innerText(), '1.30');
      await grid.check();
      await waitForConfig(
        (config) => assert.deepEqual(config.saverParams.boing, { speed: 1.3, showGrid: true, extra: 'kept', spinSpeed: 1, scanlines: true }),
        'the edited boing parameters',
      );
      assert.equal(await page.locator('.param-item', { hasText: 'Amiga Wireframe Grid' }).locator('.param-check').innerText(), 'Enabled');

      await page.getByRole('button', { name: 'Reset Defaults' }).click();
      await waitForConfig(
        (config) => assert.deepEqual(config.saverParams.boing, { speed: 1, spinSpeed: 1, showGrid: true, scanlines: true }),
        'the boing defaults',
      );
      await page.waitForFunction(
        () => document.querySelector('input[aria-label="Bounce Velocity"]')?.value === '1',
      );
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  it('toggles the rotation pool but never empties it', async () => {
    const { page } = await openPage();
    const box = (id) => page.locator(`.saver-row[data-saver-id="${id}"] .pool-check`);
    try {
      assert.equal(await box('flurry').isChecked(), true);
      await box('pyro').click();
      await waitForConfig((config) => assert.deepEqual(config.enabledSavers, ['glmatrix', 'flurry', 'pyro']), 'pyro added');
      await box('glmatrix').click();
      await box('flurry').click();
      await waitForConfig((config) => assert.deepEqual(config.enabledSavers, ['pyro']), 'only pyro left');
      const selectedBefore = (await getConfig()).selectedSaver;

      await box('pyro').click();
      await page.waitForTimeout(500);
      assert.equal(await box('pyro').isChecked(), true, 'the last saver of the pool stays ticked');
      const config = await getConfig();
      assert.deepEqual(config.enabledSavers, ['pyro']);
      // a click on the checkbox does not select the row
      assert.equal(config.selectedSaver, selectedBefore);
    } finally {
      await page.close();
    }
  });

  it('saves settings, sliders only when released', async () => {
    const { page, errors } = await openPage();
    try {
      await page.locator('.setting', { hasText: 'Activation Mode' }).locator('select').selectOption('cycle');
      await waitForConfig((config) => assert.equal(config.mode, 'cycle'), 'mode cycle');

      const dpms = page.locator('input[data-field="dpmsOffMinutes"]');
      await slide(dpms, 0, { release: false });
      assert.ok(await page.getByText('Turn Off Screens / Go Dark (Disabled)').isVisible());
      await page.waitForTimeout(300);
      assert.equal((await getConfig()).dpmsOffMinutes, 30, 'a dragged slider is not saved yet');
      await slide(dpms, 0);
      await waitForConfig((config) => assert.equal(config.dpmsOffMinutes, 0), 'blanking off');

      await page.getByLabel('Inhibit when PipeWire / PulseAudio Media is Playing').uncheck();
      await waitForConfig((config) => assert.equal(config.inhibitOnAudio, false), 'audio inhibition off');

      await page.locator('.tab', { hasText: 'Multi-Monitor Topology' }).click();
      await page.getByRole('button', { name: 'Per-Monitor Hack' }).click();
      await waitForConfig((config) => assert.equal(config.multiMonitorMode, 'per-monitor'), 'per-monitor mode');
      const monitorName = await page.locator('.monitor-name').first().innerText();
      await page.getByLabel(`Assigned Hack: ${monitorName}`).selectOption('pyro');
      await waitForConfig(
        (config) => assert.deepEqual(config.perMonitorSaver, { [monitorName]: 'pyro' }),
        'a saver for the monitor',
      );
      // the other settings survived every whole-configuration write
      const config = await getConfig();
      assert.equal(config.mode, 'cycle');
      assert.equal(config.dpmsOffMinutes, 0);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  it('shows refused actions as failures', async () => {
    const { page } = await openPage();
    const notice = page.getByRole('alert');
    try {
      await page.getByRole('button', { name: 'Activate on Wayland' }).click();
      await notice.waitFor();
      assert.match(await notice.innerText(), /^Activate on Wayland failed: not implemented/);

      await page.getByRole('button', { name: 'Lock Screen' }).click();
      await page.waitForFunction(() => document.querySelector('[role=alert]')?.textContent.includes('Lock Screen failed'));

      await page.getByRole('button', { name: 'Set as Live Wallpaper' }).click();
      await page.waitForFunction(() => document.querySelector('[role=alert]')?.textContent.includes('Live wallpaper failed'));
      // the button does not claim a wallpaper that never started
      await page.waitForTimeout(300);
      assert.equal(await page.locator('.top-bar .btn-wallpaper').innerText(), 'Set as Live Wallpaper');
      assert.equal((await getConfig()).wallpaperEnabled, false);

      await page.getByRole('button', { name: 'Dismiss' }).click();
      assert.equal(await notice.count(), 0);
    } finally {
      await page.close();
    }
  });

  it('opens and closes the full-screen preview', async () => {
    const { page } = await openPage();
    try {
      await page.getByRole('button', { name: 'Preview Fullscreen' }).click();
      await page.waitForSelector('.fullscreen-surface canvas.saver-canvas');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.fullscreen-surface', { state: 'detached' });
      await page.getByRole('button', { name: 'Preview Fullscreen' }).click();
      await page.getByRole('button', { name: 'Exit Fullscreen Preview (ESC)' }).click();
      await page.waitForSelector('.fullscreen-surface', { state: 'detached' });
    } finally {
      await page.close();
    }
  });
});
