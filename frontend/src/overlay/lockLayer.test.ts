import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLockLayerState, LockLayer, sendDisplayPower, sendUnlock, type UnlockOutcome } from './lockLayer';

function setUp(options: { locked?: boolean; dpms?: number; unlock?: (password: string) => Promise<UnlockOutcome> } = {}) {
  const state = createLockLayerState();
  let fieldFocused = false;
  const settings = { locked: options.locked ?? true, dpms: options.dpms ?? 30 };
  const hooks = {
    isLocked: () => settings.locked,
    dpmsMinutes: () => settings.dpms,
    unlock: vi.fn(options.unlock ?? (async () => ({ kind: 'refused', error: 'Authentication failed for tester' }) as UnlockOutcome)),
    darkChanged: vi.fn(),
    unlocked: vi.fn(),
    focusPassword: vi.fn(() => {
      fieldFocused = true;
    }),
    passwordHasFocus: () => fieldFocused,
  };
  const layer = new LockLayer(state, hooks);
  const key = (name: string, modifiers: { ctrlKey?: boolean } = {}) => {
    const event = { key: name, ...modifiers, preventDefault: vi.fn() };
    layer.keyDown(event);
    return event;
  };
  const blur = () => {
    fieldFocused = false;
  };
  return { state, hooks, layer, key, blur, settings };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('lock layer dimming', () => {
  it('dims 5 s after mount without any input', () => {
    const { state, layer } = setUp({ locked: false });
    layer.mount();
    vi.advanceTimersByTime(4999);
    expect(state.dimmed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(state.dimmed).toBe(true);
  });

  it('wipes a half-typed password and dims 30 s after the last key', () => {
    const { state, layer, key, blur } = setUp();
    layer.mount();
    for (const name of ['a', 'b', 'c']) {
      blur();
      key(name);
    }
    expect(state.password).toBe('abc');
    vi.advanceTimersByTime(29_999);
    expect(state.password).toBe('abc');
    expect(state.dimmed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(state.password).toBe('');
    expect(state.dimmed).toBe(true);
  });

  it('wakes on a mouse move of 3 pixels but not of 2', () => {
    const { state, layer } = setUp({ locked: false });
    layer.mount();
    layer.mouseMoved(100, 100);
    vi.advanceTimersByTime(5000);
    expect(state.dimmed).toBe(true);
    layer.mouseMoved(102, 98);
    expect(state.dimmed).toBe(true);
    layer.mouseMoved(103, 100);
    expect(state.dimmed).toBe(false);
  });

  it('counts the very first mouse move only when dimmed', () => {
    const first = setUp({ locked: false });
    first.layer.mount();
    vi.advanceTimersByTime(5000);
    first.layer.mouseMoved(10, 10);
    expect(first.state.dimmed).toBe(false);
  });
});

describe('lock layer blanking', () => {
  it('goes dark once after the delay and comes back on the next key', () => {
    const { state, layer, key, hooks } = setUp({ dpms: 1 });
    layer.mount();
    vi.advanceTimersByTime(59_999);
    expect(state.dark).toBe(false);
    vi.advanceTimersByTime(1);
    expect(state.dark).toBe(true);
    vi.advanceTimersByTime(10 * 60_000);
    expect(hooks.darkChanged.mock.calls).toEqual([[true]]);
    key('Shift');
    expect(state.dark).toBe(false);
    expect(hooks.darkChanged.mock.calls).toEqual([[true], [false]]);
  });

  it('never blanks at 0 minutes and restarts the delay when it changes', () => {
    const { state, layer, settings } = setUp({ dpms: 0 });
    layer.mount();
    vi.advanceTimersByTime(600 * 60_000);
    expect(state.dark).toBe(false);
    settings.dpms = 2;
    layer.dpmsChanged();
    vi.advanceTimersByTime(119_999);
    expect(state.dark).toBe(false);
    vi.advanceTimersByTime(1);
    expect(state.dark).toBe(true);
  });

  it('does not blank at once for an absurdly long delay', () => {
    const { state, layer } = setUp({ dpms: 1e9 });
    layer.mount();
    vi.advanceTimersByTime(60_000);
    expect(state.dark).toBe(false);
  });

  it('comes back when it goes away while dark', () => {
    const { layer, hooks } = setUp({ dpms: 1 });
    layer.mount();
    vi.advanceTimersByTime(60_000);
    layer.unmount();
    expect(hooks.darkChanged.mock.calls).toEqual([[true], [false]]);
  });
});

describe('lock layer keys', () => {
  it('types into the unfocused field: characters, Backspace, Enter; other keys only focus', async () => {
    const { state, layer, key, blur, hooks } = setUp();
    layer.mount();
    for (const name of ['p', 'w', 'x']) {
      blur();
      expect(key(name).preventDefault).toHaveBeenCalled();
    }
    blur();
    key('Backspace');
    expect(state.password).toBe('pw');
    blur();
    key('ArrowLeft');
    blur();
    key('v', { ctrlKey: true });
    expect(state.password).toBe('pw');
    expect(hooks.focusPassword).toHaveBeenCalled();
    blur();
    key('Enter');
    await vi.runOnlyPendingTimersAsync();
    expect(hooks.unlock).toHaveBeenCalledWith('pw');
  });

  it('leaves keys in the focused field to the field', () => {
    const { state, layer, key, hooks } = setUp();
    layer.mount();
    hooks.focusPassword();
    const event = key('q');
    expect(event.preventDefault).not.toHaveBeenCalled();
    expect(state.password).toBe('');
  });

  it('cancels Tab and keeps the focus on the field', () => {
    const { layer, key, hooks } = setUp();
    layer.mount();
    const event = key('Tab');
    expect(event.preventDefault).toHaveBeenCalled();
    expect(hooks.focusPassword).toHaveBeenCalled();
  });

  it('types nothing when not locked', () => {
    const { state, layer, key } = setUp({ locked: false });
    layer.mount();
    key('a');
    expect(state.password).toBe('');
  });
});

describe('lock layer unlock', () => {
  it('shows the refusal, clears the field, shakes for 0.5 s and dims 5 s later', async () => {
    const { state, layer, hooks } = setUp();
    layer.mount();
    state.password = 'wrong';
    await layer.submit();
    expect(state.error).toBe('Authentication failed for tester');
    expect(state.password).toBe('');
    expect(state.shake).toBe(true);
    expect(state.busy).toBe(false);
    vi.advanceTimersByTime(500);
    expect(state.shake).toBe(false);
    vi.advanceTimersByTime(4499);
    expect(state.dimmed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(state.dimmed).toBe(true);
    expect(hooks.unlocked).not.toHaveBeenCalled();
  });

  it('falls back to "Invalid password" for a refusal without text', async () => {
    const { state, layer } = setUp({ unlock: async () => ({ kind: 'refused', error: '' }) });
    layer.mount();
    state.password = 'x';
    await layer.submit();
    expect(state.error).toBe('Invalid password');
  });

  it('keeps the password when the service cannot be reached, then wipes it 5 s + 15 s later', async () => {
    const { state, layer } = setUp({ unlock: async () => ({ kind: 'unreachable' }) });
    layer.mount();
    state.password = 'secret';
    await layer.submit();
    expect(state.error).toBe('Failed to reach PAM authentication service');
    expect(state.password).toBe('secret');
    vi.advanceTimersByTime(19_999);
    expect(state.dimmed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(state.dimmed).toBe(true);
    expect(state.password).toBe('');
  });

  it('unlocks on success and ignores empty or overlapping submissions', async () => {
    let answer: (outcome: UnlockOutcome) => void = () => {};
    const { state, layer, hooks } = setUp({ unlock: () => new Promise((resolve) => (answer = resolve)) });
    layer.mount();
    await layer.submit();
    expect(hooks.unlock).not.toHaveBeenCalled();
    state.password = 'right';
    const first = layer.submit();
    expect(state.busy).toBe(true);
    await layer.submit();
    expect(hooks.unlock).toHaveBeenCalledTimes(1);
    answer({ kind: 'ok' });
    await first;
    expect(hooks.unlocked).toHaveBeenCalledTimes(1);
    expect(state.password).toBe('');
    expect(state.error).toBe('');
  });
});

describe('unlock and power requests', () => {
  const answer = (status: number, body: string) => vi.fn(async () => new Response(body, { status }));

  it.each([
    [200, '{"ok":true}', { kind: 'ok' }],
    [200, '{"ok":false}', { kind: 'refused', error: '' }],
    [401, '{"ok":false,"error":"Authentication failed for ann"}', { kind: 'refused', error: 'Authentication failed for ann' }],
    [501, '{"error":"not implemented"}', { kind: 'refused', error: 'not implemented' }],
    [401, '{"ok":true}', { kind: 'refused', error: '' }],
    [502, '<html>bad gateway</html>', { kind: 'unreachable' }],
  ])('status %s with %s is %j', async (status, body, outcome) => {
    const fetchImpl = answer(status, body);
    expect(await sendUnlock('http://api', 'pw', fetchImpl as unknown as typeof fetch)).toEqual(outcome);
    expect(fetchImpl).toHaveBeenCalledWith('http://api/api/action/unlock', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"password":"pw"}',
    });
  });

  it('reports a failed connection as unreachable', async () => {
    const fetchImpl = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    });
    expect(await sendUnlock('', 'pw', fetchImpl as unknown as typeof fetch)).toEqual({ kind: 'unreachable' });
  });

  it('asks for display power only with an API base', () => {
    const fetchImpl = vi.fn(async () => new Response('{}'));
    sendDisplayPower('', false, fetchImpl as unknown as typeof fetch);
    expect(fetchImpl).not.toHaveBeenCalled();
    sendDisplayPower('http://api', false, fetchImpl as unknown as typeof fetch);
    sendDisplayPower('http://api', true, fetchImpl as unknown as typeof fetch);
    expect(fetchImpl.mock.calls).toEqual([
      ['http://api/api/action/dpms-off', { method: 'POST' }],
      ['http://api/api/action/dpms-on', { method: 'POST' }],
    ]);
  });
});
