import { Fragment, type ReactNode } from 'react';

// After these a path or an address may wrap: folder separators, the dot of an extension, and
// the marks that join a URL's parts.
const SEPARATOR = /([\\/.:?&=_-]+)/;

/**
 * A file name, path or address that wraps only after its separators ("C:\Users\…\settings.json"
 * never becomes "settin" / "gs.json"): a line-break opportunity follows each separator. Pair it
 * with `overflow-wrap: anywhere`, which then only splits a single part too long for the line.
 */
export function PathText({ text }: { text: string }): ReactNode {
  const parts = text.split(SEPARATOR);
  return parts.map((part, i) =>
    i % 2 === 1 ? (
      <Fragment key={i}>
        {part}
        <wbr />
      </Fragment>
    ) : (
      part
    ),
  );
}
