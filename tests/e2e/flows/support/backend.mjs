// The real backend where the embedded page looks for it, seeded through the real client library.
import { createServer } from "node:net";
import { readFileSync } from "node:fs";
import { createClient } from "@supabase/supabase-js";
import { startBackend } from "../../../../backend/tests/support/start-backend.mjs";

export const settings = JSON.parse(readFileSync(new URL("../../../../config/build-settings.json", import.meta.url), "utf8"));

function portOf(url) {
  const { hostname, port } = new URL(url);
  return { host: hostname, port: Number(port) };
}

async function ensurePortFree(host, port) {
  await new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", (error) =>
      reject(
        error.code === "EADDRINUSE"
          ? new Error(`${host}:${port} is already taken by another process; the page built into tavro only reaches the backend there, so stop whatever listens on it and run again`)
          : error,
      ),
    );
    probe.listen(port, host, () => probe.close(resolve));
  });
}

/** The backend on the page's compiled-in address, with a fresh data directory. */
export async function startDefaultBackend() {
  const { host, port } = portOf(settings.supabaseUrl);
  await ensurePortFree(host, port);
  const backend = await startBackend({ port });
  if (backend.port !== port) {
    await backend.stop();
    throw new Error(`the backend listens on ${backend.url}, not on ${settings.supabaseUrl}`);
  }
  return backend;
}

export function pseudoEmail(name) {
  return `${name.trim().toLowerCase()}@${settings.PSEUDO_EMAIL_DOMAIN}`;
}

/** Signs a new user up and returns a client signed in as them. */
export async function signUp(backend, name, password) {
  const client = createClient(backend.url, backend.key, { auth: { persistSession: false, autoRefreshToken: false } });
  const { data, error } = await client.auth.signUp({ email: pseudoEmail(name), password, options: { data: { username: name.trim() } } });
  if (error) throw new Error(`sign-up of ${name} failed: ${error.message}`);
  if (!data.session) throw new Error(`sign-up of ${name} started no session`);
  return client;
}

/** Uploads each track's bytes (WAV unless its `contentType` says otherwise) and inserts its row, oldest first; gives back the rows. */
export async function seedTracks(client, uploadedBy, tracks) {
  const bucket = client.storage.from(settings.SONGS_BUCKET);
  const rows = [];
  for (const track of tracks) {
    const path = `audio/${track.file}`;
    const upload = await bucket.upload(path, track.bytes, { contentType: track.contentType ?? "audio/wav" });
    if (upload.error) throw new Error(`upload of ${path} failed: ${upload.error.message}`);
    const row = {
      title: track.title,
      artist: track.artist,
      uploaded_by: uploadedBy,
      file_url: bucket.getPublicUrl(path).data.publicUrl,
      cover_url: "",
      is_private: false,
    };
    const { data, error } = await client.from("songs").insert(row).select().single();
    if (error) throw new Error(`insert of ${track.title} failed: ${error.message}`);
    rows.push(data);
    // Distinct timestamps keep the library's order the order of seeding.
    await new Promise((r) => setTimeout(r, 5));
  }
  return rows;
}
