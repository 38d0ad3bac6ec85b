import { fireEvent } from "@testing-library/react";

// A press on one element and a release on another, as a browser reports it:
// the click goes to the closest element that holds both.
export function pressAndRelease(down: Element, up: Element): void {
  fireEvent.mouseDown(down);
  fireEvent.mouseUp(up);
  let common: Element | null = down;
  while (common && !common.contains(up)) common = common.parentElement;
  if (common) fireEvent.click(common);
}

/** A plain click: press and release on the same element. */
export function clickOn(target: Element): void {
  pressAndRelease(target, target);
}
