// Every native command the page sends, with its name and argument shape. Nothing else on the
// page calls `invoke`.
import { invoke } from "./bridge";

export type WindowCommand = "minimize" | "toggle_maximize" | "close";

export function windowCommand(command: WindowCommand, label: string): Promise<unknown> {
  return invoke(`plugin:window|${command}`, { label });
}

export interface DialogFilter {
  name: string;
  extensions: readonly string[];
}

export interface OpenDialogOptions {
  multiple: boolean;
  filters: readonly DialogFilter[];
}

/** A path, a list of paths, or null when the dialog was closed without a choice. */
export function openDialog(options: OpenDialogOptions): Promise<unknown> {
  return invoke<unknown>("plugin:dialog|open", { options });
}

export function readFile(path: string): Promise<unknown> {
  return invoke<unknown>("plugin:fs|read_file", { path, options: undefined });
}

// What the native updater answers to a check; `rid` names the offer for the install.
export interface UpdateDescription {
  version: string;
  body?: string | null;
  rid: number;
}

export function checkForUpdate(): Promise<UpdateDescription | null> {
  return invoke<UpdateDescription | null>("plugin:updater|check");
}

/** `onEvent` is a callback id from `transformCallback`: the install's progress channel. */
export function downloadAndInstall(rid: number, onEvent: number): Promise<unknown> {
  return invoke("plugin:updater|download_and_install", { onEvent, rid });
}

export function restart(): Promise<unknown> {
  return invoke("plugin:process|restart");
}

export interface NowPlaying {
  title: string;
  artist: string;
  isPlaying: boolean;
}

export function updateNowPlaying({ title, artist, isPlaying }: NowPlaying): Promise<unknown> {
  return invoke("update_now_playing", { title, artist, isPlaying });
}

export interface PlaybackState {
  hasTrack: boolean;
  /** Seconds into the current track. */
  position: number;
  /** The element's volume, 0 to 1. */
  volume: number;
}

export function updatePlaybackState({ hasTrack, position, volume }: PlaybackState): Promise<unknown> {
  return invoke("update_playback_state", { hasTrack, position, volume });
}

/** `cover` is "" when the track has none. */
export function updateDiscordPresence({ title, artist, cover, isPlaying }: NowPlaying & { cover: string }): Promise<unknown> {
  return invoke("update_discord_presence", { title, artist, cover, isPlaying });
}
