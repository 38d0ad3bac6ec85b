// Seeds accounts and rows through the real client library, as users would.
import { createClient } from "@supabase/supabase-js";

const DOMAIN = "users.tavro.local";

export function pseudoEmail(name) {
  return `${name.trim().toLowerCase()}@${DOMAIN}`;
}

function clientFor(backend) {
  return createClient(backend.url, backend.key, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
}

/** Signs up (or in, when the account exists) and returns a signed-in client. */
export async function userClient(backend, name, password = "secret-pw") {
  const client = clientFor(backend);
  const email = pseudoEmail(name);
  const signIn = await client.auth.signInWithPassword({ email, password });
  if (signIn.error) {
    const { data, error } = await client.auth.signUp({ email, password, options: { data: { username: name.trim() } } });
    if (error) throw new Error(`sign-up of ${name} failed: ${error.message}`);
    if (!data.session) throw new Error(`sign-up of ${name} started no session`);
  }
  return client;
}

/** Inserts rows one by one, so created_at follows the given order. */
export async function insertSongs(client, uploadedBy, songs) {
  const inserted = [];
  for (const song of songs) {
    const row = {
      title: song.title,
      artist: song.artist ?? "Artist",
      uploaded_by: uploadedBy,
      file_url: song.file_url ?? "",
      cover_url: song.cover_url ?? "",
      is_private: song.is_private ?? false,
    };
    const { data, error } = await client.from("songs").insert(row).select().single();
    if (error) throw new Error(`insert of ${song.title} failed: ${error.message}`);
    inserted.push(data);
    // Distinct timestamps keep the upload order unambiguous.
    await new Promise((r) => setTimeout(r, 5));
  }
  return inserted;
}

/** A mono 16-bit PCM WAV holding a sine tone; amplitude 0 gives silence. */
export function toneWav({ seconds, frequency = 0, amplitude = 0, sampleRate = 8000 }) {
  const samples = Math.round(seconds * sampleRate);
  const buffer = Buffer.alloc(44 + samples * 2);
  buffer.write("RIFF", 0);
  buffer.writeUInt32LE(36 + samples * 2, 4);
  buffer.write("WAVE", 8);
  buffer.write("fmt ", 12);
  buffer.writeUInt32LE(16, 16);
  buffer.writeUInt16LE(1, 20); // PCM
  buffer.writeUInt16LE(1, 22); // mono
  buffer.writeUInt32LE(sampleRate, 24);
  buffer.writeUInt32LE(sampleRate * 2, 28);
  buffer.writeUInt16LE(2, 32);
  buffer.writeUInt16LE(16, 34);
  buffer.write("data", 36);
  buffer.writeUInt32LE(samples * 2, 40);
  if (amplitude === 0) return buffer;
  for (let i = 0; i < samples; i++) {
    buffer.writeInt16LE(Math.round(amplitude * Math.sin((2 * Math.PI * frequency * i) / sampleRate)), 44 + i * 2);
  }
  return buffer;
}

/** A short silent WAV file, for tracks the browser can really play. */
export function silentWav(seconds = 3, sampleRate = 8000) {
  return toneWav({ seconds, sampleRate });
}

/** Uploads audio bytes to the songs bucket and returns the public URL. */
export async function uploadAudio(client, bucket, path, bytes, contentType = "audio/wav") {
  const { error } = await client.storage.from(bucket).upload(path, bytes, { contentType, upsert: true });
  if (error) throw new Error(`upload of ${path} failed: ${error.message}`);
  return client.storage.from(bucket).getPublicUrl(path).data.publicUrl;
}
