// What the benchmarks read of a program's processes from /proc.
import { readdir, readFile } from "node:fs/promises";

/** The pid and every descendant of it (the web view's helper processes are the program's children). */
export async function tree(root) {
  const parents = new Map();
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await readFile(`/proc/${name}/stat`, "utf8").catch(() => null);
    if (!stat) continue;
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    parents.set(Number(name), Number(fields[1]));
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, ppid] of parents) if (ppid === out[i]) out.push(pid);
  return out;
}

/** Proportional set size of the tree, in MB; `field` "Pss_Anon" gives its anonymous part only. */
export async function pssMb(root, field = "Pss") {
  let kb = 0;
  for (const pid of await tree(root)) {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
    const m = rollup.match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"));
    if (m) kb += Number(m[1]);
  }
  return kb / 1024;
}

/** Each process's anonymous resident memory in MB, by its name (the UI, web and network processes). */
export async function anonByProcess(root) {
  const parts = {};
  for (const pid of await tree(root)) {
    const name = (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "?")).trim();
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
    const m = rollup.match(/^Anonymous:\s+(\d+) kB/m);
    if (m) parts[name] = (parts[name] ?? 0) + Number(m[1]) / 1024;
  }
  return parts;
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
