// The built front end inside the real window, started as a user would: a returning user (a
// stored user id and a finished first-run guide) lands on the shell, whose sidebar shows the
// workspace navigation and the program's version.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, openRealWindow, pictureStats, reloadPage, scenario, tempHome, until } from './lib/harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

await scenario('shell navigation in the real window', async (cleanup) => {
  const home = tempHome('shell-nav');
  home.env.CORVANE_AUTOMATION = '1';
  const driver = await openRealWindow(home.env, cleanup);

  // A returning user: the id and a completed guide record, then a fresh start of the page.
  await reloadPage(driver, `localStorage.setItem('corvane-user-id', '0f6b3c1e-5a2d-4e8f-9b7a-1c2d3e4f5a6b');
    localStorage.setItem('corvane-install-guide-v1', JSON.stringify({completed: true, pending: false, request: null}));`);

  const navSelector = 'nav[aria-label="工作空间"]';
  await until(() => driver.execute(`const nav = document.querySelector(arguments[0]);
      return !!nav && document.readyState === 'complete' && nav.querySelectorAll('button').length > 0;`, [navSelector]),
    { what: 'the workspace navigation', timeoutMs: 30000 });

  // The navigation by its accessible name, as assistive technology sees it.
  const nav = await driver.cmd('POST', '/element', { using: 'css selector', value: navSelector });
  const navId = nav[ELEMENT];
  let label = null;
  try {
    label = await driver.cmd('GET', `/element/${navId}/computedlabel`);
  } catch {}
  if (label !== null) check(label === '工作空间', `accessible name of the navigation: ${JSON.stringify(label)}`);
  check((await driver.cmd('GET', `/element/${navId}/displayed`)) === true, 'the navigation is not displayed');

  // Both the navigation and the version are on screen and not covered by anything else.
  const seen = await driver.execute(`
    const onTop = (el) => {
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) return false;
      if (r.right > innerWidth || r.bottom > innerHeight || r.left < 0 || r.top < 0) return false;
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      const style = getComputedStyle(el);
      return !!hit && el.contains(hit) && style.visibility === 'visible' && Number(style.opacity) > 0;
    };
    const nav = document.querySelector(arguments[0]);
    const version = [...document.querySelectorAll('aside *')].find((e) => e.children.length === 0 && e.textContent.trim() === 'v1.0.18');
    const items = [...nav.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'));
    const sidebar = nav.closest('aside') || nav;
    const r = sidebar.getBoundingClientRect();
    return {nav: onTop(nav), version: !!version && onTop(version), items,
            guide: !!document.querySelector('.app-frame'),
            rect: {x: r.left, y: r.top, w: r.width, h: r.height}, ratio: devicePixelRatio};`, [navSelector]);
  check(seen.guide, 'the shell frame is not shown (still in the first-run guide?)');
  check(seen.nav, 'the workspace navigation is not visible');
  check(seen.items.length > 0 && seen.items.every((t) => typeof t === 'string' && t), `navigation items ${JSON.stringify(seen.items)}`);
  check(seen.version, 'the version text v1.0.18 is not visible');

  // The picture of the sidebar as the window paints it (the driver waits two animation frames).
  const png = await driver.screenshot();
  const full = path.join(home.root, 'shell-window.png');
  fs.writeFileSync(full, png);
  const k = seen.ratio || 1;
  const crop = `${Math.round(seen.rect.w * k)}x${Math.round(seen.rect.h * k)}+${Math.round(seen.rect.x * k)}+${Math.round(seen.rect.y * k)}`;
  const file = process.env.E2E_SHOT || path.join(home.root, 'shell-sidebar.png');
  execFileSync('convert', [full, '-crop', crop, '+repage', file]);
  const stats = pictureStats(file);
  check(stats.deviation > 0.02 && stats.colours > 16, `blank sidebar picture ${JSON.stringify(stats)}`);
  console.log(`navigation: ${seen.items.join(' | ')}; accessible name: ${label ?? '(not reported by the driver)'}`);
  console.log(`screenshot: ${file} (crop ${crop})`);
});
