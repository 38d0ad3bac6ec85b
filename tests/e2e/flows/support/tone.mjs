// Test audio: a WAV sine tone to play, and the analysis of what the null sink's monitor heard.

import { toneWav } from "../../../../web/tests/e2e/support/seed.mjs";

/** A mono 16-bit PCM WAV file holding a sine tone at half of full scale. */
export function sineWav({ frequency, seconds, sampleRate = 22050 }) {
  return toneWav({ seconds, frequency, sampleRate, amplitude: Math.round(0.5 * 32767) });
}

/** Raw interleaved s16le bytes to the samples of one channel. */
export function channelSamples(bytes, channels = 1, channel = 0) {
  const frames = Math.floor(bytes.length / (2 * channels));
  const out = new Float64Array(frames);
  for (let i = 0; i < frames; i++) out[i] = bytes.readInt16LE((i * channels + channel) * 2);
  return out;
}

export function rms(samples) {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (const s of samples) sum += s * s;
  return Math.sqrt(sum / samples.length);
}

/**
 * The share of the signal's energy that lies at `frequency` (Goertzel): close to the
 * fraction of the recording in which that tone sounds, near 0 for any other tone or noise.
 */
export function toneShare(samples, frequency, sampleRate) {
  const n = samples.length;
  let energy = 0;
  for (const s of samples) energy += s * s;
  if (n === 0 || energy === 0) return 0;
  const w = (2 * Math.PI * frequency) / sampleRate;
  const coefficient = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (const x of samples) {
    const s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return power / ((n / 2) * energy);
}
