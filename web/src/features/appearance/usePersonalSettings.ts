import { useCallback, useEffect, useRef, useState } from "react";
import { SETTINGS_KEYS, removeKey, writeFlag, writeText, type StoredSettings } from "../../storage/settings";
import { useLatest } from "../../ui/useLatest";
import { pickBackgroundFile } from "./appearancePickers";

export interface PersonalSettings {
  accentColor: string;
  setAccentColor(color: string): void;
  bgImage: string;
  bgIsVideo: boolean;
  pickBackground(): Promise<void>;
  clearBackground(): void;
  profileName: string;
  profilePic: string;
  /** `name` null keeps the profile name as it is (picture changes). */
  updateProfile(name: string | null, pic: string): void;
  dockedMode: boolean;
  toggleDockedMode(): void;
  closeDockedMode(): void;
}

/** The look and the profile of this machine, shared by every account, each change stored. */
export function usePersonalSettings(stored: StoredSettings): PersonalSettings {
  const [accentColor, setAccentColor] = useState(stored.accentColor);
  const [bgImage, setBgImage] = useState(stored.bgImage);
  const [bgIsVideo, setBgIsVideo] = useState(stored.bgIsVideo);
  const [profileName, setProfileName] = useState(stored.profileName);
  const [profilePic, setProfilePic] = useState(stored.profilePic);
  const [dockedMode, setDockedMode] = useState(stored.dockedMode);

  useEffect(() => writeText(SETTINGS_KEYS.accentColor, accentColor), [accentColor]);
  useEffect(() => writeFlag(SETTINGS_KEYS.dockedMode, dockedMode), [dockedMode]);
  useEffect(() => {
    if (bgImage === "") return;
    writeText(SETTINGS_KEYS.bgImage, bgImage);
    writeFlag(SETTINGS_KEYS.bgIsVideo, bgIsVideo);
  }, [bgImage, bgIsVideo]);

  // The name is read through a ref because a picture dialog answers after later renders.
  const profileNameNow = useRef(profileName);
  useLatest(profileNameNow, profileName);
  const updateProfile = useCallback((name: string | null, pic: string) => {
    const nextName = name ?? profileNameNow.current;
    setProfileName(nextName);
    setProfilePic(pic);
    writeText(SETTINGS_KEYS.profileName, nextName);
    if (pic !== "") writeText(SETTINGS_KEYS.profilePic, pic);
    else removeKey(SETTINGS_KEYS.profilePic);
  }, []);

  const pickBackground = useCallback(async () => {
    const picked = await pickBackgroundFile();
    if (picked === null) return;
    setBgIsVideo(picked.isVideo);
    setBgImage(picked.url);
  }, []);
  const clearBackground = useCallback(() => {
    setBgImage("");
    removeKey(SETTINGS_KEYS.bgImage);
  }, []);

  const toggleDockedMode = useCallback(() => setDockedMode((on) => !on), []);
  const closeDockedMode = useCallback(() => setDockedMode(false), []);

  return {
    accentColor,
    setAccentColor,
    bgImage,
    bgIsVideo,
    pickBackground,
    clearBackground,
    profileName,
    profilePic,
    updateProfile,
    dockedMode,
    toggleDockedMode,
    closeDockedMode,
  };
}
