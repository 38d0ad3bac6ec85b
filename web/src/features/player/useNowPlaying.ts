import { useEffect, useRef } from "react";
import { updateDiscordPresence, updateNowPlaying } from "../../shell";
import type { PlayerSong } from "./playerSong";

/**
 * Reports the current track and the playing flag to the native side when the
 * track's id or the flag changes. Failures (no shell, refused arguments) are
 * of no concern to the page.
 */
export function useNowPlaying(song: PlayerSong | undefined, isPlaying: boolean): void {
  const latestSong = useRef(song);
  latestSong.current = song;
  const id = song?.id;
  const present = song !== undefined;

  useEffect(() => {
    const current = latestSong.current;
    if (!present || !current) return;
    const { title, artist } = current;
    updateNowPlaying({ title, artist, isPlaying }).catch(() => undefined);
    updateDiscordPresence({ title, artist, cover: current.cover_url || "", isPlaying }).catch(() => undefined);
  }, [id, present, isPlaying]);
}
