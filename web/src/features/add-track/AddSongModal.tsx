import { useEffect, useReducer } from "react";
import { Icon } from "../../ui/Icon";
import { guessTitle, lastPathPart } from "./trackFiles";
import { isNotAudio, readTags, singleTagUpdate, type FileTags } from "./tags";
import { pickAudioFiles, pickImageFile, readWholeFile } from "../../shell/files";
import { addBulkTracks, addSingleTrack, type SkippedFile } from "./addTracks";
import { LINK_STATUS, fetchOembed, linkAnswerChanges, linkRequestOf } from "./linkLookup";
import { hideBrokenImage } from "../../ui/hideBrokenImage";
import { DialogFrame } from "../../ui/DialogFrame";
import {
  addSongReducer,
  initialAddSongState,
  isBulk,
  isBusy,
  type AddSongError,
  type AddSongEvent,
  type SinglePick,
} from "./addSongState";

export interface AddSongModalProps {
  accentColor: string;
  uploadedBy: string;
  onCancel: () => void;
  onAdded: () => void;
}

export const ADD_SONG_TEXT = {
  missingInput: "Válassz zenefájlt és adj meg címet.",
  uploadFailed: "Nem sikerült feltölteni. Próbáld újra.",
  readFailed: "Nem sikerült beolvasni a zenefájlt.",
  notAudio: "Ez a fájl nem hangfájl, ezért nem tölthető fel. Válassz MP3, WAV, FLAC vagy OGG fájlt.",
  noFile: "Fájl(ok) kiválasztása — akár egyszerre több is",
  embeddedCoverNote: "A zenefájlból kiolvasott borítókép lesz használva.",
  bulkNote: "Több fájl esetén a cím/előadó/borító automatikusan a fájlokból (ID3 adatok) töltődik ki.",
  bulkNoneAdded: "Egyik fájl sem került fel.",
  bulkNotAudio: "Nem hangfájl:",
  bulkFailed: "Nem sikerült feltölteni:",
  bulkPickAudio: "Válassz MP3, WAV, FLAC vagy OGG fájlt.",
  bulkRetry: "Próbáld újra.",
} as const;

/** The message of a bulk add that added nothing: which files were left out, and why. */
export function bulkSkippedText(skipped: readonly SkippedFile[]): string {
  const names = (reason: SkippedFile["reason"]) =>
    skipped.filter((s) => s.reason === reason).map((s) => lastPathPart(s.path));
  const notAudio = names("notAudio");
  const failed = names("failed");
  const parts: string[] = [ADD_SONG_TEXT.bulkNoneAdded];
  if (notAudio.length > 0) parts.push(`${ADD_SONG_TEXT.bulkNotAudio} ${notAudio.join(", ")}.`);
  if (failed.length > 0) parts.push(`${ADD_SONG_TEXT.bulkFailed} ${failed.join(", ")}.`);
  parts.push(failed.length > 0 ? ADD_SONG_TEXT.bulkRetry : ADD_SONG_TEXT.bulkPickAudio);
  return parts.join(" ");
}

const errorTextOf = (error: AddSongError): string =>
  error.kind === "none" ? "" : error.kind === "bulkSkipped" ? error.text : ADD_SONG_TEXT[error.kind];

// Reads the picked file and its tags; `isCurrent` turns false once another choice replaces the pick.
async function readPick(pick: SinglePick, isCurrent: () => boolean, dispatch: (event: AddSongEvent) => void) {
  let bytes: Uint8Array;
  try {
    bytes = await readWholeFile(pick.path);
  } catch {
    if (isCurrent()) dispatch({ type: "fileUnreadable", pick });
    return;
  }
  if (!isCurrent()) return;
  dispatch({ type: "fileRead", pick, bytes });

  let tags: FileTags | null;
  try {
    tags = await readTags(bytes);
  } catch (error) {
    if (!isCurrent()) return;
    if (isNotAudio(error)) {
      dispatch({ type: "fileNotAudio", pick });
      return;
    }
    tags = null;
  }
  if (!isCurrent()) return;
  const update = singleTagUpdate(tags, pick.titleWasEmpty);
  const previewUrl =
    update.picture === null ? "" : URL.createObjectURL(new Blob([update.picture.bytes as BlobPart], { type: update.picture.type }));
  dispatch({ type: "tagsRead", pick, update, previewUrl });
}

