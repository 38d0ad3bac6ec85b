import type { SingleTagUpdate } from "./tags";
import type { LinkChanges } from "./linkLookup";
import { guessTitle } from "./trackFiles";

/** One pick of a single file. Its reads report under it; once another pick replaces it, they are dropped. */
export interface SinglePick {
  path: string;
  titleWasEmpty: boolean;
  guessedTitle: string;
}

export type FileChoice =
  | { name: "single"; audioPath: string; audioBytes: Uint8Array | null; pick: SinglePick | null }
  | { name: "bulk"; paths: string[] };

export type Phase = { name: "editing" } | { name: "uploading" } | { name: "uploadingBulk"; done: number; total: number };

export type AddSongError =
  | { kind: "none" }
  | { kind: "missingInput" }
  | { kind: "uploadFailed" }
  | { kind: "readFailed" }
  | { kind: "notAudio" }
  | { kind: "bulkSkipped"; text: string };

export interface EmbeddedCover {
  url: string;
  bytes: Uint8Array | null;
  type: string;
}

export interface AddSongState {
  files: FileChoice;
  phase: Phase;
  error: AddSongError;
  title: string;
  artist: string;
  coverInput: string;
  coverIsLocal: boolean;
  embeddedCover: EmbeddedCover;
  linkInput: string;
  linkStatus: string;
  isPrivate: boolean;
}

export type AddSongEvent =
  | { type: "audioPicked"; paths: string[]; titleWasEmpty: boolean }
  | { type: "fileRead"; pick: SinglePick; bytes: Uint8Array }
  | { type: "fileUnreadable"; pick: SinglePick }
  | { type: "fileNotAudio"; pick: SinglePick }
  | { type: "tagsRead"; pick: SinglePick; update: SingleTagUpdate; previewUrl: string }
  | { type: "bulkPathRemoved"; index: number }
  | { type: "titleTyped"; text: string }
  | { type: "artistTyped"; text: string }
  | { type: "coverTyped"; text: string }
  | { type: "coverPicked"; path: string }
  | { type: "linkTyped"; text: string }
  | { type: "linkStatus"; text: string }
  | { type: "linkAnswered"; changes: LinkChanges }
  | { type: "privacySet"; isPrivate: boolean }
  | { type: "singleRefused" }
  | { type: "singleStarted" }
  | { type: "singleFailed" }
  | { type: "bulkStarted"; total: number }
  | { type: "bulkProgress"; done: number; total: number }
  | { type: "bulkAddedNothing"; text: string };

const NO_ERROR: AddSongError = { kind: "none" };

export const initialAddSongState: AddSongState = {
  files: { name: "single", audioPath: "", audioBytes: null, pick: null },
  phase: { name: "editing" },
  error: NO_ERROR,
  title: "",
  artist: "",
  coverInput: "",
  coverIsLocal: false,
  embeddedCover: { url: "", bytes: null, type: "" },
  linkInput: "",
  linkStatus: "",
  isPrivate: false,
};

export const isBulk = (state: AddSongState) => state.files.name === "bulk";
export const isBusy = (state: AddSongState) => state.phase.name !== "editing";

const withoutEmbeddedCover = (cover: EmbeddedCover): EmbeddedCover => ({ ...cover, url: "", bytes: null });

// The single file a read reports on, when that read's pick is still the chosen one.
function singleOf(state: AddSongState, pick: SinglePick) {
  return state.files.name === "single" && state.files.pick === pick ? state.files : null;
}

