// The behaviour of the lock layer over a running saver: idle dimming, screen
// blanking with its power requests, typing into the password field from
// anywhere, and the unlock check. Kept apart from the component so that its
// timers can be driven by a test clock.

export const DIM_DELAY_MS = 5000;
export const DIM_DELAY_TYPED_MS = 15000;
export const WIPE_DELAY_MS = 15000;
export const SHAKE_MS = 500;
export const FOCUS_DELAY_MS = 150;
export const MOVE_THRESHOLD_PX = 2;
// Browsers run a longer timeout at once; a blanking delay beyond it waits the
// longest delay they honour (about 24.8 days) instead.
const MAX_TIMEOUT_MS = 2 ** 31 - 1;

export const INVALID_PASSWORD_TEXT = 'Invalid password';
export const UNREACHABLE_TEXT = 'Failed to reach PAM authentication service';

export interface LockLayerState {
  password: string;
  busy: boolean;
  shake: boolean;
  error: string;
  dimmed: boolean;
  dark: boolean;
}

export function createLockLayerState(): LockLayerState {
  return { password: '', busy: false, shake: false, error: '', dimmed: false, dark: false };
}

export type UnlockOutcome = { kind: 'ok' } | { kind: 'refused'; error: string } | { kind: 'unreachable' };

export interface LockLayerHooks {
  isLocked(): boolean;
  dpmsMinutes(): number;
  unlock(password: string): Promise<UnlockOutcome>;
  darkChanged(dark: boolean): void;
  unlocked(): void;
  focusPassword(): void;
  passwordHasFocus(): boolean;
}

export interface KeyInput {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  preventDefault(): void;
}

type Timer = ReturnType<typeof setTimeout>;

export class LockLayer {
  private dimTimer: Timer | null = null;
  private wipeTimer: Timer | null = null;
  private blankTimer: Timer | null = null;
  private shakeTimer: Timer | null = null;
  private focusTimer: Timer | null = null;
  private lastMouse: { x: number; y: number } | null = null;
  private active = false;

  constructor(
    readonly state: LockLayerState,
    private readonly hooks: LockLayerHooks,
  ) {}

  mount(): void {
    this.active = true;
    this.restartDimming(this.activityDimDelay());
    this.armBlanking();
    this.scheduleFocus();
  }

  unmount(): void {
    this.active = false;
    for (const timer of [this.dimTimer, this.wipeTimer, this.blankTimer, this.shakeTimer, this.focusTimer]) {
      if (timer !== null) clearTimeout(timer);
    }
    this.dimTimer = this.wipeTimer = this.blankTimer = this.shakeTimer = this.focusTimer = null;
    if (this.state.dark) this.comeBack();
  }

  // The blanking delay changed: start it again from now.
  dpmsChanged(): void {
    if (this.active) this.armBlanking();
  }

  keyDown(event: KeyInput): void {
    if (event.key === 'Tab') {
      // Focus never leaves the password field.
      event.preventDefault();
      if (this.hooks.isLocked()) this.hooks.focusPassword();
    }
    const fieldHadFocus = this.hooks.passwordHasFocus();
    this.activity();
    if (this.hooks.isLocked() && !fieldHadFocus) {
      this.applyKey(event);
      this.hooks.focusPassword();
    }
  }

  pointerPressed(): void {
    this.activity();
  }

  mouseMoved(x: number, y: number): void {
    const last = this.lastMouse;
    if (last === null) {
      this.lastMouse = { x, y };
      if (this.state.dimmed || this.state.dark) this.activity();
      return;
    }
    if (Math.abs(x - last.x) > MOVE_THRESHOLD_PX || Math.abs(y - last.y) > MOVE_THRESHOLD_PX) {
      this.lastMouse = { x, y };
      this.activity();
    }
  }

  async submit(): Promise<void> {
    const state = this.state;
    if (state.password === '' || state.busy) return;
    state.busy = true;
    state.error = '';
    state.shake = false;
    const outcome = await this.hooks.unlock(state.password).catch((): UnlockOutcome => ({ kind: 'unreachable' }));
    if (!this.active) {
      state.busy = false;
      return;
    }
    if (outcome.kind === 'ok') {
      state.password = '';
      this.hooks.unlocked();
    } else {
      state.error = outcome.kind === 'refused' ? outcome.error || INVALID_PASSWORD_TEXT : UNREACHABLE_TEXT;
      // A refused password is wiped; one that never reached the service stays
      // so the user can send it again.
      if (outcome.kind === 'refused') state.password = '';
      state.shake = true;
      state.dimmed = false;
      this.restartDimming(DIM_DELAY_MS);
      this.replaceTimer('shakeTimer', SHAKE_MS, () => {
        state.shake = false;
      });
    }
    state.busy = false;
    this.hooks.focusPassword();
    this.scheduleFocus();
  }

