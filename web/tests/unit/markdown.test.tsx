import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { MarkdownView } from '../../src/shared/markdown/MarkdownView';
import { parseInline } from '../../src/shared/markdown/inline';
import { exportPicture, hasTransparency, imageMarkdown, insertAtCursor, scaledSize } from '../../src/shared/markdown/images';

const html = (markdown: string) =>
  renderToStaticMarkup(<MarkdownView markdown={markdown} />)
    .replace(/^<div class="markdown-body">/, '')
    .replace(/<\/div>$/, '');

describe('Markdown blocks', () => {
  it.each([
    ['fence with a language', '```ts \nconst a = 1;\n  b\n```\nafter', '<pre data-language="ts"><code>const a = 1;\n  b</code></pre><p>after</p>'],
    ['fence without a language', '  ```\nx\n  ```', '<pre><code>x</code></pre>'],
    ['unclosed fence runs to the end', '```sh\nnpm i\n\n# not a heading', '<pre data-language="sh"><code>npm i\n\n# not a heading</code></pre>'],
    ['six # make a heading', '###### six', '<h6>six</h6>'],
    ['seven # do not', '####### seven', '<p>####### seven</p>'],
    ['a heading needs a blank after #', '#tag', '<p>#tag</p>'],
    ['CR LF and CR line ends', '# a\r\nb\rc', '<h1>a</h1><p>b c</p>'],
    [
      'table rows padded and cut to the header',
      '| A | B |\n|:---|---:|\n| 1 |\n| 1 | 2 | 3 |\nnext',
      '<div class="markdown-table-wrap"><table><thead><tr><th>A</th><th>B</th></tr></thead><tbody>' +
        '<tr><td>1</td><td></td></tr><tr><td>1</td><td>2</td></tr></tbody></table></div><p>next</p>',
    ],
    ['table separator without bars', 'A | B\n---|---\nx | y', '<div class="markdown-table-wrap"><table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>x</td><td>y</td></tr></tbody></table></div>'],
    ['quote lines joined', '> one\n  >two\n>  three', '<blockquote>one two  three</blockquote>'],
    ['unordered markers, indented items in the same list', '- a\n+ b\n   * c\n1. d', '<ul><li>a</li><li>b</li><li>c</li></ul><ol><li>d</li></ol>'],
    ['ordered with . and )', '1. a\n2) b', '<ol><li>a</li><li>b</li></ol>'],
    ['"- - -" is a one-item list', '- - -', '<ul><li>- -</li></ul>'],
    ['"***" is a rule', '***\n_ _ _', '<hr/><hr/>'],
    ['mixed rule characters are text', '-*-', '<p>-*-</p>'],
    ['a paragraph runs over table and rule lines', 'one\na | b\n---\ntwo', '<p>one a | b --- two</p>'],
    ['a paragraph stops at a heading', 'one\n# two', '<p>one</p><h1>two</h1>'],
    ['a paragraph stops at a fence', 'one\n```\ncode', '<p>one</p><pre><code>code</code></pre>'],
    ['a paragraph stops at a quote', 'one\n  > q', '<p>one</p><blockquote>q</blockquote>'],
    ['a paragraph stops at an item', 'one\n  12. item', '<p>one</p><ol><li>item</li></ol>'],
    ['an indented heading continues a paragraph', 'one\n # two', '<p>one # two</p>'],
    ['HTML is text', '<b>x</b> <img src=x onerror=alert(1)>', '<p>&lt;b&gt;x&lt;/b&gt; &lt;img src=x onerror=alert(1)&gt;</p>'],
  ])('%s', (_name, markdown, want) => {
    expect(html(markdown)).toBe(want);
  });
});

