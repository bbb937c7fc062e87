// What a process and its descendants cost, read from /proc (Linux).
import { readFileSync, readdirSync } from 'node:fs';

const TICKS_PER_SECOND = 100; // USER_HZ on Linux

/** The parent and the CPU seconds so far of process `pid`; null once it has ended. */
function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // the command name may hold spaces and parentheses: the fields start after the last ')'
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND };
  } catch {
    return null;
  }
}

/** CPU seconds (user and system) used so far by process `pid`. */
export const cpuSeconds = (pid) => stat(pid)?.cpu ?? 0;

/** Resident memory of process `pid`, in KiB. */
export const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

/** Process `pid` and all its descendants, each with its parent and its CPU seconds so far. */
export function tree(pid) {
  const all = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(Number(entry));
    if (s) all.set(Number(entry), s);
  }
  const children = new Map();
  for (const [p, s] of all) children.set(s.ppid, [...(children.get(s.ppid) ?? []), p]);
  const found = [];
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    if (all.has(p)) found.push({ pid: p, ppid: all.get(p).ppid, cpu: all.get(p).cpu });
    stack.push(...(children.get(p) ?? []));
  }
  return found;
}

/** CPU seconds used so far by process `pid` and all its descendants (a web engine's processes). */
export const treeCpuSeconds = (pid) => tree(pid).reduce((sum, p) => sum + p.cpu, 0);

/** Proportional set size of process `pid`, in KiB; 0 once it has ended. */
export function pssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0; // the process ended meanwhile
  }
}

/** Proportional set size, in KiB, of process `pid` and all its descendants. */
export const treePssKiB = (pid) => tree(pid).reduce((sum, p) => sum + pssKiB(p.pid), 0);

/** Open file descriptors of process `pid` (sockets included); 0 once it has ended. */
export function openDescriptors(pid) {
  try {
    return readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    return 0;
  }
}

/** The arguments process `pid` was started with; empty once it has ended. */
export function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  } catch {
    return [];
  }
}