  private activity(): void {
    if (this.state.dark) this.comeBack();
    this.state.dimmed = false;
    this.restartDimming(this.activityDimDelay());
    this.armBlanking();
    this.scheduleFocus();
  }

  private activityDimDelay(): number {
    return this.hooks.isLocked() && this.state.password !== '' ? DIM_DELAY_TYPED_MS : DIM_DELAY_MS;
  }

  private applyKey(event: KeyInput): void {
    const state = this.state;
    if (event.key === 'Backspace') {
      event.preventDefault();
      state.password = state.password.slice(0, -1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      void this.submit();
    } else if ([...event.key].length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      state.password += event.key;
    }
  }

  private quiet(): boolean {
    return !this.state.busy && !this.state.shake;
  }

  private restartDimming(delayMs: number): void {
    this.clearTimer('wipeTimer');
    this.replaceTimer('dimTimer', delayMs, () => {
      if (!this.quiet()) return;
      if (this.state.password === '') {
        this.state.dimmed = true;
        return;
      }
      this.replaceTimer('wipeTimer', WIPE_DELAY_MS, () => {
        if (!this.quiet()) return;
        this.state.password = '';
        this.state.dimmed = true;
      });
    });
  }

  private armBlanking(): void {
    this.clearTimer('blankTimer');
    const minutes = this.hooks.dpmsMinutes();
    if (!(minutes > 0)) return;
    this.replaceTimer('blankTimer', Math.min(MAX_TIMEOUT_MS, minutes * 60000), () => {
      if (this.state.dark) return;
      this.state.dark = true;
      this.hooks.darkChanged(true);
    });
  }

  private comeBack(): void {
    this.state.dark = false;
    this.hooks.darkChanged(false);
  }

  private scheduleFocus(): void {
    this.replaceTimer('focusTimer', FOCUS_DELAY_MS, () => {
      if (this.hooks.isLocked()) this.hooks.focusPassword();
    });
  }

  private clearTimer(name: 'dimTimer' | 'wipeTimer' | 'blankTimer' | 'shakeTimer' | 'focusTimer'): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }

  private replaceTimer(
    name: 'dimTimer' | 'wipeTimer' | 'blankTimer' | 'shakeTimer' | 'focusTimer',
    delayMs: number,
    action: () => void,
  ): void {
    this.clearTimer(name);
    this[name] = setTimeout(() => {
      this[name] = null;
      action();
    }, delayMs);
  }
}

// The unlock request. A JSON answer is either a success (HTTP success and
// `ok` true) or a refusal carrying the server's text; anything else means the
// service could not be reached.
export async function sendUnlock(
  apiBase: string,
  password: string,
  fetchImpl: typeof fetch = fetch,
): Promise<UnlockOutcome> {
  let response: Response;
  try {
    response = await fetchImpl(`${apiBase}/api/action/unlock`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ password }),
    });
  } catch {
    return { kind: 'unreachable' };
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    return { kind: 'unreachable' };
  }
  const record = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : null;
  if (response.ok && record?.ok === true) return { kind: 'ok' };
  const error = typeof record?.error === 'string' ? record.error : '';
  return { kind: 'refused', error };
}

// Display power follows the curtain; only an overlay that knows its server
// (a non-empty API base) asks for it. Answers and failures are ignored.
export function sendDisplayPower(apiBase: string, on: boolean, fetchImpl: typeof fetch = fetch): void {
  if (apiBase === '') return;
  fetchImpl(`${apiBase}/api/action/${on ? 'dpms-on' : 'dpms-off'}`, { method: 'POST' }).catch(() => {});
}

export function clockTexts(now: Date, locale?: string | string[]): { time: string; date: string } {
  return {
    time: now.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit', second: '2-digit' }),
    date: now.toLocaleDateString(locale, { weekday: 'long', month: 'short', day: 'numeric' }),
  };
}
