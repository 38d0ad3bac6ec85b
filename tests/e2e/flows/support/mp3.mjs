// MP3 files made in the test: MPEG-1 Layer III frames, mono at 44.1 kHz, each one silent (no
// side information, no main data), and no Xing, Info or VBRI header stating the length, so a
// player learns it only from the frames; optionally behind an ID3v2 tag of some size, as a
// cover picture makes it.

const SAMPLE_RATE = 44100;
const SAMPLES_PER_FRAME = 1152;
const BITRATE_INDEX = new Map([[32, 1], [40, 2], [48, 3], [56, 4], [64, 5], [80, 6], [96, 7], [112, 8], [128, 9], [160, 10], [192, 11], [224, 12], [256, 13], [320, 14]]);

/** An ID3v2.3 tag of `size` bytes after its header, all padding. */
function id3v2Tag(size) {
  const bytes = Buffer.alloc(10 + size);
  bytes.write("ID3", 0);
  bytes[3] = 3;
  // The size in four bytes of seven bits each.
  for (let i = 9, rest = size; i >= 6; i--, rest >>= 7) bytes[i] = rest & 0x7f;
  return bytes;
}

function frame(kbps) {
  const index = BITRATE_INDEX.get(kbps);
  if (!index) throw new Error(`no MPEG-1 Layer III bitrate of ${kbps} kb/s`);
  const bytes = Buffer.alloc(Math.floor((144000 * kbps) / SAMPLE_RATE));
  // Sync, MPEG-1, Layer III, no CRC; the bitrate, 44.1 kHz, no padding; mono.
  bytes[0] = 0xff;
  bytes[1] = 0xfb;
  bytes[2] = index << 4;
  bytes[3] = 0xc0;
  return bytes;
}

/**
 * About `seconds` of silence, with its exact length. `kbps(i, count)` gives frame i's bitrate: a
 * constant one, or one that changes along the file, so the first frames' rate tells the length
 * wrongly.
 */
export function headerlessMp3({ seconds, kbps = () => 128, tagBytes = 0 }) {
  const count = Math.round((seconds * SAMPLE_RATE) / SAMPLES_PER_FRAME);
  const frames = tagBytes > 0 ? [id3v2Tag(tagBytes)] : [];
  for (let i = 0; i < count; i++) frames.push(frame(kbps(i, count)));
  return { bytes: Buffer.concat(frames), seconds: (count * SAMPLES_PER_FRAME) / SAMPLE_RATE };
}
