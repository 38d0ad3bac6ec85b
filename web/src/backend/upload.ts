import { supabase } from "./supabase";
import { SONGS_BUCKET } from "./buildSettings";
import { objectPath } from "../features/add-track/trackFiles";

// The client library puts the upload path into the address as it stands and
// the public one through encodeURI, so a "#" or "?" in a file name would cut
// the address and a "%" would be read as an escape. Each segment is encoded
// here instead; the backend decodes the path once, back to the real name.
export function encodeObjectPath(path: string): string {
  return path.split("/").map(encodeURIComponent).join("/");
}

/** The public address of an object under its real name. */
export function publicUrlOf(path: string): string {
  const bucketRoot = supabase.storage.from(SONGS_BUCKET).getPublicUrl("").data.publicUrl;
  return bucketRoot.replace(/\/*$/, "/") + encodeObjectPath(path);
}

/** Stores the bytes under a fresh path in the folder and answers the object's public address. */
export async function uploadBytes(bytes: Uint8Array, folder: string, name: string): Promise<string> {
  const path = objectPath(folder, name);
  const { error } = await supabase.storage.from(SONGS_BUCKET).upload(encodeObjectPath(path), bytes);
  if (error) throw error;
  return publicUrlOf(path);
}
