import { useEffect, useRef, useState } from "react";
import { Icon } from "../../ui/Icon";
import { guessTitle, lastPathPart } from "./trackFiles";
import { isNotAudio, readTags, singleTagUpdate, type FileTags } from "./tags";
import { pickAudioFiles, pickImageFile, readWholeFile } from "../../shell/files";
import { addBulkTracks, addSingleTrack, type SkippedFile } from "./addTracks";
import { LINK_STATUS, fetchOembed, linkAnswerChanges, linkRequestOf } from "./linkLookup";
import { hideBrokenImage } from "../../ui/hideBrokenImage";
import { DialogFrame } from "../../ui/DialogFrame";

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

interface Progress {
  done: number;
  total: number;
}


export function AddSongModal({ accentColor, uploadedBy, onCancel, onAdded }: AddSongModalProps) {
  const [audioPath, setAudioPath] = useState("");
  const [audioBytes, setAudioBytes] = useState<Uint8Array | null>(null);
  const [title, setTitle] = useState("");
  const [artist, setArtist] = useState("");
  const [coverInput, setCoverInput] = useState("");
  const [coverIsLocal, setCoverIsLocal] = useState(false);
  const [embeddedCoverUrl, setEmbeddedCoverUrl] = useState("");
  const [embeddedCoverBytes, setEmbeddedCoverBytes] = useState<Uint8Array | null>(null);
  const [embeddedCoverType, setEmbeddedCoverType] = useState("");
  const [linkInput, setLinkInput] = useState("");
  const [linkStatus, setLinkStatus] = useState("");
  const [bulkPaths, setBulkPaths] = useState<string[]>([]);
  const [bulkProgress, setBulkProgress] = useState<Progress | null>(null);
  const [busy, setBusy] = useState(false);
  const [errorText, setErrorText] = useState("");
  const [isPrivate, setIsPrivate] = useState(false);

  // Only the latest pick may fill the fields: an earlier, slower read must not
  // put its bytes under the later file's name.
  const pickSeq = useRef(0);
  const previewUrl = useRef("");
  const showEmbeddedPreview = (url: string) => {
    if (previewUrl.current !== "") URL.revokeObjectURL(previewUrl.current);
    previewUrl.current = url;
    setEmbeddedCoverUrl(url);
  };
  useEffect(
    () => () => {
      if (previewUrl.current !== "") URL.revokeObjectURL(previewUrl.current);
    },
    [],
  );

  const isBulk = bulkPaths.length > 1;
  const coverPreview = (coverIsLocal ? "" : coverInput) || embeddedCoverUrl;

  const clearEmbeddedCover = () => {
    showEmbeddedPreview("");
    setEmbeddedCoverBytes(null);
  };

  const pickAudio = async () => {
    const titleWasEmpty = title === "";
    let paths: string[];
    try {
      paths = await pickAudioFiles();
    } catch {
      return;
    }
    if (paths.length === 0) return;
    const seq = ++pickSeq.current;
    if (paths.length > 1 || isBulk) {
      // A message of the other mode is about files no longer chosen.
      setErrorText("");
    } else {
      // A new choice answers the unreadable file; its message goes with it.
      setErrorText((shown) => (shown === ADD_SONG_TEXT.readFailed ? "" : shown));
    }
    if (paths.length > 1) {
      setBulkPaths(paths);
      setAudioPath("");
      setAudioBytes(null);
      return;
    }
    const path = paths[0]!;
    setBulkPaths([]);
    setAudioPath(path);
    setAudioBytes(null);
    const guessed = guessTitle(path);
    if (titleWasEmpty) setTitle(guessed);

    let bytes: Uint8Array;
    try {
      bytes = await readWholeFile(path);
    } catch {
      if (seq !== pickSeq.current) return;
      setAudioPath("");
      // The name of a file that is not taken must not stay as the title.
      if (titleWasEmpty) setTitle((current) => (current === guessed ? "" : current));
      clearEmbeddedCover();
      setErrorText(ADD_SONG_TEXT.readFailed);
      return;
    }
    if (seq !== pickSeq.current) return;
    setAudioBytes(bytes);

    let tags: FileTags | null;
    try {
      tags = await readTags(bytes);
    } catch (error) {
      if (seq !== pickSeq.current) return;
      if (isNotAudio(error)) {
        // Refused here: uploaded, it would be a track that never plays.
        setAudioPath("");
        setAudioBytes(null);
        clearEmbeddedCover();
        setErrorText(ADD_SONG_TEXT.notAudio);
        return;
      }
      tags = null;
    }
    if (seq !== pickSeq.current) return;
    setErrorText((text) => (text === ADD_SONG_TEXT.notAudio ? "" : text));
    const update = singleTagUpdate(tags, titleWasEmpty);
    if (update.title !== undefined) setTitle(update.title);
    if (update.artist !== undefined) setArtist(update.artist);
    if (update.picture === null) {
      clearEmbeddedCover();
    } else {
      setEmbeddedCoverBytes(update.picture.bytes);
      setEmbeddedCoverType(update.picture.type);
      showEmbeddedPreview(URL.createObjectURL(new Blob([update.picture.bytes as BlobPart], { type: update.picture.type })));
    }
  };

  const pickCover = async () => {
    let path: string | null;
    try {
      path = await pickImageFile();
    } catch {
      return;
    }
    if (path === null) return;
    setCoverInput(path);
    setCoverIsLocal(true);
  };

  const editCover = (text: string) => {
    setCoverInput(text);
    setCoverIsLocal(false);
  };

  const lookupLink = async () => {
    const request = linkRequestOf(linkInput.trim());
    if (request === null) {
      setLinkStatus(LINK_STATUS.unsupported);
      return;
    }
    setLinkStatus(LINK_STATUS.pending);
    const answer = await fetchOembed(request.url);
    if (answer === null) {
      setLinkStatus(LINK_STATUS.failed);
      return;
    }
    const changes = linkAnswerChanges(request.kind, answer);
    if (changes.coverInput !== undefined) {
      setCoverInput(changes.coverInput);
      setCoverIsLocal(false);
    }
    if (changes.title !== undefined) setTitle(changes.title);
    if (changes.artist !== undefined) setArtist(changes.artist);
    setLinkStatus(changes.status);
  };

  const submitSingle = async () => {
    if (audioPath === "" || audioBytes === null || title.trim() === "") {
      setErrorText(ADD_SONG_TEXT.missingInput);
      return;
    }
    setErrorText("");
    setBusy(true);
    try {
      await addSingleTrack({
        audioPath,
        audioBytes,
        title,
        artist,
        uploadedBy,
        isPrivate,
        coverInput,
        coverIsLocal,
        embeddedCoverBytes,
        embeddedCoverType,
      });
    } catch {
      setErrorText(ADD_SONG_TEXT.uploadFailed);
      setBusy(false);
      return;
    }
    onAdded();
  };

  const submitBulk = async () => {
    const paths = bulkPaths;
    setErrorText("");
    setBusy(true);
    setBulkProgress({ done: 0, total: paths.length });
    const result = await addBulkTracks(paths, uploadedBy, isPrivate, (done, total) => setBulkProgress({ done, total }));
    if (result.added === 0) {
      // Closing now would look like success.
      setBulkProgress(null);
      setErrorText(bulkSkippedText(result.skipped));
      setBusy(false);
      return;
    }
    onAdded();
  };

  const removeBulkPath = (index: number) => {
    // Back in single mode, the bulk add's message is about files no longer chosen.
    if (bulkPaths.length - 1 <= 1) setErrorText("");
    setBulkPaths((current) => current.filter((_, i) => i !== index));
  };

  const fileLabel = isBulk
    ? bulkPaths.length + " fájl kiválasztva"
    : audioPath !== ""
      ? guessTitle(audioPath)
      : ADD_SONG_TEXT.noFile;
  const primaryLabel = busy ? "Feltöltés..." : isBulk ? bulkPaths.length + " zene hozzáadása" : "Hozzáadás";

  return (
    <DialogFrame className="modal" onClose={() => !busy && onCancel()}>
      <h3 className="modal-title">Zene hozzáadása</h3>

      {!isBulk && (
        <>
          <label className="modal-label">Zene infó linkből (Spotify / YouTube / SoundCloud — cím + előadó + borító)</label>
          <div style={{ display: "flex", gap: "8px" }}>
            <input
              className="modal-input"
              style={{ flex: 1 }}
              value={linkInput}
              placeholder="https://..."
              onChange={(event) => setLinkInput(event.target.value)}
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
        <Icon name={isBulk ? "music" : "image"} size={16} />
        <span className="file-pick-label">{fileLabel}</span>
      </button>

      {isBulk && (
        <>
          <div className="bulk-file-list">
            {bulkPaths.map((path, index) => (
              <div className="bulk-file-row" key={index + "\u0000" + path}>
                <span>{guessTitle(path)}</span>
                <button type="button" className="bulk-remove-btn" disabled={busy} onClick={() => removeBulkPath(index)}>
                  <Icon name="close" size={12} />
                </button>
              </div>
            ))}
          </div>
          <p style={{ fontSize: "11px", color: "#888", margin: "6px 0 0 0" }}>{ADD_SONG_TEXT.bulkNote}</p>
        </>
      )}

      {!isBulk && (
        <>
          {coverPreview !== "" && (
            <div className="modal-cover-preview">
              <img key={coverPreview} src={coverPreview} alt="" onError={hideBrokenImage} />
            </div>
          )}
          {embeddedCoverUrl !== "" && coverInput === "" && (
            <p style={{ fontSize: "11px", color: "#888", margin: "4px 0 0 0" }}>{ADD_SONG_TEXT.embeddedCoverNote}</p>
          )}
          <label className="modal-label">Cím</label>
          <input
            className="modal-input"
            value={title}
            placeholder="Dal címe"
            onChange={(event) => setTitle(event.target.value)}
          />
          <label className="modal-label">Előadó</label>
          <input
            className="modal-input"
            value={artist}
            placeholder="Ki csinálta?"
            onChange={(event) => setArtist(event.target.value)}
          />
          <label className="modal-label">Borítókép felülírása (opcionális)</label>
          <div style={{ display: "flex", gap: "8px" }}>
            <input
              className="modal-input"
              style={{ flex: 1 }}
              value={coverInput}
              placeholder="https://... vagy tallózás"
              onChange={(event) => editCover(event.target.value)}
            />
            <button type="button" className="btn" title="Tallózás a discről" onClick={() => void pickCover()}>
              <Icon name="image" size={15} />
            </button>
          </div>
        </>
      )}

      {errorText !== "" && <p className="login-error">{errorText}</p>}
      {bulkProgress !== null && (
        <p style={{ fontSize: "12px", color: "#ccc", margin: "10px 0 0 0" }}>
          Feltöltve: {bulkProgress.done} / {bulkProgress.total}
        </p>
      )}

      <label className="modal-privacy-toggle">
        <input type="checkbox" checked={isPrivate} onChange={(event) => setIsPrivate(event.target.checked)} />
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
          onClick={() => void (isBulk ? submitBulk() : submitSingle())}
        >
          {primaryLabel}
        </button>
      </div>
    </DialogFrame>
  );
}
