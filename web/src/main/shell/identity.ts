import { mirrorJson, mirrorText, readJson } from '../../shared/storage';

export const USER_ID_KEY = 'corvane-user-id';
export const USER_NAME_KEY = 'corvane-user-name';
export const GUIDE_KEY = 'corvane-install-guide-v1';
export const DEFAULT_USER_NAME = 'Corvane 用户';

export interface GuideRecord {
  completed?: boolean;
  pending?: boolean;
  request?: unknown;
  [key: string]: unknown;
}

function randomUuid(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const bytes = new Uint8Array(16);
  if (c && typeof c.getRandomValues === 'function') c.getRandomValues(bytes);
  else for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export interface Identity {
  userId: string;
  userName: string;
  /** A user id was stored before this start. */
  returning: boolean;
}

export function loadIdentity(storage: Storage = localStorage): Identity {
  const existing = storage.getItem(USER_ID_KEY);
  const returning = !!existing;
  let userId = existing ?? '';
  if (!returning) {
    userId = randomUuid();
    mirrorText(USER_ID_KEY, userId, storage);
  }
  const name = storage.getItem(USER_NAME_KEY);
  return { userId, userName: name ? name : DEFAULT_USER_NAME, returning };
}

/** The guide record; a first start creates one (pending unless a user id already existed). */
export function loadGuideRecord(returning: boolean, storage: Storage = localStorage): GuideRecord {
  const raw = readJson<GuideRecord>(GUIDE_KEY, storage);
  if (raw && typeof raw === 'object' && !Array.isArray(raw)) return raw;
  const record: GuideRecord = returning ? { completed: true, pending: false, request: null } : { pending: true };
  mirrorJson(GUIDE_KEY, record, storage);
  return record;
}

export function finishGuide(request: unknown, storage: Storage = localStorage): GuideRecord {
  const record: GuideRecord = { completed: true, pending: false, request };
  mirrorJson(GUIDE_KEY, record, storage);
  return record;
}