describe('Markdown inline forms', () => {
  it.each([
    ['forms in order', 'a `c*d*` **s** *e* [l](https://x.test/)', '<p>a <code>c*d*</code> <strong>s</strong> <em>e</em> <a href="https://x.test/" target="_blank" rel="noopener noreferrer">l</a></p>'],
    ['image before link', '![pic](https://x.test/a.png)', '<p><img class="markdown-image" src="https://x.test/a.png" alt="pic" loading="lazy"/></p>'],
    ['empty alt becomes 教程图片', '![](http://x.test/a.png)', '<p><img class="markdown-image" src="http://x.test/a.png" alt="教程图片" loading="lazy"/></p>'],
    ['upper-case HTTPS link kept', '[x]( HTTPS://X.TEST )', '<p><a href="HTTPS://X.TEST" target="_blank" rel="noopener noreferrer">x</a></p>'],
    ['ftp link is its label', '[get](ftp://x.test/f)', '<p>get</p>'],
    ['javascript link is its label', '[go](javascript:void 0)', '<p>go</p>'],
    ['file image is nothing', 'a![x](file:///etc/passwd)b', '<p>ab</p>'],
    ['svg data image is nothing', '![x](data:image/svg+xml;base64,PHN2Zz4=)', '<p></p>'],
    ['a target ends at the first )', '[a](https://x.test/(b)) c', '<p><a href="https://x.test/(b" target="_blank" rel="noopener noreferrer">a</a>) c</p>'],
    ['empty code and label stay text', '`` and [](https://x.test)', '<p>`` and [](https://x.test)</p>'],
    ['unpaired asterisks stay text', '** and', '<p>** and</p>'],
  ])('%s', (_name, markdown, want) => {
    expect(html(markdown)).toBe(want);
  });

  it.each(['png', 'jpeg', 'webp', 'gif', 'PNG'])('a Base64 %s data image is kept', (type) => {
    const src = `data:image/${type};BASE64,AAAA`;
    expect(parseInline(`![a](${src})`)).toEqual([{ kind: 'image', alt: 'a', src }]);
  });

  it.each([['data:image/png,AAAA'], ['data:image/bmp;base64,AAAA'], ['DATA:text/html;base64,AAAA'], ['//x.test/a.png']])(
    'image target %s fails the filter',
    (src) => {
      expect(parseInline(`x![a](${src})`)).toEqual([{ kind: 'text', text: 'x' }]);
    },
  );
});

describe('pasted pictures', () => {
  it.each([
    [4000, 2000, 1600, 800],
    [2000, 4000, 800, 1600],
    [1600, 900, 1600, 900],
    [300, 200, 300, 200],
    [10000, 3, 1600, 1],
  ])('%i × %i is drawn at %i × %i', (w, h, ww, wh) => {
    expect(scaledSize(w, h)).toEqual({ width: ww, height: wh });
  });

  // A canvas that encodes only the given types and falls back to PNG for any other, as the HTML
  // rules have it; the calls it was asked for are recorded.
  const canvasEncoding = (types: string[]) => {
    const calls: string[] = [];
    const encode = (type: string, quality?: number) => {
      calls.push(quality === undefined ? type : `${type} ${quality}`);
      return `data:${types.includes(type) ? type : 'image/png'};base64,AA`;
    };
    return { calls, encode };
  };
  it.each([
    ['WebP where it is encoded', ['image/png', 'image/webp', 'image/jpeg'], false, 'data:image/webp;base64,AA', ['image/webp 0.82']],
    ['WebP with transparency too', ['image/png', 'image/webp'], true, 'data:image/webp;base64,AA', ['image/webp 0.82']],
    ['JPEG for an opaque picture without WebP', ['image/png', 'image/jpeg'], false, 'data:image/jpeg;base64,AA', ['image/webp 0.82', 'image/jpeg 0.82']],
    ['PNG for a picture with transparency without WebP', ['image/png', 'image/jpeg'], true, 'data:image/png;base64,AA', ['image/webp 0.82']],
    ['PNG when neither lossy type is encoded', ['image/png'], false, 'data:image/png;base64,AA', ['image/webp 0.82', 'image/jpeg 0.82']],
  ])('export: %s', (_name, types, transparent, url, calls) => {
    const canvas = canvasEncoding(types);
    expect(exportPicture(canvas.encode, () => transparent)).toBe(url);
    expect(canvas.calls).toEqual(calls);
  });

  it('export: a canvas that gives nothing gives the empty text', () => {
    for (const nothing of ['', 'data:,']) expect(exportPicture(() => nothing, () => false)).toBe('');
  });

  it.each([
    ['all opaque', [1, 2, 3, 255, 0, 0, 0, 255], false],
    ['one pixel half transparent', [1, 2, 3, 255, 0, 0, 0, 128], true],
    ['one pixel fully transparent', [0, 0, 0, 0, 9, 9, 9, 255], true],
    ['no pixels', [], false],
  ])('transparency: %s', (_name, rgba, expected) => {
    expect(hasTransparency(Uint8ClampedArray.from(rgba))).toBe(expected);
  });

  it('the snippet is a line of its own', () => {
    expect(imageMarkdown('data:image/webp;base64,AA')).toBe('\n![教程截图](data:image/webp;base64,AA)\n');
    expect(imageMarkdown('data:x', '图')).toBe('\n![图](data:x)\n');
  });

  it.each([
    ['over a selection', { selectionStart: 2, selectionEnd: 4 }, 'abXYef', 4],
    ['at a caret', { selectionStart: 1, selectionEnd: 1 }, 'aXYbcdef', 3],
    ['selection past the end', { selectionStart: 99, selectionEnd: 120 }, 'abcdefXY', 8],
    ['without a field', null, 'abcdefXY', 8],
  ])('insert %s', (_name, field, text, cursor) => {
    expect(insertAtCursor(field, 'abcdef', 'XY')).toEqual({ text, cursor });
  });
});
