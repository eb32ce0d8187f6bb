// The page's version rule. It orders versions as the back end's compare_versions does, apart
// from three edges: only the first ".windows." is replaced here, numeric parts are unbounded
// here (the back end refuses parts beyond 64 bits), and a digits-only pre-release identifier is
// numeric here however long it is.

export interface ParsedToolVersion {
  numbers: bigint[];
  prerelease: string[] | null;
}

const CORE = /^\d+(?:\.\d+){1,3}$/;

export function parseToolVersion(value: unknown): ParsedToolVersion | null {
  const text = value === undefined || value === null ? '' : String(value);
  const start = text.search(/\d/);
  if (start < 0) return null;
  let run = text.slice(start);
  const blank = run.search(/\s/);
  if (blank >= 0) run = run.slice(0, blank);
  run = run.replace('.windows.', '.');
  const plus = run.indexOf('+');
  if (plus >= 0) run = run.slice(0, plus);
  let core = run;
  let prerelease: string[] | null = null;
  const dash = run.indexOf('-');
  if (dash >= 0) {
    core = run.slice(0, dash);
    prerelease = run.slice(dash + 1).split('.');
  }
  if (!CORE.test(core)) return null;
  return { numbers: core.split('.').map((n) => BigInt(n)), prerelease };
}

const DIGITS = /^\d+$/;

function compareIdentifiers(a: string, b: string): number {
  const an = DIGITS.test(a);
  const bn = DIGITS.test(b);
  if (an && bn) {
    const x = BigInt(a);
    const y = BigInt(b);
    return x === y ? 0 : x > y ? 1 : -1;
  }
  if (an) return -1;
  if (bn) return 1;
  return a === b ? 0 : a > b ? 1 : -1;
}

/** 1 when a is higher, -1 when lower, 0 when equal, null when either does not parse. */
export function compareToolVersions(a: unknown, b: unknown): 1 | -1 | 0 | null {
  const pa = parseToolVersion(a);
  const pb = parseToolVersion(b);
  if (!pa || !pb) return null;
  const len = Math.max(pa.numbers.length, pb.numbers.length);
  for (let i = 0; i < len; i++) {
    const x = pa.numbers[i] ?? 0n;
    const y = pb.numbers[i] ?? 0n;
    if (x !== y) return x > y ? 1 : -1;
  }
  if (!pa.prerelease && !pb.prerelease) return 0;
  if (!pb.prerelease) return -1;
  if (!pa.prerelease) return 1;
  const ia = pa.prerelease;
  const ib = pb.prerelease;
  for (let i = 0; i < Math.max(ia.length, ib.length); i++) {
    if (i >= ia.length) return -1;
    if (i >= ib.length) return 1;
    const c = compareIdentifiers(ia[i], ib[i]);
    if (c !== 0) return c as 1 | -1;
  }
  return 0;
}

/** A comparable form of a folder path. */
export function normalizePath(path: unknown): string {
  const text = path === undefined || path === null ? '' : String(path);
  return text.replace(/\\/g, '/').replace(/\/+$/, '').toLowerCase();
}
