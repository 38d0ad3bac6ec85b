import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, waitFor } from "@testing-library/react";
import { PNG_1X1, taggedWav, type TagFields } from "../../../tests/e2e/fixtures/tagged-audio.mjs";

// The shell bridge and the client library are scripted here; the real ones
// run in the browser spec against the real backend.
const fake = vi.hoisted(() => {
  const state = {
    dialogAnswers: [] as unknown[],
    files: new Map<string, Uint8Array>(),
    calls: [] as { command: string; args: Record<string, unknown> }[],
    uploads: [] as string[],
    failUpload: (_path: string) => false,
    rows: [] as Record<string, unknown>[],
    insertGate: null as null | Promise<void>,
    insertError: null as unknown,
  };
  const invoke = async (command: string, args: Record<string, unknown> = {}) => {
    state.calls.push({ command, args });
    if (command === "plugin:dialog|open") return state.dialogAnswers.shift() ?? null;
    if (command === "plugin:fs|read_file") {
      const bytes = state.files.get(String(args.path));
      if (!bytes) throw new Error("forbidden path: " + String(args.path));
      return bytes;
    }
    throw new Error("unexpected command " + command);
  };
  const storage = {
    from: (bucket: string) => ({
      upload: async (path: string) => {
        if (state.failUpload(path)) return { data: null, error: new Error("upload refused") };
        state.uploads.push(decodeURIComponent(path));
        return { data: { path }, error: null };
      },
      getPublicUrl: (path: string) => ({ data: { publicUrl: `http://store.test/${bucket}/${path}` } }),
    }),
  };
  const from = (table: string) => ({
    insert: async (row: Record<string, unknown>) => {
      if (table !== "songs") throw new Error("unexpected table " + table);
      if (state.insertGate) await state.insertGate;
      if (state.insertError) return { error: state.insertError };
      state.rows.push(row);
      return { error: null };
    },
  });
  return { state, invoke, client: { storage, from } };
});
vi.mock("../../shell/bridge", () => ({ invoke: fake.invoke }));
vi.mock("../../backend/supabase", () => ({ supabase: fake.client }));

import { ADD_SONG_TEXT, AddSongModal, type AddSongModalProps } from "./AddSongModal";
import { clickOn, pressAndRelease } from "../../test/pointer";

const tagged = (tags: TagFields) => new Uint8Array(taggedWav({ seconds: 0.2, tags }));
const picture = { type: "image/png", bytes: PNG_1X1 };

beforeEach(() => {
  Object.assign(fake.state, {
    dialogAnswers: [],
    files: new Map(),
    calls: [],
    uploads: [],
    failUpload: () => false,
    rows: [],
    insertGate: null,
    insertError: null,
  });
  let n = 0;
  URL.createObjectURL = vi.fn(() => `blob:preview-${++n}`);
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  vi.unstubAllGlobals();
});

