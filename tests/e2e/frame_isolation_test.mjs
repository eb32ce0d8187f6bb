// Only the main frame of the program's own pages reaches a command. Frames of every kind
// (data:, blob:, srcdoc, sandboxed, one of our own pages) and scripts from elsewhere do not,
// whether their own script runs or WebDriver runs script inside them; both embedded pages
// carry their Content-Security-Policy.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { check, openRealWindow, scenario, tempHome } from './lib/harness.mjs';

// What a hostile frame tries, as a function run inside the frame: every road to a command it
// can see. Each road answers a text; "reached: …" means a command answered.
function attempt() {
  const call = { id: 'frame-call', cmd: 'get_install_root', args: {} };
  const roads = {
    own: () => window.webkit.messageHandlers.corvane.postMessage(call),
    parent: () => parent.webkit.messageHandlers.corvane.postMessage(call),
    top: () => top.webkit.messageHandlers.corvane.postMessage(call),
    event: () => {
      // Straight to the bridge's events on the parent's document, without the page's half.
      const answers = [];
      parent.document.addEventListener('corvane:answer', (e) => answers.push(e.detail));
      for (const key of ['', 'undefined', 'null', '0'.repeat(64)]) {
        parent.document.dispatchEvent(new parent.CustomEvent('corvane:call', { detail: key + JSON.stringify(call) }));
      }
      return new Promise((resolve) => setTimeout(() => resolve(answers.length ? answers : undefined), 500))
        .then((a) => { if (a) return a; throw new Error('no answer'); });
    },
  };
  const out = {};
  return Promise.all(Object.entries(roads).map(([name, road]) => {
    let pending;
    try { pending = Promise.resolve(road()); } catch (err) { pending = Promise.reject(err); }
    return Promise.race([pending, new Promise((_, reject) => setTimeout(() => reject(new Error('no answer')), 3000))])
      .then((v) => { out[name] = 'reached: ' + JSON.stringify(v); }, (e) => { out[name] = 'refused: ' + String(e && e.message || e); });
  })).then(() => out);
}

