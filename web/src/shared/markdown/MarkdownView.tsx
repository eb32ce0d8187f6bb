import { Fragment, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { desktop } from '../bridge';
import { useModalKeys } from '../modal_focus';
import { parseBlocks, type MarkdownBlock } from './blocks';
import { parseInline, type InlinePiece } from './inline';
import './markdown.css';

interface Picture {
  src: string;
  alt: string;
}

/** Inside the program a link goes to the system browser; elsewhere to a new tab. */
function openLink(event: MouseEvent<HTMLAnchorElement>, href: string) {
  const bridge = desktop();
  if (!bridge) return;
  event.preventDefault();
  bridge.openExternal(href).catch(() => undefined);
}

function Inline({ text, onPicture }: { text: string; onPicture: (p: Picture) => void }) {
  const pieces = useMemo(() => parseInline(text), [text]);
  return <>{pieces.map((piece, i) => renderPiece(piece, i, onPicture))}</>;
}

function renderPiece(piece: InlinePiece, key: number, onPicture: (p: Picture) => void): ReactNode {
  switch (piece.kind) {
    case 'code':
      return <code key={key}>{piece.text}</code>;
    case 'strong':
      return <strong key={key}>{piece.text}</strong>;
    case 'emphasis':
      return <em key={key}>{piece.text}</em>;
    case 'image':
      return (
        <img
          key={key}
          className="markdown-image"
          src={piece.src}
          alt={piece.alt}
          loading="lazy"
          onClick={() => onPicture({ src: piece.src, alt: piece.alt })}
        />
      );
    case 'link':
      return (
        <a key={key} href={piece.href} target="_blank" rel="noopener noreferrer" onClick={(e) => openLink(e, piece.href)}>
          {piece.label}
        </a>
      );
    default:
      return <Fragment key={key}>{piece.text}</Fragment>;
  }
}

function Block({ block, onPicture }: { block: MarkdownBlock; onPicture: (p: Picture) => void }) {
  const inline = (text: string) => <Inline text={text} onPicture={onPicture} />;
  switch (block.kind) {
    case 'code':
      return (
        <pre data-language={block.language || undefined}>
          <code>{block.code}</code>
        </pre>
      );
    case 'heading': {
      const Tag = `h${block.level}` as 'h1';
      return <Tag>{inline(block.text)}</Tag>;
    }
    case 'table':
      return (
        <div className="markdown-table-wrap">
          <table>
            <thead>
              <tr>
                {block.header.map((cell, c) => (
                  <th key={c}>{inline(cell)}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {block.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, c) => (
                    <td key={c}>{inline(cell)}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case 'quote':
      return <blockquote>{inline(block.text)}</blockquote>;
    case 'list': {
      const items = block.items.map((item, n) => <li key={n}>{inline(item)}</li>);
      return block.ordered ? <ol>{items}</ol> : <ul>{items}</ul>;
    }
    case 'rule':
      return <hr />;
    default:
      return <p>{inline(block.text)}</p>;
  }
}

function Lightbox({ picture, onClose }: { picture: Picture; onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  useModalKeys(dialog, onClose);
  return (
    <div ref={dialog} className="markdown-lightbox" role="dialog" aria-modal="true" aria-label={picture.alt} tabIndex={-1} onClick={onClose}>
      <button type="button" className="markdown-lightbox-close" aria-label="关闭图片" onClick={onClose}>
        ×
      </button>
      <img src={picture.src} alt={picture.alt} onClick={(e) => e.stopPropagation()} />
    </div>
  );
}

/** The tutorial Markdown as React elements, with a lightbox for its pictures. */
export function MarkdownView({ markdown, className }: { markdown: string; className?: string }) {
  const blocks = useMemo(() => parseBlocks(markdown), [markdown]);
  const [picture, setPicture] = useState<Picture | null>(null);
  return (
    <div className={`markdown-body${className ? ` ${className}` : ''}`}>
      {blocks.map((block, i) => (
        <Block key={i} block={block} onPicture={setPicture} />
      ))}
      {picture && <Lightbox picture={picture} onClose={() => setPicture(null)} />}
    </div>
  );
}
