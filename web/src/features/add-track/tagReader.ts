type TagReader = typeof import("music-metadata-browser");

let reader: Promise<TagReader> | null = null;

/**
 * The tag reader, evaluated on its first use rather than while the page starts: with the Node
 * stream and Buffer code it brings, it is the largest part of the script, and no screen needs
 * it before a file is read.
 */
export function tagReader(): Promise<TagReader> {
  reader ??= import("./bufferGlobal")
    .then(() => import("music-metadata-browser"))
    .catch((error: unknown) => {
      reader = null;
      throw error;
    });
  return reader;
}
