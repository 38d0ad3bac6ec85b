import { describe, expect, it, vi } from "vitest";
import { fireEvent, render } from "@testing-library/react";
import { Sidebar, menuItems, type SidebarProps } from "./Sidebar";

function setup(overrides: Partial<SidebarProps> = {}) {
  const props: SidebarProps = {
    accentColor: "#7c5cff",
    activeView: "home",
    selectedPlaylistId: null,
    playlists: [],
    onChangeView: vi.fn(),
    onAddPlaylist: vi.fn(),
    onSelectPlaylist: vi.fn(),
    ...overrides,
  };
  const view = render(<Sidebar {...props} />);
  return { props, ...view };
}

const activeTexts = (container: HTMLElement) => [...container.querySelectorAll(".active")].map((el) => el.textContent);

describe("Sidebar", () => {
  it("lists the three views in order", () => {
    expect(menuItems.map((m) => [m.id, m.name, m.icon])).toEqual([
      ["home", "Felfedezés", "home"],
      ["songs", "Zenék", "music"],
      ["favorites", "Kedvencek", "heart"],
    ]);
    const { container } = setup();
    expect([...container.querySelectorAll(".sidebar-menu > .sidebar-item")].map((el) => el.tagName + ":" + el.textContent)).toEqual([
      "DIV:Felfedezés",
      "DIV:Zenék",
      "DIV:Kedvencek",
    ]);
    const logo = container.querySelector("img.sidebar-logo")!;
    expect(logo.getAttribute("src")).toBe("/tavro-mark.svg");
    expect(logo.getAttribute("alt")).toBe("");
    expect(container.querySelector("h2.sidebar-title")!.textContent).toBe("Tavro");
  });

  it("colours only the active entry inline", () => {
    const { container } = setup({ activeView: "songs", accentColor: "#ff0000" });
    const [home, songs] = [...container.querySelectorAll<HTMLElement>(".sidebar-menu > .sidebar-item")];
    expect(songs!.className).toBe("sidebar-item active");
    expect(songs!.style.color).toBe("rgb(255, 0, 0)");
    expect(songs!.style.background).toContain("rgba(255, 0, 0, 0.15)");
    expect(home!.className).toBe("sidebar-item");
    expect(home!.style.color).toBe("rgb(179, 179, 179)");
    expect(home!.style.background).toBe("transparent");
  });

  it.each([
    ["an open playlist", "p2", ["B"]],
    ["the grid", null, []],
  ])("in the playlists view with %s no menu entry is active", (_label, selected, expected) => {
    const { container } = setup({
      activeView: "playlists",
      selectedPlaylistId: selected,
      playlists: [
        { id: "p1", name: "A" },
        { id: "p2", name: "B" },
      ],
    });
    expect(activeTexts(container)).toEqual(expected);
  });

  it("does not mark the selected playlist outside the playlists view", () => {
    const { container } = setup({ activeView: "home", selectedPlaylistId: "p1", playlists: [{ id: "p1", name: "A" }] });
    expect(activeTexts(container)).toEqual(["Felfedezés"]);
  });

  it("ends with the heading and its button when there are no playlists", () => {
    const { container } = setup();
    const heading = container.querySelector(".sidebar-section-heading")!;
    expect(heading.textContent).toBe("Lejátszási listák");
    expect(heading.querySelector("button.sidebar-add-playlist")!.getAttribute("title")).toBe("Új lejátszási lista");
    expect(container.querySelectorAll(".sidebar-playlist-item")).toHaveLength(0);
  });

  it("reports clicks through its callbacks", () => {
    const { container, props, getByText } = setup({ playlists: [{ id: "p1", name: "Mine" }] });
    fireEvent.click(getByText("Kedvencek"));
    fireEvent.click(container.querySelector(".sidebar-add-playlist")!);
    fireEvent.click(getByText("Mine"));
    expect(props.onChangeView).toHaveBeenCalledWith("favorites");
    expect(props.onAddPlaylist).toHaveBeenCalledTimes(1);
    expect(props.onSelectPlaylist).toHaveBeenCalledWith("p1");
  });
});
