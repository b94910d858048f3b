// BSOD: a gallery of operating-system crash screens, one or all in turn.

import { hasValue, readChoice, readNumber, readSwitchOn } from '../host/params';
import type { ParamsGetter, SaverObject, SaverParams, TelemetryGetter } from '../host/types';

export const BSOD_SCREENS = ['win98', 'nt4', 'linux', 'amiga', 'mac', 'temple'] as const;
export type BsodScreen = (typeof BSOD_SCREENS)[number];

const MIN_CYCLE_SECONDS = 4;

export const LINUX_OOPS: readonly string[] = [
  '[ 4092.118402] BUG: unable to handle kernel NULL pointer dereference at 0000000000000018',
  '[ 4092.118415] IP: [<ffffffff8109a3c4>] x11_legacy_grab_server+0x44/0x110',
  '[ 4092.118429] PGD 800000041e92b067 PUD 429a10067 PMD 0',
  '[ 4092.118440] Oops: 0002 [#1] PREEMPT SMP NOPTI',
  '[ 4092.118452] CPU: 7 PID: 1337 Comm: xscreensaver Not tainted 6.19.0-wayland #1',
  '[ 4092.118466] RIP: 0010:wayland_layer_shell_takeover+0x88/0x120 [lumenveil]',
  '[ 4092.118480] RSP: 0018:ffffc9000183be18 EFLAGS: 00010246',
  '[ 4092.118495] RAX: 00000000deadbeef RBX: ffff8881092a4000 RCX: 0000000000000000',
  '[ 4092.118510] Call Trace:',
  '[ 4092.118522]  <TASK>',
  '[ 4092.118535]  ? zwlr_layer_surface_v1_configure+0x2a/0x90',
  '[ 4092.118548]  ? entry_SYSCALL_64_after_hwframe+0x72/0xdc',
  '[ 4092.118560]  </TASK>',
  '[ 4092.118574] ---[ end trace 0000000000000000 ]---',
  '[ 4092.118590] Kernel panic - not syncing: Attempted to kill init! exitcode=0x00000009',
];

export const TEMPLE_LINES: readonly string[] = [
  'TempleOS V5.03   Wayland Ring-0 Hypervisor Bridge',
  '-'.repeat(56),
  'HolyC Compiler Exception at 0x00007FF8A020:',
  'God says: "Thou shalt render in 640x480 16-color Mode"',
  'Task:0x0041C200  RIP:0x0040912E  RSP:0x007FF010',
  'Press [SPACE] to consult Oracle or move mouse to resume.',
];

const WIN98_LINES: readonly string[] = [
  'A fatal exception 0E has occurred at 0028:C0011E36 in VXD VMM(01) +',
  '00010E36. The current application will be terminated.',
  '',
  '*  Press any key to terminate the current application.',
  '*  Press CTRL+ALT+DEL again to restart your computer. You will',
  '   lose any unsaved information in all applications.',
  '',
  '              Press any key to continue _',
];

// The catalogue offers the screen as `osChoice` (the panel shows it); it
// applies when no `os` is stored.
export function bsodChoice(params: SaverParams): string {
  if (hasValue(params, 'os')) return readChoice(params, 'os', 'cycle');
  return readChoice(params, 'osChoice', 'cycle');
}

export function screenNamed(os: string): BsodScreen {
  return (BSOD_SCREENS as readonly string[]).includes(os) && os !== 'win98' ? (os as BsodScreen) : 'win98';
}

export function cycleIndex(elapsed: number, cycleSeconds: number): number {
  return Math.floor(elapsed / Math.max(MIN_CYCLE_SECONDS, cycleSeconds)) % BSOD_SCREENS.length;
}

export function screenFor(os: string, elapsed: number, cycleSeconds: number): BsodScreen {
  return os === 'cycle' ? BSOD_SCREENS[cycleIndex(elapsed, cycleSeconds)] : screenNamed(os);
}

// The NT memory dump counts from 0 to 100 and starts again every 110/9 s.
export function dumpPercent(elapsed: number): number {
  return Math.min(100, Math.floor((elapsed * 9) % 110));
}

export function nt4Lines(elapsed: number): string[] {
  return [
    '*** STOP: 0x0000001E (0xC0000005, 0xFDE38AF9, 0x00000001, 0x7E8B0EB4)',
    'KMODE_EXCEPTION_NOT_HANDLED in WAYLAND_COMPOSITOR.SYS',
    '',
    'Address FDE38AF9 has base at FDE00000 - WIN32K.SYS',
    'CPUID:AuthenticAMD 6.19.1 irql:1f SYSVER 0xf0000565',
    '',
    'Beginning dump of physical memory...',
    `Physical memory dump complete: ${dumpPercent(elapsed)}%`,
  ];
}

function drawLines(ctx: CanvasRenderingContext2D, lines: readonly string[], x: number, top: number, step: number): void {
  lines.forEach((line, m) => {
    if (line !== '') ctx.fillText(line, x, top + m * step);
  });
}

