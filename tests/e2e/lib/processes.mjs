// The processes below one of the test's own (its children, theirs, …), read from /proc.
import fs from 'node:fs';

// The ids of the processes below `root` whose name starts with `prefix` (the kernel keeps 15
// characters of a name: WebKit's web process is "WebKitWebProces").
export function processesBelow(root, prefix) {
  const parent = new Map();
  const name = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      name.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parent.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p !== undefined && p > 1; p = parent.get(p)) if (p === root) return true;
    return false;
  };
  return [...name].filter(([pid, n]) => n.startsWith(prefix) && below(pid)).map(([pid]) => pid);
}

// Whether process `pid` still runs (a zombie, ended but not yet reaped, does not).
export function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

// The names of the threads of process `pid` (15 characters each, as the kernel keeps them).
export function threadNames(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/task`).map((tid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
      } catch {
        return null;
      }
    }).filter((n) => n !== null);
  } catch {
    return [];
  }
}
