import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError, getApiBase, getConfig, postAction, resolveApiBase, setApiBase } from './api';

afterEach(() => {
  vi.unstubAllGlobals();
  setApiBase('');
});

describe('API wrapper', () => {
  it('rejects with the server error text and status', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"ok":false,"error":"Authentication failed for ann"}\n', { status: 401 })));
    const failure = await postAction('unlock', { password: 'x' }).catch((error) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure.message).toBe('Authentication failed for ann');
    expect(failure.status).toBe(401);
  });

  it('marks a failed connection with status 0 and a non-JSON success as an error', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    expect((await getConfig().catch((error) => error)).status).toBe(0);
    vi.stubGlobal('fetch', vi.fn(async () => new Response('<html>')));
    expect((await getConfig().catch((error) => error)).status).toBe(200);
  });

  it('sends JSON bodies to the base address', async () => {
    const fetchMock = vi.fn(async () => new Response('{"ok":true}'));
    vi.stubGlobal('fetch', fetchMock);
    setApiBase('http://127.0.0.1:9/');
    await postAction('launch-saver', { saverId: 'bsod', locked: false });
    expect(fetchMock).toHaveBeenCalledWith('http://127.0.0.1:9/api/action/launch-saver', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"saverId":"bsod","locked":false}',
    });
  });

  it.each([
    ['http://127.0.0.1:8642', undefined, 'http://127.0.0.1:8642'],
    [null, async () => 'http://127.0.0.1:9000', 'http://127.0.0.1:9000'],
    [null, async () => '', ''],
    [null, async () => { throw new Error('no shell'); }, ''],
    [null, undefined, ''],
  ])('resolves the base from the address key %j or the bound method', async (key, bound, expected) => {
    const scope = bound ? { go: { main: { App: { GetServerBaseURL: bound } } } } : {};
    expect(await resolveApiBase(key, scope)).toBe(expected);
    expect(getApiBase()).toBe(expected);
  });
});
