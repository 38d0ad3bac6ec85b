import type { SVGProps } from "react";
import { paths, type IconName } from "./iconPaths";

export type { IconName };

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, "name"> {
  name: IconName | string;
  size?: number;
}

export function Icon({ name, size = 18, ...rest }: IconProps) {
  const shapes = Object.prototype.hasOwnProperty.call(paths, name) ? paths[name as IconName] : null;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {shapes}
    </svg>
  );
}
