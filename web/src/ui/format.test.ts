import { describe, expect, it } from "vitest";
import { formatTime, hexToRgba, toAudioVolume } from "./format";

describe("formatTime", () => {
  it.each([
    [0, "0:00"],
    [5.9, "0:05"],
    [59.99, "0:59"],
    [60, "1:00"],
    [125, "2:05"],
    [3600, "60:00"],
    [-1, "0:00"],
    [-0.5, "0:00"],
    [NaN, "0:00"],
    [Infinity, "0:00"],
    ["12" as unknown as number, "0:00"],
    [undefined as unknown as number, "0:00"],
  ])("%s -> %s", (input, expected) => {
    expect(formatTime(input)).toBe(expected);
  });
});

describe("hexToRgba", () => {
  it.each([
    ["#7c5cff", 0.15, "rgba(124,92,255,0.15)"],
    ["#7C5CFF", 0.2, "rgba(124,92,255,0.2)"],
    ["#fff", 0.5, "rgba(255,255,255,0.5)"],
    ["#AbC", 1, "rgba(170,187,204,1)"],
    ["#000000", 0, "rgba(0,0,0,0)"],
    ["#7c5cff80", 0.2, "#7c5cff80"],
    ["#7c5c", 0.2, "#7c5c"],
    ["7c5cff", 0.2, "7c5cff"],
    ["red", 0.2, "red"],
    ["#ggg", 0.2, "#ggg"],
    ["", 0.2, ""],
    [" #fff", 0.2, " #fff"],
  ])("%j with %s", (colour, alpha, expected) => {
    expect(hexToRgba(colour, alpha)).toBe(expected);
  });
});

describe("toAudioVolume", () => {
  it.each([
    [1.5, 1],
    [-0.2, 0],
    [0, 0],
    [1, 1],
    [0.37, 0.37],
  ])("%s -> %s", (input, expected) => {
    expect(toAudioVolume(input)).toBe(expected);
  });
});
