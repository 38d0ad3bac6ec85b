import { useEffect, useRef } from "react";
import { updateDiscordPresence, updateNowPlaying, updatePlaybackState } from "../../shell";
import { toAudioVolume } from "../../ui/format";
import { useLatest } from "../../ui/useLatest";
import type { PlayTime } from "./playTime";
import type { PlayerSong } from "./playerSong";

// How far the position may stray from what the native side works out from the last report
// before it is told again: a playing track's reports jitter, a paused one moves only by seeks.
const PLAYING_DRIFT_SECONDS = 1;
const PAUSED_DRIFT_SECONDS = 0.05;

/**
 * Reports the current track and the playing flag to the native side when the
 * track's id or the flag changes, and beside them its volume and its position
 * (again whenever the position jumps), and that there is none once the track
 * goes (sign-out). Failures (no shell, refused arguments) are of no concern to
 * the page.
 */
export function useNowPlaying(song: PlayerSong | undefined, isPlaying: boolean, volume: number, time: PlayTime): void {
  const latestSong = useRef(song);
  useLatest(latestSong, song);
  // Whether the current track's element has reported a time: until then the last track's stands.
  const timeOf = useRef<{ id: PlayerSong["id"] | undefined; heard: boolean }>({ id: undefined, heard: false });
  const trackReported = useRef(false);
  const id = song?.id;
  const present = song !== undefined;

  useEffect(() => {
    const current = latestSong.current;
    if (!present || !current) return;
    const { title, artist } = current;
    updateNowPlaying({ title, artist, isPlaying }).catch(() => undefined);
    updateDiscordPresence({ title, artist, cover: current.cover_url || "", isPlaying }).catch(() => undefined);
  }, [id, present, isPlaying]);

  useEffect(() => {
    const audioVolume = toAudioVolume(volume);
    if (!present) {
      // Only a track this page reported is taken back: before the first one there is nothing to
      // clear, and what the native side shows then is not this page's.
      if (!trackReported.current) return;
      trackReported.current = false;
      updatePlaybackState({ hasTrack: false, position: 0, volume: audioVolume }).catch(() => undefined);
      return;
    }
    let reported = { position: 0, at: 0 };
    const report = (position: number) => {
      reported = { position, at: performance.now() };
      updatePlaybackState({ hasTrack: true, position, volume: audioVolume }).catch(() => undefined);
    };
    trackReported.current = true;
    if (timeOf.current.id !== id) timeOf.current = { id, heard: false };
    const own = timeOf.current;
    report(own.heard ? time.get() : 0);
    return time.subscribe(() => {
      own.heard = true;
      const elapsed = isPlaying ? (performance.now() - reported.at) / 1000 : 0;
      const drift = Math.abs(time.get() - (reported.position + elapsed));
      if (drift > (isPlaying ? PLAYING_DRIFT_SECONDS : PAUSED_DRIFT_SECONDS)) report(time.get());
    });
  }, [id, present, isPlaying, volume, time]);
}
