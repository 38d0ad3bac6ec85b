// A URL as a quoted CSS url() value. Local paths and stored cover addresses may
// hold parentheses, quotes or spaces, which would end a bare url( ) early.
export function cssUrl(url: string): string {
  return `url("${url.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}")`;
}
