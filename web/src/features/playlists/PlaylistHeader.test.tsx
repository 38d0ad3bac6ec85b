import { describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { fireEvent, render } from "@testing-library/react";
import { PlaylistHeader } from "./PlaylistHeader";
import { usePlaylistActions } from "./usePlaylistActions";
import type { Playlist } from "../../types";

// The header with the editor state and the page's own rename around it, as App holds them.
function Harness({ initial, onRename }: { initial: Playlist; onRename: (text: string) => void }) {
  const [playlists, setPlaylists] = useState([initial]);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState("");
  const actions = usePlaylistActions(setPlaylists, () => {});
  const playlist = playlists[0]!;
  return (
    <PlaylistHeader
      playlist={playlist}
      editingName={editing}
      nameDraft={draft}
      onStartEditName={(name) => {
        setDraft(name);
        setEditing(true);
      }}
      onNameDraftChange={setDraft}
      onCommitName={() => {
        onRename(draft);
        actions.renamePlaylist(playlist.id, draft);
        setEditing(false);
      }}
      onCancelName={() => setEditing(false)}
      onPickCover={vi.fn()}
    />
  );
}

const playlist: Playlist = { id: "p", name: "Reggel", cover: "", songIds: [] };

function setup() {
  const onRename = vi.fn();
  const view = render(<Harness initial={playlist} onRename={onRename} />);
  const box = () => view.container.querySelector(".playlist-header-name-box")!;
  const input = () => view.container.querySelector<HTMLInputElement>(".playlist-header-name-input");
  const name = () => view.container.querySelector(".playlist-header-name-text")?.textContent;
  return { ...view, onRename, box, input, name };
}

describe("PlaylistHeader", () => {
  it("shows cover glyph, overlay and the name with its hint", () => {
    const { container } = render(
      <PlaylistHeader
        playlist={playlist}
        editingName={false}
        nameDraft=""
        onStartEditName={vi.fn()}
        onNameDraftChange={vi.fn()}
        onCommitName={vi.fn()}
        onCancelName={vi.fn()}
        onPickCover={vi.fn()}
      />,
    );
    const cover = container.querySelector(".playlist-header > .playlist-header-cover")!;
    expect(cover.querySelector<HTMLElement>(":scope > span")!.style.fontSize).toBe("32px");
    expect(cover.querySelector(".playlist-header-cover-overlay .playlist-header-edit-icon")!.textContent).toBe("✎");
    expect(cover.querySelector(".playlist-header-cover-overlay")!.textContent).toBe("✎Fénykép választása");
    expect(container.querySelector(".playlist-header-name-text")!.textContent).toBe("Reggel");
    expect(container.querySelector(".playlist-header-name-edit-hint")!.textContent).toBe("✎ Név módosítása");
  });

  it("picks a cover on a click on the cover, with an image when there is one", () => {
    const onPickCover = vi.fn();
    const { container } = render(
      <PlaylistHeader
        playlist={{ ...playlist, cover: "http://127.0.0.1:9/local/a.png" }}
        editingName={false}
        nameDraft=""
        onStartEditName={vi.fn()}
        onNameDraftChange={vi.fn()}
        onCommitName={vi.fn()}
        onCancelName={vi.fn()}
        onPickCover={onPickCover}
      />,
    );
    expect(container.querySelector(".playlist-header-cover > img")!.getAttribute("src")).toBe("http://127.0.0.1:9/local/a.png");
    fireEvent.click(container.querySelector(".playlist-header-cover-overlay")!);
    expect(onPickCover).toHaveBeenCalledTimes(1);
  });

  it("opens the editor with the name, focused; Enter renames once and closes", () => {
    const t = setup();
    fireEvent.click(t.box());
    expect(t.input()!.value).toBe("Reggel");
    expect(document.activeElement).toBe(t.input());
    fireEvent.click(t.input()!);
    expect(t.input()).not.toBeNull();
    fireEvent.change(t.input()!, { target: { value: "  Esti  " } });
    fireEvent.keyDown(t.input()!, { key: "Enter" });
    expect(t.input()).toBeNull();
    expect(t.name()).toBe("Esti");
    expect(t.onRename.mock.calls).toEqual([["  Esti  "]]);
  });

  it.each([
    ["Escape closes without renaming", (input: HTMLInputElement) => fireEvent.keyDown(input, { key: "Escape" }), [], "Reggel"],
    ["blur renames", (input: HTMLInputElement) => fireEvent.blur(input), [["Új név"]], "Új név"],
  ])("%s", (_, leave, calls, shown) => {
    const t = setup();
    fireEvent.click(t.box());
    fireEvent.change(t.input()!, { target: { value: "Új név" } });
    leave(t.input()!);
    expect(t.input()).toBeNull();
    expect(t.onRename.mock.calls).toEqual(calls);
    expect(t.name()).toBe(shown);
  });

  it("Enter with a blank draft closes and the old name remains", () => {
    const t = setup();
    fireEvent.click(t.box());
    fireEvent.change(t.input()!, { target: { value: "   " } });
    fireEvent.keyDown(t.input()!, { key: "Enter" });
    expect(t.input()).toBeNull();
    expect(t.name()).toBe("Reggel");
  });

  it("does not rename again when the input loses focus after Enter or Escape", () => {
    const t = setup();
    fireEvent.click(t.box());
    const input = t.input()!;
    fireEvent.change(input, { target: { value: "Egyszer" } });
    fireEvent.keyDown(input, { key: "Escape" });
    fireEvent.blur(input);
    expect(t.onRename).not.toHaveBeenCalled();
    fireEvent.click(t.box());
    fireEvent.keyDown(t.input()!, { key: "Enter" });
    fireEvent.blur(input);
    expect(t.onRename).toHaveBeenCalledTimes(1);
  });
});
