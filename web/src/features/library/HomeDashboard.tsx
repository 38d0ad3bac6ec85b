import type { Song } from "../../types";
import { freshlyAdded, libraryPreview } from "./library";
import { Icon } from "../../ui/Icon";

export interface HomeDashboardProps {
  library: readonly Song[];
  onPlaySong: (song: Song) => void;
  onSeeAll: () => void;
}

export function HomeDashboard({ library, onPlaySong, onSeeAll }: HomeDashboardProps) {
  const cards = freshlyAdded(library);
  const preview = libraryPreview(library);
  return (
    <section className="home-dashboard">
      <div className="home-welcome">
        <span className="section-eyebrow">TAVRO · SAJÁT ZENETÁR</span>
        <h2>Üdv újra!</h2>
        <p>Folytasd ott, ahol abbahagytad.</p>
      </div>
      <div className="section-heading">
        <div>
          <span className="section-eyebrow">FELFEDEZÉS</span>
          <h2>Frissen hozzáadva</h2>
        </div>
        <span className="section-count">{library.length} zeneszám</span>
      </div>
      {library.length > 0 ? (
        <div className="featured-grid">
          {cards.map((song) => (
            <button type="button" key={String(song.id)} className="featured-card" onClick={() => onPlaySong(song)}>
              <span className="featured-art">
                {song.cover_url ? (
                  <img src={song.cover_url} alt="" />
                ) : (
                  <span className="featured-art-mark">
                    <Icon name="music" size={32} />
                  </span>
                )}
                <span className="featured-play">
                  <Icon name="play" size={18} />
                </span>
              </span>
              <span className="featured-title">{song.title}</span>
              <span className="featured-artist">{song.artist}</span>
            </button>
          ))}
        </div>
      ) : (
        <div className="home-empty">
          <Icon name="music" size={24} />
          <p>Még nincs zenéd a könyvtárban.</p>
          <span>Adj hozzá számokat, és itt jelennek meg.</span>
        </div>
      )}
      {library.length > 0 && (
        <section className="home-library-preview">
          <div className="section-heading">
            <div>
              <span className="section-eyebrow">KÖNYVTÁR</span>
              <h2>A te zenéid</h2>
            </div>
            <button type="button" className="home-see-all" onClick={onSeeAll}>
              Összes megtekintése <Icon name="next" size={13} />
            </button>
          </div>
          <div className="home-track-list">
            {preview.map((song, index) => (
              <button type="button" key={String(song.id)} className="home-track-row" onClick={() => onPlaySong(song)}>
                <span className="home-track-index">{index + 1}</span>
                <span className="home-track-cover">
                  {song.cover_url ? <img src={song.cover_url} alt="" /> : <Icon name="music" size={15} />}
                </span>
                <span className="home-track-info">
                  <span className="home-track-title">{song.title}</span>
                  <span className="home-track-artist">{song.artist}</span>
                </span>
                <Icon name="play" size={14} className="home-track-play" />
              </button>
            ))}
          </div>
        </section>
      )}
    </section>
  );
}