export function addSongReducer(state: AddSongState, event: AddSongEvent): AddSongState {
  switch (event.type) {
    case "audioPicked": {
      if (event.paths.length > 1) {
        // A message of the other mode is about files no longer chosen.
        return { ...state, files: { name: "bulk", paths: event.paths }, error: NO_ERROR };
      }
      const path = event.paths[0]!;
      const guessedTitle = guessTitle(path);
      const pick: SinglePick = { path, titleWasEmpty: event.titleWasEmpty, guessedTitle };
      return {
        ...state,
        files: { name: "single", audioPath: path, audioBytes: null, pick },
        // From bulk mode every message goes; otherwise the new choice answers only the unreadable file.
        error: isBulk(state) || state.error.kind === "readFailed" ? NO_ERROR : state.error,
        title: event.titleWasEmpty ? guessedTitle : state.title,
      };
    }
    case "fileRead": {
      const single = singleOf(state, event.pick);
      if (single === null) return state;
      return { ...state, files: { ...single, audioBytes: event.bytes } };
    }
    case "fileUnreadable": {
      const single = singleOf(state, event.pick);
      if (single === null) return state;
      const { titleWasEmpty, guessedTitle } = event.pick;
      return {
        ...state,
        files: { ...single, audioPath: "" },
        // The name of a file that is not taken must not stay as the title.
        title: titleWasEmpty && state.title === guessedTitle ? "" : state.title,
        embeddedCover: withoutEmbeddedCover(state.embeddedCover),
        error: { kind: "readFailed" },
      };
    }
    case "fileNotAudio": {
      const single = singleOf(state, event.pick);
      if (single === null) return state;
      // Refused here: uploaded, it would be a track that never plays.
      return {
        ...state,
        files: { ...single, audioPath: "", audioBytes: null },
        embeddedCover: withoutEmbeddedCover(state.embeddedCover),
        error: { kind: "notAudio" },
      };
    }
    case "tagsRead": {
      if (singleOf(state, event.pick) === null) return state;
      const { update, previewUrl } = event;
      return {
        ...state,
        error: state.error.kind === "notAudio" ? NO_ERROR : state.error,
        title: update.title ?? state.title,
        artist: update.artist ?? state.artist,
        embeddedCover:
          update.picture === null
            ? withoutEmbeddedCover(state.embeddedCover)
            : { url: previewUrl, bytes: update.picture.bytes, type: update.picture.type },
      };
    }
    case "bulkPathRemoved": {
      if (state.files.name !== "bulk") return state;
      const paths = state.files.paths.filter((_, i) => i !== event.index);
      if (paths.length > 1) return { ...state, files: { name: "bulk", paths } };
      // Back in single mode, without a file; the bulk add's message is about files no longer chosen.
      return { ...state, files: { name: "single", audioPath: "", audioBytes: null, pick: null }, error: NO_ERROR };
    }
    case "titleTyped":
      return { ...state, title: event.text };
    case "artistTyped":
      return { ...state, artist: event.text };
    case "coverTyped":
      return { ...state, coverInput: event.text, coverIsLocal: false };
    case "coverPicked":
      return { ...state, coverInput: event.path, coverIsLocal: true };
    case "linkTyped":
      return { ...state, linkInput: event.text };
    case "linkStatus":
      return { ...state, linkStatus: event.text };
    case "linkAnswered": {
      const { changes } = event;
      const cover = changes.coverInput === undefined ? {} : { coverInput: changes.coverInput, coverIsLocal: false };
      return {
        ...state,
        ...cover,
        title: changes.title ?? state.title,
        artist: changes.artist ?? state.artist,
        linkStatus: changes.status,
      };
    }
    case "privacySet":
      return { ...state, isPrivate: event.isPrivate };
    case "singleRefused":
      return { ...state, error: { kind: "missingInput" } };
    case "singleStarted":
      return { ...state, error: NO_ERROR, phase: { name: "uploading" } };
    case "singleFailed":
      return { ...state, error: { kind: "uploadFailed" }, phase: { name: "editing" } };
    case "bulkStarted":
      return { ...state, error: NO_ERROR, phase: { name: "uploadingBulk", done: 0, total: event.total } };
    case "bulkProgress":
      if (state.phase.name !== "uploadingBulk") return state;
      return { ...state, phase: { name: "uploadingBulk", done: event.done, total: event.total } };
    case "bulkAddedNothing":
      // Closing now would look like success.
      return { ...state, error: { kind: "bulkSkipped", text: event.text }, phase: { name: "editing" } };
  }
}
