// Reads CC Switch's local route and current providers, read-only, and prints one line of JSON:
// {"port","routeEnabled","claudeProvider","claudeId","desktopProvider","desktopId"}.
// Input: CORVANE_CC_DB (cc-switch.db) and CORVANE_CC_SETTINGS (settings.json).
// Errors after the settings file (a missing table, a busy or damaged database) are not caught:
// Node.js exits non-zero and the caller keeps its defaults.
'use strict';
const fs = require('node:fs');
const { DatabaseSync } = require('node:sqlite');

function readSettings(file) {
  try {
    let text = fs.readFileSync(file, 'utf8');
    if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    const parsed = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

function bindable(value) {
  return typeof value === 'number' || typeof value === 'bigint' ? value : String(value);
}

const settings = readSettings(process.env.CORVANE_CC_SETTINGS);
const db = new DatabaseSync(process.env.CORVANE_CC_DB, { readOnly: true });

const route = db.prepare("SELECT listen_port,enabled FROM proxy_config WHERE app_type='claude' LIMIT 1").get() || {};

function currentProvider(appType, key) {
  const wanted = settings[key];
  const row = wanted
    ? db.prepare('SELECT id,name FROM providers WHERE app_type=? AND id=? LIMIT 1').get(appType, bindable(wanted))
    : db.prepare('SELECT id,name FROM providers WHERE app_type=? AND is_current=1 LIMIT 1').get(appType);
  return row || {};
}

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

const claude = currentProvider('claude', 'currentProviderClaude');
const desktop = currentProvider('claude-desktop', 'currentProviderClaudeDesktop');
const port = route.listen_port === undefined || route.listen_port === null || route.listen_port === 0 ||
  route.listen_port === '' ? 15721 : Number(route.listen_port);

process.stdout.write(JSON.stringify({
  port,
  routeEnabled: Boolean(route.enabled),
  claudeProvider: text(claude.name),
  claudeId: text(claude.id),
  desktopProvider: text(desktop.name),
  desktopId: text(desktop.id),
}));
db.close();