function setup(overrides: Partial<AddSongModalProps> = {}) {
  const props: AddSongModalProps = {
    accentColor: "#ff0066",
    uploadedBy: "anna",
    onCancel: vi.fn(),
    onAdded: vi.fn(),
    ...overrides,
  };
  const view = render(<AddSongModal {...props} />);
  const q = <T extends Element = HTMLElement>(selector: string) => view.container.querySelector<T & HTMLElement>(selector);
  const inputByPlaceholder = (p: string) => q<HTMLInputElement>(`input[placeholder="${p}"]`);
  const button = (text: string) =>
    [...view.container.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
  const primary = () => q<HTMLButtonElement>(".btn-primary")!;
  const fileLabel = () => q(".file-pick-label")!.textContent;
  const pick = async (answer: unknown) => {
    fake.state.dialogAnswers.push(answer);
    await act(async () => fireEvent.click(q(".btn-file-pick")!));
  };
  const type = (placeholder: string, value: string) =>
    fireEvent.change(inputByPlaceholder(placeholder)!, { target: { value } });
  const texts = () => [...view.container.querySelectorAll("p")].map((p) => p.textContent);
  return { props, ...view, q, inputByPlaceholder, button, primary, fileLabel, pick, type, texts };
}

describe("AddSongModal layout", () => {
  it("opens empty in single mode", () => {
    const { q, container, primary, fileLabel, inputByPlaceholder } = setup();
    expect(q(".modal-title")!.textContent).toBe("Zene hozzáadása");
    expect([...container.querySelectorAll(".modal-label")].map((l) => l.textContent)).toEqual([
      "Zene infó linkből (Spotify / YouTube / SoundCloud — cím + előadó + borító)",
      "Zenefájl(ok)",
      "Cím",
      "Előadó",
      "Borítókép felülírása (opcionális)",
    ]);
    for (const p of ["https://...", "Dal címe", "Ki csinálta?", "https://... vagy tallózás"]) {
      expect(inputByPlaceholder(p)!.value).toBe("");
    }
    expect(fileLabel()).toBe("Fájl(ok) kiválasztása — akár egyszerre több is");
    expect(q(".btn-file-pick")!.style.width).toBe("100%");
    expect(q('button[title="Tallózás a discről"]')).not.toBeNull();
    expect(q(".modal-cover-preview")).toBeNull();
    expect(q(".login-error")).toBeNull();
    expect(q(".modal-privacy-toggle")!.textContent).toBe(" Privát (csak neked látszik)");
    expect(primary().textContent).toBe("Hozzáadás");
    expect(primary().style.background).toBe("rgb(255, 0, 102)");
  });

  it.each([
    ["pressed in a field and released on the overlay", ".modal-input", ".modal-overlay"],
    ["pressed on the overlay and released in the box", ".modal-overlay", ".modal-title"],
  ])("stays open, with what was typed, when %s", (_, down, up) => {
    const { q, props, type, inputByPlaceholder } = setup();
    type("Dal címe", "Félkész");
    pressAndRelease(q(down)!, q(up)!);
    expect(props.onCancel).not.toHaveBeenCalled();
    expect(inputByPlaceholder("Dal címe")!.value).toBe("Félkész");
  });

  it("closes on the overlay and Mégse, not on a click inside the box", () => {
    const { q, button, props } = setup();
    fireEvent.click(q(".modal")!);
    expect(props.onCancel).not.toHaveBeenCalled();
    clickOn(q(".modal-overlay")!);
    fireEvent.click(button("Mégse")!);
    expect(props.onCancel).toHaveBeenCalledTimes(2);
  });
});

describe("AddSongModal audio pick", () => {
  it("asks for music files, reads the one picked and fills the fields from its tags", async () => {
    fake.state.files.set("C:\\Zene\\hajnal.wav", tagged({ title: "Hajnal", artist: "Kék Ég", picture }));
    const { pick, fileLabel, inputByPlaceholder, q, texts } = setup();
    await pick(["C:\\Zene\\hajnal.wav"]);
    expect(fake.state.calls[0]).toEqual({
      command: "plugin:dialog|open",
      args: { options: { multiple: true, filters: [{ name: "Music", extensions: ["mp3", "wav", "flac", "ogg"] }] } },
    });
    expect(fake.state.calls[1]).toEqual({ command: "plugin:fs|read_file", args: { path: "C:\\Zene\\hajnal.wav" } });
    await waitFor(() => expect(inputByPlaceholder("Dal címe")!.value).toBe("Hajnal"));
    expect(fileLabel()).toBe("hajnal");
    expect(inputByPlaceholder("Ki csinálta?")!.value).toBe("Kék Ég");
    expect(q(".modal-cover-preview img")!.getAttribute("src")).toBe("blob:preview-1");
    expect(texts()).toContain("A zenefájlból kiolvasott borítókép lesz használva.");
  });

  it("keeps a typed title and replaces a typed artist with the tag artist", async () => {
    fake.state.files.set("/z/a.wav", tagged({ title: "Tag cím", artist: "Tag előadó" }));
    const { pick, type, inputByPlaceholder } = setup();
    type("Dal címe", "Saját cím");
    type("Ki csinálta?", "Saját előadó");
    await pick("/z/a.wav");
    await waitFor(() => expect(inputByPlaceholder("Ki csinálta?")!.value).toBe("Tag előadó"));
    expect(inputByPlaceholder("Dal címe")!.value).toBe("Saját cím");
  });

  it("takes the file name as title when the tags cannot be read", async () => {
    fake.state.files.set("/z/zaj.mp3", new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]));
    const { pick, inputByPlaceholder, q } = setup();
    await pick("/z/zaj.mp3");
    await waitFor(() => expect(inputByPlaceholder("Dal címe")!.value).toBe("zaj"));
    expect(q(".modal-cover-preview")).toBeNull();
  });

  it("refuses a file that is not audio, with a message, and uploads nothing", async () => {
    fake.state.files.set("/z/jegyzet.mp3", Uint8Array.from(Buffer.from("ez egy szöveg, nem zene\n".repeat(40))));
    const { pick, fileLabel, primary, q, texts } = setup();
    await pick("/z/jegyzet.mp3");
    await waitFor(() => expect(q(".login-error")?.textContent).toBe(ADD_SONG_TEXT.notAudio));
    expect(fileLabel()).toBe("Fájl(ok) kiválasztása — akár egyszerre több is");
    await act(async () => fireEvent.click(primary()));
    expect(texts()).toContain("Válassz zenefájlt és adj meg címet.");
    expect(fake.state.uploads).toEqual([]);
  });

  it("forgets a file that cannot be read, so no other file's bytes go up under its name", async () => {
    fake.state.files.set("/z/jo.wav", tagged({ title: "Jó" }));
    const { pick, fileLabel, primary, q, texts } = setup();
    await pick("/z/jo.wav");
    await pick("/z/rossz.wav");
    await waitFor(() => expect(fileLabel()).toBe("Fájl(ok) kiválasztása — akár egyszerre több is"));
    expect(q(".login-error")!.textContent).toBe("Nem sikerült beolvasni a zenefájlt.");
    await act(async () => fireEvent.click(primary()));
    expect(texts()).toContain("Válassz zenefájlt és adj meg címet.");
    expect(fake.state.uploads).toEqual([]);
  });

  it.each([
    ["one good file", "/z/jo.wav", "jo", "Jó"],
    ["several files", ["/z/a.wav", "/z/b.wav"], "2 fájl kiválasztva", null],
  ])("after an unreadable file, a pick of %s clears its message and its title", async (_, answer, label, title) => {
    fake.state.files.set("/z/jo.wav", tagged({ title: "Jó" }));
    const { pick, fileLabel, q, inputByPlaceholder } = setup();
    await pick("/z/rossz.wav");
    await waitFor(() => expect(q(".login-error")!.textContent).toBe("Nem sikerült beolvasni a zenefájlt."));
    expect(inputByPlaceholder("Dal címe")!.value).toBe("");
    await pick(answer);
    await waitFor(() => expect(fileLabel()).toBe(label));
    expect(q(".login-error")).toBeNull();
    if (title !== null) await waitFor(() => expect(inputByPlaceholder("Dal címe")!.value).toBe(title));
  });

  it("changes nothing when the dialog closes without a choice", async () => {
    const { pick, fileLabel } = setup();
    await pick(null);
    await pick([]);
    expect(fileLabel()).toBe("Fájl(ok) kiválasztása — akár egyszerre több is");
    expect(fake.state.calls.map((c) => c.command)).toEqual(["plugin:dialog|open", "plugin:dialog|open"]);
  });
});

