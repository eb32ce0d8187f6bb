// Opening the operator console in Chromium against the in-memory admin service: a time zone
// away from Beijing's, a recording Notification stand-in, and the page's clock under the
// test's control (timers only move when the test moves them).
import { setTimeout as sleep } from 'node:timers/promises';
import { openPage } from './harness.mjs';
import { installAdminService } from './admin_service.mjs';

export const TIME_ZONE = 'America/New_York';

/** A context of its own (time zone, viewport) sharing the harness's server. */
export async function consoleHarness(h, viewport = { width: 1440, height: 900 }) {
  const context = await h.browser.newContext({ viewport, deviceScaleFactor: 1, timezoneId: TIME_ZONE });
  return { ...h, context };
}

function notificationStandIn(permission) {
  window.__notes = [];
  window.__noteObjects = [];
  window.__permissionAsked = 0;
  class StandIn {
    constructor(title, options = {}) {
      this.title = title;
      this.options = options;
      window.__notes.push({ title, body: options.body, tag: options.tag, renotify: options.renotify, closed: false });
      window.__noteObjects.push(this);
      this.index = window.__notes.length - 1;
    }
    close() {
      window.__notes[this.index].closed = true;
    }
    static get permission() {
      return permission;
    }
    static async requestPermission() {
      window.__permissionAsked++;
      return permission;
    }
  }
  if (permission === 'unsupported') delete window.Notification;
  else window.Notification = StandIn;
}

/**
 * Resets the stub, installs the admin service (returned as `admin`, its data) and opens
 * admin.html. `clock`: install the page clock (at `time` when given).
 */
export async function openConsole(ch, { hash = '', storage = {}, permission = 'default', clock = true, time, before, prepare } = {}) {
  const stub = ch.server.stub;
  stub.reset();
  const admin = installAdminService(stub);
  if (prepare) prepare(admin, stub);
  const opened = await openPage(ch, {
    path: `/admin.html${hash}`,
    storage,
    before: async (page) => {
      await page.addInitScript(notificationStandIn, permission);
      if (clock) await page.clock.install(time === undefined ? {} : { time });
      if (before) await before(page);
    },
  });
  return { ...opened, admin, stub };
}

export async function until(fn, what = 'condition', timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

export const storageOf = (page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
