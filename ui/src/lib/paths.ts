// Display helpers for paths that may come from either kind of system.

export function isAbsolutePath(path: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(path) || path.startsWith("/");
}

export function pathSegments(path: string): string[] {
  return path.split(/[\\/]+/).filter((s) => s !== "");
}

export function baseName(path: string): string {
  const segs = pathSegments(path);
  return segs[segs.length - 1] ?? path;
}

const HOME_PATTERNS = [/^\/Users\/[^/]+/, /^\/home\/[^/]+/, /^[A-Za-z]:[\\/]Users[\\/][^\\/]+/i];

export function homePrefix(paths: readonly string[]): string | null {
  for (const p of paths) {
    for (const re of HOME_PATTERNS) {
      const m = re.exec(p);
      if (m) return m[0];
    }
  }
  return null;
}

export function tildePath(path: string, home: string | null): string {
  if (!home || !path.startsWith(home)) return path;
  const rest = path.slice(home.length);
  return rest === "" ? "~" : `~${rest}`;
}

function stripExtendedPrefix(p: string): string {
  if (/^[\\/]{2}\?[\\/]UNC[\\/]/i.test(p)) return "\\\\" + p.slice(8);
  if (/^[\\/]{2}\?[\\/]/.test(p)) return p.slice(4);
  return p;
}

const isNetwork = (p: string) => /^[\\/]{2}[^\\/]/.test(p);
const looksWindows = (p: string) => /^[A-Za-z]:/.test(p) || p.includes("\\");

export function relativeTo(path: string, base: string | null | undefined): string {
  if (!base) return path;
  const p = stripExtendedPrefix(path);
  const b = stripExtendedPrefix(base);
  if (isNetwork(p) !== isNetwork(b)) return path;
  if (!isNetwork(p) && isAbsolutePath(p) !== isAbsolutePath(b)) return path;
  const ps = pathSegments(p);
  const bs = pathSegments(b);
  if ((bs.length === 0 && !isAbsolutePath(b)) || ps.length < bs.length) return path;
  const fold = looksWindows(p) || looksWindows(b);
  for (let i = 0; i < bs.length; i++) {
    const x = ps[i]!;
    const y = bs[i]!;
    if (fold ? x.toLowerCase() !== y.toLowerCase() : x !== y) return path;
  }
  return ps.slice(bs.length).join("/");
}
