// A PulseAudio server of the test's own, with one null sink whose monitor the test records.
import { spawn, execFile } from "node:child_process";
import { mkdtemp, mkdir, rm, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const execFileAsync = promisify(execFile);

export const SINK = "tavro_null";
export const RECORD_RATE = 44100;

/**
 * `suspendIdleSeconds` loads the idle-suspend module that desktops run, so a sink with nothing
 * playing is suspended after that long and must wake up when a stream starts.
 */
export async function startPulse({ suspendIdleSeconds = null } = {}) {
  const root = await mkdtemp(join(tmpdir(), "tavro-pulse-"));
  const runtime = join(root, "run");
  await mkdir(runtime, { mode: 0o700 });
  const socket = join(root, "native");
  const server = `unix:${socket}`;
  // The program runs with a home of its own and so has no cookie: the socket takes anyone,
  // and it lives in a directory only this user can reach.
  const args = [
    "-n",
    "--daemonize=no",
    "--use-pid-file=no",
    "--exit-idle-time=-1",
    "--log-target=stderr",
    `--load=module-null-sink sink_name=${SINK}`,
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    ...(suspendIdleSeconds === null ? [] : [`--load=module-suspend-on-idle timeout=${suspendIdleSeconds}`]),
  ];
  let log = "";
  let child;
  let exited;
  const spawnServer = () => {
    // Root gets a warning only; the server needs a home and a runtime directory to write to.
    child = spawn("pulseaudio", args, {
      env: { PATH: process.env.PATH, HOME: root, PULSE_RUNTIME_PATH: runtime, XDG_RUNTIME_DIR: runtime },
      stdio: ["ignore", "ignore", "pipe"],
    });
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (d) => (log += d));
    const started = child;
    exited = new Promise((resolve) => started.once("exit", (code, signal) => resolve({ code, signal })));
  };
  const end = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    // A frozen server would not act on the signal to end.
    child.kill("SIGCONT");
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  };
  const env = { ...process.env, PULSE_SERVER: server };

  const pulse = {
    server,
    get pid() {
      return child.pid;
    },
    /** Stops the server where it stands (SIGSTOP): clients' requests wait until `thaw`. */
    freeze() {
      process.kill(child.pid, "SIGSTOP");
    },
    thaw() {
      process.kill(child.pid, "SIGCONT");
    },
    get log() {
      return log;
    },
    async pactl(...args) {
      const { stdout } = await execFileAsync("pactl", args, { env, timeout: 10000 });
      return stdout;
    },
    /** Sink inputs on the null sink, as pactl's JSON gives them. */
    async sinkInputs() {
      const sinks = JSON.parse(await pulse.pactl("--format=json", "list", "sinks"));
      const sink = sinks.find((s) => s.name === SINK);
      const inputs = JSON.parse(await pulse.pactl("--format=json", "list", "sink-inputs"));
      return inputs.filter((i) => i.sink === sink?.index);
    },
    /** About `seconds` of what the null sink plays, as mono s16le bytes. */
    record(seconds) {
      const wanted = Math.round(seconds * RECORD_RATE) * 2;
      const parec = spawn(
        "parec",
        [`--device=${SINK}.monitor`, "--format=s16le", `--rate=${RECORD_RATE}`, "--channels=1", "--raw", "--latency-msec=50"],
        { env, stdio: ["ignore", "pipe", "pipe"] },
      );
      let errors = "";
      parec.stderr.on("data", (d) => (errors += d));
      return new Promise((resolve, reject) => {
        const chunks = [];
        let size = 0;
        const timer = setTimeout(() => {
          parec.kill("SIGKILL");
          reject(new Error(`parec gave ${size} of ${wanted} bytes in time: ${errors}`));
        }, seconds * 1000 + 15000);
        parec.stdout.on("data", (chunk) => {
          chunks.push(chunk);
          size += chunk.length;
          if (size >= wanted) {
            clearTimeout(timer);
            parec.kill("SIGTERM");
            resolve(Buffer.concat(chunks).subarray(0, wanted));
          }
        });
        parec.once("exit", (code) => {
          clearTimeout(timer);
          if (size < wanted) reject(new Error(`parec exited (${code}) after ${size} bytes: ${errors}`));
        });
      });
    },
    /**
     * Ends the server and starts a new one on the same socket, as a desktop's restart does;
     * `downMs` is how long no server answers in between, as when the new one is slow to start.
     */
    async restart({ downMs = 0 } = {}) {
      await end();
      if (downMs > 0) await new Promise((r) => setTimeout(r, downMs));
      spawnServer();
      await ready();
    },
    async stop() {
      await end();
      await rm(root, { recursive: true, force: true });
    },
  };

  const ready = async () => {
    const deadline = Date.now() + 20000;
    for (;;) {
      if (child.exitCode !== null || child.signalCode !== null) throw new Error(`pulseaudio exited early: ${log}`);
      const answered = await pulse.pactl("list", "short", "sinks").then((out) => out.includes(SINK), () => false);
      if (answered) return;
      if (Date.now() > deadline) throw new Error(`pulseaudio did not answer in time: ${log}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  spawnServer();
  try {
    await ready();
  } catch (error) {
    await pulse.stop();
    throw error;
  }
  return pulse;
}

/** Whether `pid` is `ancestor` or one of its descendants. */
export async function descendsFrom(pid, ancestor) {
  for (let current = Number(pid), hops = 0; current > 1 && hops < 64; hops++) {
    if (current === ancestor) return true;
    const stat = await readFile(`/proc/${current}/stat`, "utf8").catch(() => "");
    // The command name in parentheses may hold spaces; the parent id follows its closing one.
    const after = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    current = Number(after[1]);
  }
  return false;
}
