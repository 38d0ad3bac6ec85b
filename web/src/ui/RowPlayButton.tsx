/** A track row's play button. The row itself plays on a click too; the press stops here, so it plays once. */
export function RowPlayButton({ onPlay }: { onPlay: () => void }) {
  return (
    <button
      type="button"
      className="row-play-btn"
      title="Lejátszás"
      onClick={(e) => {
        e.stopPropagation();
        onPlay();
      }}
    >
      {"▶\uFE0F"}
    </button>
  );
}
