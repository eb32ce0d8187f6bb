// Runs the path-join matchers (scripts/path-joins.query) with clang-query over the given source
// files, one process per file, and prints clang-query's output for all of them. A file's output
// is kept in a cache folder under a key made of everything its parse depends on: the query, the
// clang-query version, the file's compile commands and the content of every file its object
// was built from (the build's own dependency list, `ninja -t deps`). A file whose key is found
// is not parsed again; a file the build has no dependency list for is always parsed.
//
// Usage: node path-joins-run.mjs SOURCE_ROOT BUILD_DIR QUERY_FILE CACHE_DIR JOBS FILE...
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';

const [root, build, queryFile, cacheDir, jobsText, ...files] = process.argv.slice(2);
const jobs = Math.max(1, Number.parseInt(jobsText, 10) || 1);
const query = process.env.CORVANE_CLANG_QUERY || 'clang-query-14';

const sha = (text) => createHash('sha256').update(text).digest('hex');
// Paths inside the clone are named relative to it, so another clone of the same tree hits.
const portable = (text) => text.split(root + '/').join('<root>/').split(root).join('<root>');

const version = execFileSync(query, ['--version'], { encoding: 'utf8' });
const base = sha([readFileSync(queryFile, 'utf8'), version].join('\0'));

// Each source file's compile commands, as clang-query will run them.
const commands = new Map();
for (const entry of JSON.parse(readFileSync(path.join(build, 'compile_commands.json'), 'utf8'))) {
  const file = path.resolve(entry.directory, entry.file);
  const command = entry.command ?? JSON.stringify(entry.arguments);
  if (!commands.has(file)) commands.set(file, []);
  commands.get(file).push(portable(command));
}

// Each object's inputs; an object is found again by its first input, its source file.
const inputs = new Map();
let deps = '';
try {
  deps = execFileSync('ninja', ['-C', build, '-t', 'deps'], { encoding: 'utf8', maxBuffer: 1 << 28 });
} catch {
  deps = '';
}
let current = null;
for (const line of deps.split('\n')) {
  if (!line.startsWith(' ')) {
    current = line.includes('(VALID)') ? [] : null;
    continue;
  }
  if (current === null || line.trim() === '') continue;
  const input = path.resolve(build, line.trim());
  if (current.length === 0) {
    if (!inputs.has(input)) inputs.set(input, []);
    inputs.get(input).push(current);
  }
  current.push(input);
}

const contentDigests = new Map();
const digestOf = (file) => {
  if (!contentDigests.has(file)) {
    let digest = 'missing';
    try {
      digest = sha(readFileSync(file));
    } catch {}
    contentDigests.set(file, digest);
  }
  return contentDigests.get(file);
};

const keyOf = (file) => {
  const lists = inputs.get(file);
  if (!lists || !commands.has(file)) return null;
  const parts = [base, ...commands.get(file)];
  for (const list of lists) parts.push(list.map((input) => `${portable(input)} ${digestOf(input)}`).join('\n'));
  return sha(parts.join('\0'));
};

mkdirSync(cacheDir, { recursive: true });
const outputs = new Array(files.length);
const pending = [];
let hits = 0;
files.forEach((file, index) => {
  const absolute = path.resolve(root, file);
  const key = keyOf(absolute);
  const cached = key && path.join(cacheDir, key);
  if (cached && existsSync(cached)) {
    outputs[index] = readFileSync(cached, 'utf8').split('<root>').join(root);
    hits += 1;
  } else {
    pending.push({ index, file, cached });
  }
});

let failed = false;
const runOne = ({ index, file, cached }) =>
  new Promise((resolve) => {
    const child = spawn(query, ['-p', build, '-f', queryFile, file], { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.stderr.on('data', (chunk) => chunks.push(chunk));
    child.on('close', (code) => {
      const text = Buffer.concat(chunks).toString('utf8');
      outputs[index] = text;
      if (code !== 0) {
        failed = true;
      } else if (cached) {
        // Written whole under another name first, so a reader beside this run never sees half.
        const partial = `${cached}.${process.pid}.partial`;
        writeFileSync(partial, portable(text));
        renameSync(partial, cached);
      }
      resolve();
    });
  });

const workers = Array.from({ length: Math.min(jobs, pending.length) }, async () => {
  while (pending.length > 0) await runOne(pending.shift());
});
await Promise.all(workers);
process.stdout.write(outputs.join('\n'));
process.stderr.write(`path joins: ${files.length} files, ${hits} from the cache, ${files.length - hits} parsed\n`);
process.exit(failed ? 1 : 0);