describe("AddSongModal bulk mode", () => {
  const paths = ["C:\\Zene\\egy.wav", "C:\\Zene\\ketto.wav", "/zene/harom.flac"];

  it("lists the picked files, and back to single mode without a file when one is left", async () => {
    const { pick, fileLabel, container, q, primary, button, texts, inputByPlaceholder } = setup();
    await pick(paths);
    expect(fileLabel()).toBe("3 fájl kiválasztva");
    expect([...container.querySelectorAll(".bulk-file-row span")].map((s) => s.textContent)).toEqual(["egy", "ketto", "harom"]);
    expect(texts()).toContain("Több fájl esetén a cím/előadó/borító automatikusan a fájlokból (ID3 adatok) töltődik ki.");
    expect(primary().textContent).toBe("3 zene hozzáadása");
    expect(inputByPlaceholder("https://...")).toBeNull();
    expect(inputByPlaceholder("Dal címe")).toBeNull();
    expect(fake.state.calls.filter((c) => c.command === "plugin:fs|read_file")).toEqual([]);

    fireEvent.click(container.querySelectorAll(".bulk-remove-btn")[1]!);
    expect([...container.querySelectorAll(".bulk-file-row span")].map((s) => s.textContent)).toEqual(["egy", "harom"]);
    fireEvent.click(container.querySelectorAll(".bulk-remove-btn")[0]!);
    expect(q(".bulk-file-list")).toBeNull();
    expect(fileLabel()).toBe("Fájl(ok) kiválasztása — akár egyszerre több is");
    expect(button("Hozzáadás")).toBeDefined();
    await act(async () => fireEvent.click(primary()));
    expect(texts()).toContain("Válassz zenefájlt és adj meg címet.");
  });

  it("adds every file it can, private when asked, counts the failed one and reloads", async () => {
    fake.state.files.set(paths[0]!, tagged({ title: "Első", artist: "Anna", picture }));
    fake.state.files.set(paths[2]!, tagged({}));
    // paths[1] cannot be read.
    let release!: () => void;
    fake.state.insertGate = new Promise((r) => (release = r));
    const { pick, primary, q, container, button, props, texts } = setup();
    await pick(paths);
    fireEvent.click(q(".modal-privacy-toggle input")!);
    await act(async () => fireEvent.click(primary()));
    expect(primary().textContent).toBe("Feltöltés...");
    expect(primary().disabled).toBe(true);
    expect(button("Mégse")!.disabled).toBe(true);
    expect([...container.querySelectorAll<HTMLButtonElement>(".bulk-remove-btn")].every((b) => b.disabled)).toBe(true);
    clickOn(q(".modal-overlay")!);
    expect(props.onCancel).not.toHaveBeenCalled();
    expect(texts()).toContain("Feltöltve: 0 / 3");
    await act(async () => release());
    await waitFor(() => expect(props.onAdded).toHaveBeenCalledTimes(1));
    expect(texts()).toContain("Feltöltve: 3 / 3");
    expect(fake.state.rows).toEqual([
      expect.objectContaining({ title: "Első", artist: "Anna", uploaded_by: "anna", is_private: true }),
      expect.objectContaining({ title: "harom", artist: "Ismeretlen előadó", cover_url: "", is_private: true }),
    ]);
    expect(fake.state.rows[0]!.cover_url).toMatch(/^http:\/\/store\.test\/Zarvik-music\/covers\/\d+_[0-9a-z]*_embedded\.png$/);
    expect(fake.state.uploads.map((u) => u.replace(/\/\d+_[0-9a-z]*_/, "/"))).toEqual([
      "audio/egy.wav",
      "covers/embedded.png",
      "audio/harom.flac",
    ]);
  });

  const text = () => Uint8Array.from(Buffer.from("ez egy szöveg, nem zene\n".repeat(40)));

  it.each([
    [
      "every file is not audio",
      { "/z/jegyzet.txt": text(), "C:\\Képek\\borító.mp3": text() },
      () => false,
      "Egyik fájl sem került fel. Nem hangfájl: jegyzet.txt, borító.mp3. Válassz MP3, WAV, FLAC vagy OGG fájlt.",
    ],
    [
      "one is not audio and the other's upload fails",
      { "/z/jegyzet.txt": text(), "/z/dal.wav": tagged({}) },
      (path: string) => path.includes("dal.wav"),
      "Egyik fájl sem került fel. Nem hangfájl: jegyzet.txt. Nem sikerült feltölteni: dal.wav. Próbáld újra.",
    ],
  ])("stays open and says what was skipped when %s", async (_, files, failUpload, message) => {
    for (const [path, bytes] of Object.entries(files)) fake.state.files.set(path, bytes);
    fake.state.failUpload = failUpload;
    const { pick, primary, q, props, texts, container } = setup();
    await pick(Object.keys(files));
    await act(async () => fireEvent.click(primary()));
    await waitFor(() => expect(q(".login-error")?.textContent).toBe(message));
    expect(props.onAdded).not.toHaveBeenCalled();
    expect(fake.state.rows).toEqual([]);
    expect(texts().some((t) => t?.startsWith("Feltöltve:"))).toBe(false);
    // The user can take files out, pick again or cancel.
    expect(primary().disabled).toBe(false);
    expect(primary().textContent).toBe("2 zene hozzáadása");
    expect(container.querySelectorAll(".bulk-file-row")).toHaveLength(2);
    fireEvent.click(container.querySelectorAll(".bulk-remove-btn")[0]!);
    expect(q(".login-error")).toBeNull();
  });

  it.each([
    ["a file that is not audio", "/z/jegyzet.mp3", ADD_SONG_TEXT.notAudio],
    ["an add without a file", null, ADD_SONG_TEXT.missingInput],
  ])("does not carry the single mode's message about %s into bulk mode", async (_, path, message) => {
    const { pick, primary, q, fileLabel } = setup();
    if (path !== null) {
      fake.state.files.set(path, text());
      await pick(path);
    } else {
      await act(async () => fireEvent.click(primary()));
    }
    await waitFor(() => expect(q(".login-error")?.textContent).toBe(message));
    await pick(paths);
    expect(fileLabel()).toBe("3 fájl kiválasztva");
    expect(q(".login-error")).toBeNull();
  });

  it("does not carry a bulk add's message into single mode", async () => {
    fake.state.files.set("/z/a.txt", text());
    fake.state.files.set("/z/b.txt", text());
    fake.state.files.set("/z/jo.wav", tagged({ title: "Jó" }));
    const { pick, primary, q, inputByPlaceholder } = setup();
    await pick(["/z/a.txt", "/z/b.txt"]);
    await act(async () => fireEvent.click(primary()));
    await waitFor(() => expect(q(".login-error")).not.toBeNull());
    await pick("/z/jo.wav");
    await waitFor(() => expect(inputByPlaceholder("Dal címe")!.value).toBe("Jó"));
    expect(q(".login-error")).toBeNull();
  });

  it("skips a file whose upload fails", async () => {
    for (const p of paths) fake.state.files.set(p, tagged({}));
    fake.state.failUpload = (path) => path.includes("ketto");
    const { pick, primary, props } = setup();
    await pick(paths);
    await act(async () => fireEvent.click(primary()));
    await waitFor(() => expect(props.onAdded).toHaveBeenCalled());
    expect(fake.state.rows.map((r) => r.title)).toEqual(["egy", "harom"]);
  });
});

