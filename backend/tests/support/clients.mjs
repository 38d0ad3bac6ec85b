// What the page does with the client library, reduced to what the backend tests need.
import { createClient } from '@supabase/supabase-js';

export function memoryStorage() {
  const items = new Map();
  return {
    items,
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => { items.set(k, String(v)); },
    removeItem: (k) => { items.delete(k); },
  };
}

export function newClient(backend, storage = memoryStorage()) {
  return createClient(backend.url, backend.key, { auth: { storage } });
}

// As the page builds them: the name trimmed, in NFC, lower-cased by JavaScript's rules, in NFC.
export function boundUsername(name) {
  return name.trim().normalize('NFC');
}

export function toPseudoEmail(name, domain) {
  return `${boundUsername(name).toLowerCase().normalize('NFC')}@${domain}`;
}

export function quoteFilterValue(value) {
  return `"${value.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

// The library query: public rows plus the user's own, oldest first.
export function libraryQuery(client, username) {
  return client
    .from('songs')
    .select('*')
    .or(`is_private.eq.false,uploaded_by.eq.${quoteFilterValue(username)}`)
    .order('created_at', { ascending: true });
}

export async function signUp(client, name, password, domain) {
  const res = await client.auth.signUp({
    email: toPseudoEmail(name, domain),
    password,
    options: { data: { username: boundUsername(name) } },
  });
  if (res.error) throw res.error;
  return res.data;
}

export function song(uploadedBy, title, isPrivate) {
  return {
    title,
    artist: 'Ismeretlen előadó',
    uploaded_by: uploadedBy,
    file_url: `http://example.invalid/${encodeURIComponent(title)}.mp3`,
    cover_url: '',
    is_private: isPrivate,
  };
}

// A fresh backend with one signed-up user, as most storage suites start.
export async function backendWithUser(name, password = 'jelszo99') {
  const { startBackend, buildSettings } = await import('./start-backend.mjs');
  const backend = await startBackend();
  try {
    const settings = await buildSettings();
    const client = newClient(backend);
    await signUp(client, name, password, settings.PSEUDO_EMAIL_DOMAIN);
    return { backend, client, settings, bucket: settings.SONGS_BUCKET };
  } catch (err) {
    await backend.stop();
    throw err;
  }
}
