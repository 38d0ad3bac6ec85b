import { isInShell, windowCommand as sendWindowCommand, windowLabel, type WindowCommand } from "../../shell";
import { Icon } from "../../ui/Icon";

// Fire and forget: a refused or absent window command leaves nothing to show.
function windowCommand(command: WindowCommand): void {
  if (!isInShell()) return;
  sendWindowCommand(command, windowLabel()).catch(() => {});
}

export function TitleBar() {
  return (
    <div className="titlebar" data-drag-region="true">
      <span className="titlebar-title" data-drag-region="true">
        Tavro
      </span>
      <div className="titlebar-controls">
        <button type="button" className="titlebar-btn" title="Kis méret" onClick={() => windowCommand("minimize")}>
          <Icon name="minimize" size={13} />
        </button>
        <button
          type="button"
          className="titlebar-btn"
          title="Maximalizálás"
          onClick={() => windowCommand("toggle_maximize")}
        >
          <Icon name="maximize" size={12} />
        </button>
        <button
          type="button"
          className="titlebar-btn titlebar-btn-close"
          title="Bezárás"
          onClick={() => windowCommand("close")}
        >
          <Icon name="close" size={13} />
        </button>
      </div>
    </div>
  );
}
