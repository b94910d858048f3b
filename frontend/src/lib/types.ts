// The records the server speaks, with their JSON keys.

export type ParamValue = number | boolean | string;
export type ParamValues = Record<string, ParamValue>;

export interface AppConfig {
  mode: string;
  selectedSaver: string;
  idleTimeoutMinutes: number;
  cycleTimeoutMinutes: number;
  lockEnabled: boolean;
  lockGraceSeconds: number;
  lockProvider: string;
  showClockOnSaver: boolean;
  inhibitOnAudio: boolean;
  inhibitOnFullscreen: boolean;
  multiMonitorMode: string;
  perMonitorSaver: Record<string, string> | null;
  wallpaperEnabled: boolean;
  wallpaperSaver: string;
  wallpaperPerMonitor: Record<string, string> | null;
  wallpaperFpsCap: number;
  enabledSavers: string[] | null;
  saverParams: Record<string, ParamValues | null> | null;
  dpmsOffMinutes: number;
  preferNativeOverX11: boolean;
  xssMaxStreamDim: number;
}

export interface SelectOption {
  id: string;
  label: string;
  value: string;
  argSet?: string;
}

export interface SaverParam {
  id: string;
  label: string;
  type: 'range' | 'boolean' | 'select' | 'string';
  default: ParamValue;
  min?: number;
  max?: number;
  step?: number;
  lowLabel?: string;
  highLabel?: string;
  options?: SelectOption[];
  argSet?: string;
  argFlag?: string;
  argUnset?: string;
  convert?: string;
  invert?: boolean;
  description?: string;
}

export interface Screensaver {
  id: string;
  name: string;
  category: string;
  source: string;
  engine: string;
  description: string;
  author?: string;
  year?: string;
  binaryPath?: string;
  baseArgs?: string[];
  tags?: string[];
  accentColor?: string;
  previewGrad?: string;
  params: SaverParam[] | null;
  installed: boolean;
}

export interface DaemonStatus {
  running: boolean;
  screensaverActive: boolean;
  wallpaperActive: boolean;
  locked: boolean;
  idleSeconds: number;
  inhibited: boolean;
  inhibitReason?: string;
  activeSaverId?: string;
  lastStateChange: string;
}

export interface StatusAnswer {
  daemon: DaemonStatus;
  username: string;
  baseUrl: string;
  otherWallpapers: string[] | null;
}

export interface MonitorOutput {
  id: number;
  name: string;
  description: string;
  make: string;
  model: string;
  width: number;
  height: number;
  refreshRate: number;
  x: number;
  y: number;
  scale: number;
  focused: boolean;
  active: boolean;
}

export interface SystemBlip {
  label: string;
  subLabel: string;
  distance: number;
  angle: number;
  load: number;
  category: 'net' | 'proc' | string;
}