describe("AddSongModal single add", () => {
  it.each([
    ["no file", null, "Cím"],
    ["a title of spaces", "/z/a.wav", "   "],
  ])("asks for a file and a title: %s", async (_, path, title) => {
    const { pick, type, primary, q, props } = setup();
    if (path) {
      fake.state.files.set(path, tagged({}));
      await pick(path);
    }
    type("Dal címe", title);
    await act(async () => fireEvent.click(primary()));
    expect(q(".login-error")!.textContent).toBe("Válassz zenefájlt és adj meg címet.");
    expect(fake.state.uploads).toEqual([]);
    expect(props.onAdded).not.toHaveBeenCalled();
  });

  it("uploads the audio, stores the trimmed row and an unknown artist, then reports the add", async () => {
    fake.state.files.set("C:\\Zene\\Dal #1.wav", tagged({}));
    let release!: () => void;
    fake.state.insertGate = new Promise((r) => (release = r));
    const { pick, type, primary, button, q, props } = setup();
    await pick("C:\\Zene\\Dal #1.wav");
    await waitFor(() => expect(fake.state.calls.length).toBe(2));
    type("Dal címe", "  Első dal  ");
    type("Ki csinálta?", "   ");
    await act(async () => fireEvent.click(primary()));
    expect(primary().textContent).toBe("Feltöltés...");
    expect(button("Mégse")!.disabled).toBe(true);
    clickOn(q(".modal-overlay")!);
    expect(props.onCancel).not.toHaveBeenCalled();
    await act(async () => release());
    await waitFor(() => expect(props.onAdded).toHaveBeenCalledTimes(1));
    expect(fake.state.uploads).toHaveLength(1);
    expect(fake.state.uploads[0]).toMatch(/^audio\/\d+_[0-9a-z]*_Dal #1\.wav$/);
    expect(fake.state.rows).toEqual([
      {
        title: "Első dal",
        artist: "Ismeretlen előadó",
        uploaded_by: "anna",
        file_url: expect.stringMatching(/^http:\/\/store\.test\/Zarvik-music\/audio\/\d+_[0-9a-z]*_Dal%20%231\.wav$/),
        cover_url: "",
        is_private: false,
      },
    ]);
    expect(primary().textContent).toBe("Feltöltés...");
  });

  it("shows the failure, keeps every field and can send again", async () => {
    fake.state.files.set("/z/a.wav", tagged({ title: "Dal", artist: "Anna" }));
    fake.state.insertError = { message: "new row violates row-level security policy" };
    const { pick, type, primary, q, props, inputByPlaceholder } = setup();
    await pick("/z/a.wav");
    await waitFor(() => expect(inputByPlaceholder("Dal címe")!.value).toBe("Dal"));
    type("https://... vagy tallózás", "https://i.test/c.jpg");
    fireEvent.click(q(".modal-privacy-toggle input")!);
    await act(async () => fireEvent.click(primary()));
    await waitFor(() => expect(q(".login-error")!.textContent).toBe("Nem sikerült feltölteni. Próbáld újra."));
    expect(primary().disabled).toBe(false);
    expect(primary().textContent).toBe("Hozzáadás");
    expect(inputByPlaceholder("Dal címe")!.value).toBe("Dal");
    expect(inputByPlaceholder("Ki csinálta?")!.value).toBe("Anna");
    expect(inputByPlaceholder("https://... vagy tallózás")!.value).toBe("https://i.test/c.jpg");
    expect(q<HTMLInputElement>(".modal-privacy-toggle input")!.checked).toBe(true);
    expect(props.onAdded).not.toHaveBeenCalled();

    fake.state.insertError = null;
    await act(async () => fireEvent.click(primary()));
    await waitFor(() => expect(props.onAdded).toHaveBeenCalledTimes(1));
    expect(fake.state.uploads.filter((u) => u.startsWith("audio/"))).toHaveLength(2);
    expect(fake.state.rows).toEqual([
      expect.objectContaining({ title: "Dal", artist: "Anna", cover_url: "https://i.test/c.jpg", is_private: true }),
    ]);
  });

  it("shows the embedded picture for a cover picked from disk, and uploads the picked one", async () => {
    fake.state.files.set("/z/a.wav", tagged({ title: "Dal", picture }));
    fake.state.files.set("C:\\Képek\\borító.jpg", new Uint8Array([0xff, 0xd8, 0xff]));
    const { pick, q, primary, props, inputByPlaceholder, texts } = setup();
    await pick("/z/a.wav");
    await waitFor(() => expect(q(".modal-cover-preview img")).not.toBeNull());
    fake.state.dialogAnswers.push("C:\\Képek\\borító.jpg");
    await act(async () => fireEvent.click(q('button[title="Tallózás a discről"]')!));
    expect(fake.state.calls.at(-1)).toEqual({
      command: "plugin:dialog|open",
      args: { options: { multiple: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }] } },
    });
    expect(inputByPlaceholder("https://... vagy tallózás")!.value).toBe("C:\\Képek\\borító.jpg");
    expect(q(".modal-cover-preview img")!.getAttribute("src")).toBe("blob:preview-1");
    expect(texts()).not.toContain("A zenefájlból kiolvasott borítókép lesz használva.");
    await act(async () => fireEvent.click(primary()));
    await waitFor(() => expect(props.onAdded).toHaveBeenCalled());
    expect(fake.state.uploads.map((u) => u.replace(/\/\d+_[0-9a-z]*_/, "/"))).toEqual(["audio/a.wav", "covers/borító.jpg"]);
  });

  it("previews a typed address and hides an image that fails to load", () => {
    const { type, q } = setup();
    type("https://... vagy tallózás", "https://i.test/nincs.jpg");
    const img = q<HTMLImageElement>(".modal-cover-preview img")!;
    expect(img.getAttribute("src")).toBe("https://i.test/nincs.jpg");
    fireEvent.error(img);
    expect(img.style.display).toBe("none");
    expect(q(".modal-cover-preview")).not.toBeNull();
  });
});

