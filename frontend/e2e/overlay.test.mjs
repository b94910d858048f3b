// The overlay page against the real program: every built text saver draws a
// changing picture, and the lock card shows the server's own refusal.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { canvasFingerprint, launchBrowser, startProgram } from './helpers.mjs';

describe('overlay page', () => {
  let program;
  let browser;

  before(async () => {
    program = await startProgram();
    browser = await launchBrowser({ viewport: { width: 640, height: 400 } });
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
  });

  async function putSaverParams(id, params) {
    const response = await fetch(`${program.baseUrl}/api/savers/${id}/params`, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(params),
    });
    assert.equal(response.status, 200, await response.text());
  }

  async function openSaver(id) {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`${program.baseUrl}/?mode=fullscreen&saver=${id}`);
    await page.waitForSelector('.fullscreen-surface canvas.saver-canvas');
    return { page, errors };
  }

  // The win98 screen is still for a while; the NT screen counts its memory
  // dump up, so it changes between two reads.
  const changing = { bsod: { os: 'nt4' } };

  for (const id of ['glmatrix', 'phosphor', 'starwars', 'bsod']) {
    it(`draws a changing ${id} picture`, async () => {
      if (changing[id]) await putSaverParams(id, changing[id]);
      const { page, errors } = await openSaver(id);
      try {
        await page.waitForTimeout(1200);
        const first = await canvasFingerprint(page, '.saver-canvas');
        await page.waitForTimeout(1500);
        const second = await canvasFingerprint(page, '.saver-canvas');
        assert.equal(first.width, 640);
        assert.equal(first.height, 400);
        assert.ok(second.lit > 20, `${id} drew almost nothing: ${JSON.stringify(second)}`);
        assert.notEqual(first.hash, second.hash, `${id} did not change between two reads`);
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });
  }

  it('shows the clock and the resume pill over an unlocked saver', async () => {
    const { page } = await openSaver('glmatrix');
    try {
      await page.waitForSelector('.hud-clock .clock-time');
      assert.match(await page.textContent('.clock-time'), /\d\d.\d\d.\d\d/);
      assert.equal(
        (await page.textContent('.dismiss-pill')).trim(),
        'Move mouse or press any key to resume Wayland session',
      );
      assert.equal(await page.$('.pam-card'), null);
    } finally {
      await page.close();
    }
  });

  it('refuses a wrong password with the text the server sent', async () => {
    const page = await browser.newPage();
    try {
      const answers = [];
      page.on('response', async (response) => {
        if (response.url().endsWith('/api/action/unlock')) {
          answers.push({ status: response.status(), body: await response.json().catch(() => null) });
        }
      });
      await page.goto(`${program.baseUrl}/?mode=fullscreen&saver=glmatrix&locked=1`);
      await page.waitForSelector('.pam-card .pam-input');
      // Typing anywhere lands in the password field.
      await page.keyboard.type('not-the-password');
      assert.equal(await page.inputValue('.pam-input'), 'not-the-password');
      await page.click('.pam-btn');
      await page.waitForSelector('.pam-error');
      assert.equal(answers.length, 1);
      const { status, body } = answers[0];
      assert.ok(status >= 400, `a wrong password was accepted with status ${status}`);
      assert.equal(typeof body?.error, 'string');
      assert.notEqual(body.error, '');
      assert.equal((await page.textContent('.pam-error')).trim(), body.error);
      assert.equal(await page.inputValue('.pam-input'), '');
      assert.ok(await page.$('.pam-card'), 'the card must stay after a refusal');
    } finally {
      await page.close();
    }
  });
});