function drawWindows(ctx: CanvasRenderingContext2D, screen: BsodScreen, elapsed: number, w: number, h: number): void {
  ctx.fillStyle = '#0000aa';
  ctx.fillRect(0, 0, w, h);
  ctx.fillStyle = '#aaaaaa';
  ctx.fillRect(w / 2 - 90, h * 0.22 - 26, 180, 32);
  ctx.font = 'bold 22px "Courier New", monospace';
  ctx.fillStyle = '#0000aa';
  ctx.textAlign = 'center';
  ctx.fillText(screen === 'nt4' ? 'Windows NT 4.0' : 'Windows', w / 2, h * 0.22 - 2);
  ctx.textAlign = 'left';
  ctx.fillStyle = '#ffffff';
  drawLines(ctx, screen === 'nt4' ? nt4Lines(elapsed) : WIN98_LINES, w * 0.14, h * 0.34, 36);
}

function drawAmiga(ctx: CanvasRenderingContext2D, elapsed: number, w: number, h: number): void {
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, w, h);
  const top = h * 0.12;
  ctx.lineWidth = 10;
  ctx.strokeStyle = elapsed % 1 < 0.5 ? '#ff1e00' : '#330000';
  ctx.strokeRect(w * 0.08, top, w * 0.84, 150);
  ctx.fillStyle = '#ff1e00';
  ctx.font = 'bold 24px "Courier New", monospace';
  ctx.textAlign = 'center';
  ctx.fillText('Software Failure.   Press left mouse button to continue.', w / 2, top + 62);
  ctx.fillText('Guru Meditation #00000004.00004845 (WAYLAND_SURFACE_FAULT)', w / 2, top + 108);
  ctx.textAlign = 'left';
}

function drawLinux(ctx: CanvasRenderingContext2D, w: number, h: number): void {
  ctx.fillStyle = '#050508';
  ctx.fillRect(0, 0, w, h);
  ctx.fillStyle = '#e2e8f0';
  ctx.font = '18px "JetBrains Mono", monospace';
  drawLines(ctx, LINUX_OOPS, w * 0.07, h * 0.14, 32);
}

function drawMac(ctx: CanvasRenderingContext2D, w: number, h: number): void {
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, w, h);
  const cx = w / 2;
  const cy = h * 0.44;
  ctx.strokeStyle = '#ffffff';
  ctx.fillStyle = '#ffffff';
  ctx.lineWidth = 4;
  ctx.strokeRect(cx - 56, cy - 68, 112, 136);
  ctx.strokeRect(cx - 40, cy - 52, 80, 64);
  ctx.font = 'bold 26px monospace';
  ctx.textAlign = 'center';
  ctx.fillText('X   X', cx, cy - 22);
  ctx.beginPath();
  ctx.arc(cx, cy + 4, 14, 1.15 * Math.PI, 1.85 * Math.PI);
  ctx.stroke();
  ctx.fillText('0000000F', cx, cy + 106);
  ctx.fillText('00000003', cx, cy + 140);
  ctx.textAlign = 'left';
}

function drawTemple(ctx: CanvasRenderingContext2D, w: number, h: number): void {
  ctx.fillStyle = '#00aaaa';
  ctx.fillRect(0, 0, w, h);
  ctx.fillStyle = '#ffffff';
  ctx.font = 'bold 22px monospace';
  drawLines(ctx, TEMPLE_LINES, w * 0.12, h * 0.25, 38);
}

// Dark scanlines on every fourth row, filled as one path.
function drawScanlines(ctx: CanvasRenderingContext2D, w: number, h: number): void {
  ctx.fillStyle = 'rgba(0,0,0,0.22)';
  ctx.beginPath();
  for (let y = 0; y < h; y += 4) ctx.rect(0, y, w, 1);
  ctx.fill();
}

export function createBsod(canvas: HTMLCanvasElement, getParams: ParamsGetter, _getTelemetry: TelemetryGetter): SaverObject {
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  let elapsed = 0;

  return {
    render(dt: number) {
      const params = getParams();
      const w = canvas.width;
      const h = canvas.height;
      elapsed += dt;
      const screen = screenFor(bsodChoice(params), elapsed, readNumber(params, 'cycleSeconds', 15));
      ctx.globalAlpha = 1;
      ctx.textAlign = 'left';
      ctx.textBaseline = 'alphabetic';
      switch (screen) {
        case 'amiga':
          drawAmiga(ctx, elapsed, w, h);
          break;
        case 'linux':
          drawLinux(ctx, w, h);
          break;
        case 'mac':
          drawMac(ctx, w, h);
          break;
        case 'temple':
          drawTemple(ctx, w, h);
          break;
        default:
          drawWindows(ctx, screen, elapsed, w, h);
      }
      if (readSwitchOn(params, 'crtCurve')) drawScanlines(ctx, w, h);
    },
  };
}
