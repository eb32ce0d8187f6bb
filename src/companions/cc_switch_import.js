// Makes the provider of CORVANE_CC_DESKTOP_PAYLOAD (compact JSON) CC Switch's current provider
// for Claude Code ('claude') and Claude Desktop ('claude-desktop'): one transaction on
// cc-switch.db, then the current ids in settings.json beside it. Prints one line of JSON,
// {"updated","id","name"}; any failure ends with the error on standard error and a non-zero exit.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { DatabaseSync } = require('node:sqlite');

function objectOf(text) {
  try {
    const parsed = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

function readSettings(file) {
  try {
    let text = fs.readFileSync(file, 'utf8');
    if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    return objectOf(text);
  } catch {
    return {};
  }
}

const raw = process.env.CORVANE_CC_DESKTOP_PAYLOAD;
const payload = raw === undefined ? {} : JSON.parse(raw);
const name = payload.name;

const db = new DatabaseSync(payload.dbPath);
db.exec('PRAGMA busy_timeout=5000');

const findClaude = db.prepare(
  "SELECT id, meta FROM providers WHERE app_type='claude' AND lower(trim(name))=lower(trim(?)) " +
  'ORDER BY is_current DESC, created_at ASC LIMIT 1');
const findDesktop = db.prepare(
  "SELECT id, meta FROM providers WHERE app_type='claude-desktop' AND lower(trim(name))=lower(trim(?)) " +
  'ORDER BY is_current DESC, created_at ASC LIMIT 1');
const claudeRow = findClaude.get(name);
const desktopRow = findDesktop.get(name);

function newId(providerName) {
  const key = String(providerName).trim().toLowerCase();
  return 'corvane-' + crypto.createHash('sha256').update(key, 'utf8').digest('hex').slice(0, 24);
}

let id;
if (claudeRow && claudeRow.id) id = String(claudeRow.id);
else if (desktopRow && desktopRow.id) id = String(desktopRow.id);
else id = newId(name);

const claudeMeta = Object.assign(objectOf(claudeRow ? claudeRow.meta : null), payload.claudeMeta || {});
const desktopMeta = Object.assign(objectOf(desktopRow ? desktopRow.meta : null), payload.meta || {});

const settingsPath = payload.settingsPath;
const settings = readSettings(settingsPath);

db.exec('BEGIN IMMEDIATE');
try {
  const now = Math.floor(Date.now() / 1000);
  const settingsConfig = JSON.stringify(payload.settings);
  db.prepare(
    'INSERT INTO providers (id,app_type,name,settings_config,created_at,meta,is_current,in_failover_queue) ' +
    "VALUES (?,'claude',?,?,?,?,1,0) ON CONFLICT(id,app_type) DO UPDATE SET name=excluded.name," +
    'settings_config=excluded.settings_config,meta=excluded.meta,is_current=1')
    .run(id, name, settingsConfig, now, JSON.stringify(claudeMeta));
  db.prepare(
    'INSERT INTO providers (id,app_type,name,settings_config,created_at,meta,is_current,in_failover_queue) ' +
    "VALUES (?,'claude-desktop',?,?,?,?,1,0) ON CONFLICT(id,app_type) DO UPDATE SET name=excluded.name," +
    'settings_config=excluded.settings_config,meta=excluded.meta,is_current=1')
    .run(id, name, settingsConfig, now, JSON.stringify(desktopMeta));
  db.prepare("DELETE FROM providers WHERE app_type='claude' AND lower(trim(name))=lower(trim(?)) AND id<>?")
    .run(name, id);
  db.prepare("DELETE FROM providers WHERE app_type='claude-desktop' AND lower(trim(name))=lower(trim(?)) AND id<>?")
    .run(name, id);
  db.prepare("UPDATE providers SET is_current=CASE WHEN id=? THEN 1 ELSE 0 END WHERE app_type='claude'").run(id);
  db.prepare("UPDATE providers SET is_current=CASE WHEN id=? THEN 1 ELSE 0 END WHERE app_type='claude-desktop'")
    .run(id);
  db.exec('COMMIT');

  settings.currentProviderClaude = id;
  settings.currentProviderClaudeDesktop = id;
  fs.mkdirSync(path.dirname(settingsPath), { recursive: true });
  const temporary = settingsPath + '.corvane.tmp';
  fs.writeFileSync(temporary, JSON.stringify(settings, null, 2), 'utf8');
  fs.renameSync(temporary, settingsPath);

  process.stdout.write(JSON.stringify({ updated: Boolean(claudeRow || desktopRow), id, name }));
} catch (error) {
  try {
    db.exec('ROLLBACK');
  } catch {
    // nothing to roll back once committed
  }
  db.close();
  throw error;
}
db.close();