export function AddSongModal({ accentColor, uploadedBy, onCancel, onAdded }: AddSongModalProps) {
  const [state, dispatch] = useReducer(addSongReducer, initialAddSongState);
  const { files, phase, title, artist, coverInput, coverIsLocal, embeddedCover, linkInput, linkStatus, isPrivate } = state;
  const bulk = isBulk(state);
  const busy = isBusy(state);
  const errorText = errorTextOf(state.error);

  // Only the latest pick may fill the fields: an earlier, slower read must not
  // put its bytes under the later file's name.
  const pick = files.name === "single" ? files.pick : null;
  useEffect(() => {
    if (pick === null) return;
    let current = true;
    void readPick(pick, () => current, dispatch);
    return () => {
      current = false;
    };
  }, [pick]);

  const previewUrl = embeddedCover.url;
  useEffect(
    () => () => {
      if (previewUrl !== "") URL.revokeObjectURL(previewUrl);
    },
    [previewUrl],
  );

  const bulkPaths = files.name === "bulk" ? files.paths : [];
  const audioPath = files.name === "single" ? files.audioPath : "";
  const coverPreview = (coverIsLocal ? "" : coverInput) || embeddedCover.url;

  const pickAudio = async () => {
    const titleWasEmpty = title === "";
    let paths: string[];
    try {
      paths = await pickAudioFiles();
    } catch {
      return;
    }
    if (paths.length === 0) return;
    dispatch({ type: "audioPicked", paths, titleWasEmpty });
  };

  const pickCover = async () => {
    let path: string | null;
    try {
      path = await pickImageFile();
    } catch {
      return;
    }
    if (path === null) return;
    dispatch({ type: "coverPicked", path });
  };

  const lookupLink = async () => {
    const request = linkRequestOf(linkInput.trim());
    if (request === null) {
      dispatch({ type: "linkStatus", text: LINK_STATUS.unsupported });
      return;
    }
    dispatch({ type: "linkStatus", text: LINK_STATUS.pending });
    const answer = await fetchOembed(request.url);
    if (answer === null) {
      dispatch({ type: "linkStatus", text: LINK_STATUS.failed });
      return;
    }
    dispatch({ type: "linkAnswered", changes: linkAnswerChanges(request.kind, answer) });
  };

  const submitSingle = async () => {
    if (files.name !== "single" || files.audioPath === "" || files.audioBytes === null || title.trim() === "") {
      dispatch({ type: "singleRefused" });
      return;
    }
    dispatch({ type: "singleStarted" });
    try {
      await addSingleTrack({
        audioPath: files.audioPath,
        audioBytes: files.audioBytes,
        title,
        artist,
        uploadedBy,
        isPrivate,
        coverInput,
        coverIsLocal,
        embeddedCoverBytes: embeddedCover.bytes,
        embeddedCoverType: embeddedCover.type,
      });
    } catch {
      dispatch({ type: "singleFailed" });
      return;
    }
    onAdded();
  };

  const submitBulk = async () => {
    const paths = bulkPaths;
    dispatch({ type: "bulkStarted", total: paths.length });
    const result = await addBulkTracks(paths, uploadedBy, isPrivate, (done, total) => dispatch({ type: "bulkProgress", done, total }));
    if (result.added === 0) {
      dispatch({ type: "bulkAddedNothing", text: bulkSkippedText(result.skipped) });
      return;
    }
    onAdded();
  };

  const fileLabel = bulk
    ? bulkPaths.length + " fájl kiválasztva"
    : audioPath !== ""
      ? guessTitle(audioPath)
      : ADD_SONG_TEXT.noFile;
  const primaryLabel = busy ? "Feltöltés..." : bulk ? bulkPaths.length + " zene hozzáadása" : "Hozzáadás";

  return (
    <DialogFrame className="modal" onClose={() => !busy && onCancel()}>
      <h3 className="modal-title">Zene hozzáadása</h3>

      {!bulk && (
        <>
          <label className="modal-label">Zene infó linkből (Spotify / YouTube / SoundCloud — cím + előadó + borító)</label>
          <div style={{ display: "flex", gap: "8px" }}>
            <input
              className="modal-input"
              style={{ flex: 1 }}
              value={linkInput}
              placeholder="https://..."
              onChange={(event) => dispatch({ type: "linkTyped", text: event.target.value })}
            />
            <button type="button" className="btn" onClick={() => void lookupLink()}>
              Lekérés
            </button>
          </div>
          {linkStatus !== "" && <p style={{ fontSize: "11px", color: "#999", margin: "4px 0 0 0" }}>{linkStatus}</p>}
        </>
      )}

      <label className="modal-label">Zenefájl(ok)</label>
      <button type="button" className="btn btn-file-pick" style={{ width: "100%" }} onClick={() => void pickAudio()}>
        <Icon name={bulk ? "music" : "image"} size={16} />
        <span className="file-pick-label">{fileLabel}</span>
      </button>

      {bulk && (
        <>
          <div className="bulk-file-list">
            {bulkPaths.map((path, index) => (
              <div className="bulk-file-row" key={index + "\u0000" + path}>
                <span>{guessTitle(path)}</span>
                <button type="button" className="bulk-remove-btn" disabled={busy} onClick={() => dispatch({ type: "bulkPathRemoved", index })}>
                  <Icon name="close" size={12} />
                </button>
              </div>
            ))}
          </div>
          <p style={{ fontSize: "11px", color: "#888", margin: "6px 0 0 0" }}>{ADD_SONG_TEXT.bulkNote}</p>
        </>
      )}

      {!bulk && (
        <>
          {coverPreview !== "" && (
            <div className="modal-cover-preview">
              <img key={coverPreview} src={coverPreview} alt="" onError={hideBrokenImage} />
            </div>
          )}
          {embeddedCover.url !== "" && coverInput === "" && (
            <p style={{ fontSize: "11px", color: "#888", margin: "4px 0 0 0" }}>{ADD_SONG_TEXT.embeddedCoverNote}</p>
          )}
          <label className="modal-label">Cím</label>
          <input
            className="modal-input"
            value={title}
            placeholder="Dal címe"
            onChange={(event) => dispatch({ type: "titleTyped", text: event.target.value })}
          />
          <label className="modal-label">Előadó</label>
          <input
            className="modal-input"
            value={artist}
            placeholder="Ki csinálta?"
            onChange={(event) => dispatch({ type: "artistTyped", text: event.target.value })}
          />
          <label className="modal-label">Borítókép felülírása (opcionális)</label>
          <div style={{ display: "flex", gap: "8px" }}>
            <input
              className="modal-input"
              style={{ flex: 1 }}
              value={coverInput}
              placeholder="https://... vagy tallózás"
              onChange={(event) => dispatch({ type: "coverTyped", text: event.target.value })}
            />
            <button type="button" className="btn" title="Tallózás a discről" onClick={() => void pickCover()}>
              <Icon name="image" size={15} />
            </button>
          </div>
        </>
      )}

      {errorText !== "" && <p className="login-error">{errorText}</p>}
      {phase.name === "uploadingBulk" && (
        <p style={{ fontSize: "12px", color: "#ccc", margin: "10px 0 0 0" }}>
          Feltöltve: {phase.done} / {phase.total}
        </p>
      )}

      <label className="modal-privacy-toggle">
        <input type="checkbox" checked={isPrivate} onChange={(event) => dispatch({ type: "privacySet", isPrivate: event.target.checked })} />
        <Icon name="lock" size={13} /> <span>Privát (csak neked látszik)</span>
      </label>

      <div className="modal-actions">
        <button type="button" className="btn" disabled={busy} onClick={onCancel}>
          Mégse
        </button>
        <button
          type="button"
          className="btn btn-primary"
          style={{ background: accentColor }}
          disabled={busy}
          onClick={() => void (bulk ? submitBulk() : submitSingle())}
        >
          {primaryLabel}
        </button>
      </div>
    </DialogFrame>
  );
}
