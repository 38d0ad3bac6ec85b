import type { Song } from "../../types";
import { hideBrokenImage } from "../../ui/hideBrokenImage";


export function NextCard({ song }: { song: Song }) {
  return (
    <div className="next-card">
      <div className="cover cover-sm">
        {song.cover_url ? <img src={song.cover_url} alt="" onError={hideBrokenImage} /> : "🎵"}
      </div>
      <div className="next-card-info">
        <span className="next-label">Next</span>
        <span className="next-title">{song.title}</span>
      </div>
    </div>
  );
}
