// A small wrapper around the JSON API served by the program itself.
//
// Every call resolves with the decoded body or rejects with an ApiError whose
// message is the server's own "error" text when it sent one, so pages can show
// exactly what the server said.

import type {
  AppConfig,
  MonitorOutput,
  ParamValues,
  Screensaver,
  StatusAnswer,
  SystemBlip,
} from './types';

// `status` is the HTTP status of the answer, or 0 when no answer arrived.
export class ApiError extends Error {
  readonly status: number;
  readonly body: unknown;

  constructor(message: string, status: number, body: unknown) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
  }
}

export interface ResetAnswer {
  saverId: string;
  params: ParamValues;
  config: AppConfig;
}

export type ActionName =
  | 'launch-saver'
  | 'lock'
  | 'unlock'
  | 'stop-saver'
  | 'toggle-wallpaper'
  | 'dpms-off'
  | 'dpms-on';

// The page is served by the API server, so relative paths reach it. A base can
// be given for tests or for a page loaded from elsewhere.
let apiBase = '';

export function setApiBase(base: string): void {
  apiBase = base.replace(/\/+$/, '');
}

export function getApiBase(): string {
  return apiBase;
}

export function apiUrl(path: string): string {
  return apiBase + path;
}

type BoundBaseUrl = () => Promise<unknown> | unknown;

// The desktop window binds its App object into the page; the only method the
// page uses is GetServerBaseURL.
function boundGetServerBaseUrl(scope: unknown): BoundBaseUrl | null {
  const candidates = [
    (scope as any)?.go?.main?.App?.GetServerBaseURL,
    (scope as any)?.lumenveil?.App?.GetServerBaseURL,
  ];
  for (const candidate of candidates) {
    if (typeof candidate === 'function') return candidate as BoundBaseUrl;
  }
  return null;
}

// Works out the base of every API request: the `api` key of the page's address
// when present, else what the desktop window's bound GetServerBaseURL answers,
// else the page's own origin (empty base). Also makes it the base of this
// module's requests.
export async function resolveApiBase(apiKey: string | null | undefined, scope: unknown = globalThis): Promise<string> {
  let base = '';
  if (apiKey !== null && apiKey !== undefined) {
    base = apiKey;
  } else {
    const bound = boundGetServerBaseUrl(scope);
    if (bound) {
      try {
        const answer = await bound();
        if (typeof answer === 'string' && answer !== '') base = answer;
      } catch {
        // Same origin then.
      }
    }
  }
  setApiBase(base);
  return getApiBase();
}

function errorText(body: unknown, status: number, statusText: string): string {
  if (body && typeof body === 'object' && 'error' in body) {
    const error = (body as { error: unknown }).error;
    if (typeof error === 'string' && error !== '') return error;
  }
  return `request failed: ${status} ${statusText}`.trim();
}

async function request<T>(method: string, path: string, payload?: unknown): Promise<T> {
  const init: RequestInit = { method };
  if (payload !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(payload);
  }
  let response: Response;
  try {
    response = await fetch(apiUrl(path), init);
  } catch (cause) {
    const reason = cause instanceof Error ? cause.message : String(cause);
    throw new ApiError(`request failed: ${reason}`, 0, null);
  }
  const text = await response.text();
  let body: unknown = null;
  let decoded = true;
  if (text.trim() !== '') {
    try {
      body = JSON.parse(text);
    } catch {
      body = text;
      decoded = false;
    }
  }
  if (!response.ok) {
    throw new ApiError(errorText(body, response.status, response.statusText), response.status, body);
  }
  if (!decoded) throw new ApiError('request failed: the answer is not JSON', response.status, body);
  return body as T;
}

export function getConfig(): Promise<AppConfig> {
  return request<AppConfig>('GET', '/api/config');
}

export function putConfig(config: AppConfig): Promise<AppConfig> {
  return request<AppConfig>('PUT', '/api/config', config);
}

export async function getSavers(refresh = false): Promise<Screensaver[]> {
  const savers = await request<Screensaver[] | null>(refresh ? 'POST' : 'GET', '/api/savers');
  return savers ?? [];
}

export function getStatus(): Promise<StatusAnswer> {
  return request<StatusAnswer>('GET', '/api/status');
}

export async function getMonitors(): Promise<MonitorOutput[]> {
  return (await request<MonitorOutput[] | null>('GET', '/api/monitors')) ?? [];
}

export async function getBlips(): Promise<SystemBlip[]> {
  return (await request<SystemBlip[] | null>('GET', '/api/telemetry/blips')) ?? [];
}

export async function getFeed(): Promise<string[]> {
  return (await request<string[] | null>('GET', '/api/telemetry/feed')) ?? [];
}

export function postAction<T = Record<string, unknown>>(action: ActionName, payload: unknown = {}): Promise<T> {
  return request<T>('POST', `/api/action/${action}`, payload);
}

export function putSaverParams(saverId: string, params: ParamValues): Promise<AppConfig> {
  return request<AppConfig>('PUT', `/api/savers/${encodeURIComponent(saverId)}/params`, params);
}

export function resetSaverParams(saverId: string): Promise<ResetAnswer> {
  return request<ResetAnswer>('POST', `/api/savers/${encodeURIComponent(saverId)}/reset`);
}