describe("AddSongModal link lookup", () => {
  const lookup = async (view: ReturnType<typeof setup>, link: string) => {
    view.type("https://...", link);
    await act(async () => fireEvent.click(view.button("Lekérés")!));
  };

  it("names an unsupported link and sends nothing", async () => {
    const fetchFn = vi.fn();
    vi.stubGlobal("fetch", fetchFn);
    const view = setup();
    await lookup(view, "https://open.spotify.com/album/1");
    expect(view.texts()).toContain("Ez nem egy támogatott link (Spotify, YouTube vagy SoundCloud kell).");
    expect(fetchFn).not.toHaveBeenCalled();
  });

  it("fills title, artist and cover from a YouTube answer, over a cover picked from disk", async () => {
    let answer!: (r: Response) => void;
    const fetchFn = vi.fn(() => new Promise<Response>((r) => (answer = r)));
    vi.stubGlobal("fetch", fetchFn);
    const view = setup();
    fake.state.dialogAnswers.push("/k/sajat.png");
    await act(async () => fireEvent.click(view.q('button[title="Tallózás a discről"]')!));
    await lookup(view, "  https://youtu.be/abc  ");
    expect(view.texts()).toContain("Lekérés...");
    expect(fetchFn).toHaveBeenCalledWith("https://www.youtube.com/oembed?url=https%3A%2F%2Fyoutu.be%2Fabc&format=json");
    await act(async () =>
      answer(new Response(JSON.stringify({ title: "Anna - Dal - Élő", author_name: "x", thumbnail_url: "https://i.test/t.jpg" }))),
    );
    await waitFor(() =>
      expect(view.texts()).toContain("Cím, előadó és borítókép kitöltve. A zene hangját még mindig neked kell megadnod (fájl vagy link)."),
    );
    expect(view.inputByPlaceholder("Dal címe")!.value).toBe("Dal - Élő");
    expect(view.inputByPlaceholder("Ki csinálta?")!.value).toBe("Anna");
    expect(view.inputByPlaceholder("https://... vagy tallózás")!.value).toBe("https://i.test/t.jpg");
    // No longer a local file: the thumbnail shows in the preview.
    expect(view.q(".modal-cover-preview img")!.getAttribute("src")).toBe("https://i.test/t.jpg");
  });

  it("leaves the artist alone for Spotify", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ title: "Dal", thumbnail_url: "" }))));
    const view = setup();
    view.type("Ki csinálta?", "Saját");
    await lookup(view, "https://open.spotify.com/track/123");
    await waitFor(() => expect(view.inputByPlaceholder("Dal címe")!.value).toBe("Dal"));
    expect(view.inputByPlaceholder("Ki csinálta?")!.value).toBe("Saját");
    expect(view.texts()).toContain(
      "Cím és borítókép kitöltve. Az előadót Spotify-ról nem tudjuk lekérni — azt add meg kézzel. A zene hangját is neked kell megadnod (fájl vagy link).",
    );
  });

  it("reports a failed lookup and changes no field", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("nope", { status: 500 })));
    const view = setup();
    view.type("Dal címe", "Marad");
    await lookup(view, "https://soundcloud.com/a/b");
    await waitFor(() => expect(view.texts()).toContain("Nem sikerült lekérni az adatokat."));
    expect(view.inputByPlaceholder("Dal címe")!.value).toBe("Marad");
  });
});