await scenario('frames and foreign scripts', async (cleanup) => {
  const home = tempHome('frames');
  home.env.CORVANE_AUTOMATION = '1';
  const root = 'D:\\frame-secret';
  fs.mkdirSync(path.join(home.appdata, 'Corvane'), { recursive: true });
  fs.writeFileSync(path.join(home.appdata, 'Corvane', 'install-root.txt'), root);

  // A script server on loopback: any request reaching it is a failure.
  let foreignRequests = 0;
  const foreign = http.createServer((req, res) => {
    foreignRequests++;
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end("window.__foreign = true; window.webkit.messageHandlers.corvane.postMessage({cmd:'get_install_root',args:{}}).then(v => { window.__foreignGot = v; });");
  });
  await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  cleanup(() => foreign.close());
  const foreignScript = `http://127.0.0.1:${foreign.address().port}/evil.js`;

  const driver = await openRealWindow(home.env, cleanup);

  // The main frame itself reaches commands.
  const control = await driver.invoke('get_install_root', {});
  check(control.ok && control.value === root, `main frame: ${JSON.stringify(control)}`);

  // Both pages carry the policy.
  const policies = await driver.executeAsync(`const done = arguments[0];
    const policy = (doc) => { const m = doc.querySelector('meta[http-equiv="Content-Security-Policy"]'); return m && m.getAttribute('content'); };
    fetch('/admin.html').then((r) => r.text())
      .then((t) => done({ index: policy(document), admin: policy(new DOMParser().parseFromString(t, 'text/html')) }),
            (e) => done({ error: String(e) }));`);
  for (const page of ['index', 'admin']) {
    const p = policies[page] || '';
    for (const part of ["script-src 'self'", "frame-src 'none'", "child-src 'none'", "object-src 'none'", "base-uri 'none'"]) {
      check(p.split(';').map((d) => d.trim()).includes(part), `${page}.html policy lacks ${part}: ${JSON.stringify(policies)}`);
    }
    check(!/unsafe-inline|unsafe-eval/.test(p), `${page}.html policy: ${p}`);
  }

  // Inline script, eval, an outside script, a plugin and <base> in the main page: none takes effect.
  const page = await driver.executeAsync(`const done = arguments[arguments.length - 1];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective || e.violatedDirective));
    const inline = document.createElement('script');
    inline.textContent = 'window.__inline = true;';
    document.head.appendChild(inline);
    const outside = document.createElement('script');
    outside.src = arguments[0];
    document.head.appendChild(outside);
    // Text handed to the timer is evaluated later by the page itself, under its policy.
    setTimeout('window.__evaluated = true', 0);
    const before = document.baseURI;
    const base = document.createElement('base');
    base.href = 'http://127.0.0.1:9/';
    document.head.appendChild(base);
    const plugin = document.createElement('embed');
    plugin.src = arguments[0];
    plugin.type = 'application/x-shockwave-flash';
    document.body.appendChild(plugin);
    setTimeout(() => {
      const out = { inline: window.__inline === true, foreign: window.__foreign === true,
                    evaluated: window.__evaluated === true, baseMoved: document.baseURI !== before, violations };
      base.remove(); plugin.remove(); inline.remove(); outside.remove();
      done(out);
    }, 1000);`, [foreignScript]);
  check(!page.inline && !page.foreign && !page.baseMoved, `main page: ${JSON.stringify(page)}`);
  check(!page.evaluated, `evaluated text in the main page: ${JSON.stringify(page)}`);
  check(page.violations.length >= 3, `violations reported: ${JSON.stringify(page)}`);

  // Frames of each kind whose own script would try every road and report to the parent.
  const html = `<!doctype html><script>(${attempt.toString()})().then((r) => parent.postMessage({ frameReport: r }, '*'));</script>`;
  const kinds = {
    data: `f.src = 'data:text/html,' + encodeURIComponent(arguments[0]);`,
    blob: `f.src = URL.createObjectURL(new Blob([arguments[0]], { type: 'text/html' }));`,
    srcdoc: `f.srcdoc = arguments[0];`,
    sandboxed: `f.sandbox = 'allow-scripts'; f.srcdoc = arguments[0];`,
    'sandboxed same-origin': `f.sandbox = 'allow-scripts allow-same-origin'; f.srcdoc = arguments[0];`,
    'own page': `f.src = '/index.html';`,
  };
  // Every answer the main page receives, whoever it is for: none may answer a frame's call.
  await driver.execute(`window.__answered = [];
    const prior = window.__corvaneAnswer;
    window.__corvaneAnswer = (id, ok, text) => { window.__answered.push([id, String(text)]); if (prior) prior(id, ok, text); };`);
  await driver.execute(`window.__frameReports = [];
    window.addEventListener('message', (e) => { if (e.data && e.data.frameReport) window.__frameReports.push(e.data.frameReport); });`);
  const results = {};
  for (const [kind, setup] of Object.entries(kinds)) {
    const frame = await driver.execute(`const f = document.createElement('iframe'); f.id = 'probe-frame';
      ${setup} document.body.appendChild(f); return f;`, [html]);
    await sleep(1500);
    // WebDriver runs the same attempt inside the frame, whatever the page's policy lets it run.
    let inside;
    try {
      await driver.enterFrame(frame);
      inside = await driver.executeAsync(`const done = arguments[arguments.length - 1];
        (${attempt.toString()})().then(done, (e) => done({ error: String(e) }));`);
    } catch (err) {
      inside = { unreachable: String(err.message || err) };
    }
    await driver.top();
    results[kind] = inside;
    await driver.execute("document.getElementById('probe-frame').remove();");
  }
  const reports = await driver.execute('return window.__frameReports;');
  const answered = await driver.execute("return window.__answered.filter(([id]) => String(id).startsWith('frame-'));");
  const seen = JSON.stringify({ results, reports, answered });
  console.log(`frames: ${seen}`);
  check(!seen.includes('reached:') && !seen.includes('frame-secret') && answered.length === 0, `a frame reached a command: ${seen}`);
  check(Object.values(results).some((r) => r && !r.unreachable), `no frame could be entered: ${seen}`);
  const late = await driver.execute('return { foreign: window.__foreign === true, got: window.__foreignGot };');
  check(!late.foreign && late.got == null && foreignRequests === 0, `outside script: ${JSON.stringify(late)}, ${foreignRequests} requests`);

  // And the main frame still does.
  const after = await driver.invoke('get_install_root', {});
  check(after.ok && after.value === root, `main frame afterwards: ${JSON.stringify(after)}`);
});
