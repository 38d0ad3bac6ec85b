// Play positions as m:ss. An audio element reports Infinity for streams of
// unknown length; that reads as "0:00" too, like any value we cannot show.
export function formatTime(seconds: number): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "0:00";
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds % 60);
  return `${minutes}:${rest < 10 ? "0" : ""}${rest}`;
}

const HEX_COLOUR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

export function hexToRgba(colour: string, alpha: number): string {
  if (typeof colour !== "string" || !HEX_COLOUR.test(colour)) return colour;
  let digits = colour.slice(1);
  if (digits.length === 3) digits = digits.split("").map((d) => d + d).join("");
  const value = parseInt(digits, 16);
  const red = (value >> 16) & 0xff;
  const green = (value >> 8) & 0xff;
  const blue = value & 0xff;
  return `rgba(${red},${green},${blue},${String(alpha)})`;
}

export function toAudioVolume(volume: number): number {
  if (volume < 0) return 0;
  if (volume > 1) return 1;
  return volume;
}
