// Measurements of the main page's layout, run inside the page: by playwright in Chromium
// (page.evaluate(fn, arg)) and by WebDriver in the real window (pageScript(fn, arg)). Each
// answers plain numbers, so a failure report shows the figures.

/** The smallest window the program allows and its default one. */
export const EDGE_SIZES = [
  { w: 1080, h: 720 },
  { w: 1360, h: 900 },
];

/** The five text levels of the appearance screen with their zoom factors. */
export const TEXT_LEVELS = [
  { level: '1', label: '特小', zoom: 0.88 },
  { level: '2', label: '较小', zoom: 0.95 },
  { level: '3', label: '标准', zoom: 1 },
  { level: '4', label: '较大', zoom: 1.12 },
  { level: '5', label: '特大', zoom: 1.25 },
];

/** The text of `fn(arg)` as a WebDriver script body. */
export const pageScript = (fn, arg) => `return (${fn.toString()})(${JSON.stringify(arg ?? null)});`;

/** The document's own scroll extent against the viewport (the document must never scroll). */
export function frameFigures() {
  const d = document.documentElement;
  const sidebar = document.querySelector('.sidebar');
  // How far the document itself can be scrolled (a zoomed viewport has a fractional size, so
  // the scroll sizes may round one pixel above innerWidth and innerHeight without any scrolling).
  const page = document.scrollingElement;
  page.scrollTo(100000, 100000);
  const scrolled = { x: page.scrollLeft, y: page.scrollTop };
  page.scrollTo(0, 0);
  return {
    scrolledX: scrolled.x,
    scrolledY: scrolled.y,
    viewportW: innerWidth,
    viewportH: innerHeight,
    scrollW: d.scrollWidth,
    scrollH: d.scrollHeight,
    // Rounded: a zoomed viewport may be a fraction of a pixel taller than innerHeight says.
    sidebarBottom: sidebar ? Math.round(sidebar.getBoundingClientRect().bottom) : null,
    // Above its client height the sidebar scrolls inside itself.
    sidebarScrollH: sidebar ? sidebar.scrollHeight : null,
    sidebarClientH: sidebar ? sidebar.clientHeight : null,
  };
}

/**
 * Lines of text: the sidebar signature (its lines, whether its phrase is cut) and, for each of
 * `words`, the lines that word takes each time it stands in the main area's text.
 */
export function textFigures(words) {
  // The lines that the text inside `el` from `start` to `end` takes: its boxes, taken from the
  // top down, start a new line when they lie wholly below the line before (boxes of a smaller
  // font on the same line overlap it).
  const linesOf = (el, start = 0, end = Infinity) => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    const boxes = [];
    let at = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const from = Math.max(start, at) - at;
      const to = Math.min(end, at + node.length) - at;
      at += node.length;
      if (to <= from) continue;
      range.setStart(node, from);
      range.setEnd(node, to);
      for (const r of range.getClientRects()) if (r.width > 0) boxes.push({ top: r.top, bottom: r.bottom });
    }
    boxes.sort((a, b) => a.top - b.top);
    let lines = 0;
    let lineBottom = -Infinity;
    for (const b of boxes) {
      if (b.top >= lineBottom - 0.5) {
        lines += 1;
        lineBottom = b.bottom;
      } else {
        lineBottom = Math.max(lineBottom, b.bottom);
      }
    }
    return lines;
  };
  const name = document.querySelector('.signature-name');
  const area = document.querySelector('.main-area');
  const text = area.textContent;
  const lines = {};
  for (const word of words ?? []) {
    lines[word] = [];
    for (let i = text.indexOf(word); i >= 0; i = text.indexOf(word, i + 1)) lines[word].push(linesOf(area, i, i + word.length));
  }
  return {
    signature: name && {
      text: name.textContent,
      lines: linesOf(name),
      cut: name.scrollWidth > name.clientWidth + 1,
      width: name.scrollWidth,
      room: name.clientWidth,
      versionLines: linesOf(document.querySelector('.signature-version')),
    },
    lines,
  };
}

/** The preset picker's grid and dialog: their scroll widths against their client widths. */
export function pickerFigures() {
  const dialog = document.querySelector('.preset-picker');
  const grid = document.querySelector('.preset-grid');
  if (!dialog || !grid) return null;
  const cards = [...grid.querySelectorAll('.preset-card')];
  const right = Math.max(...cards.map((c) => c.getBoundingClientRect().right));
  // How far the dialog scrolls sideways (sizes may round a pixel up at a fractional zoom).
  dialog.scrollLeft = 100000;
  const scrolledX = dialog.scrollLeft;
  dialog.scrollLeft = 0;
  return {
    dialogScrolledX: scrolledX,
    gridScrollW: grid.scrollWidth,
    gridClientW: grid.clientWidth,
    dialogScrollW: dialog.scrollWidth,
    dialogClientW: dialog.clientWidth,
    columns: getComputedStyle(grid).gridTemplateColumns.split(' ').length,
    cardsInside: right <= dialog.getBoundingClientRect().right,
  };
}

/** The MCP screen's first model button against the notices that stay at the view's bottom. */
export function mcpPickerFigures() {
  const first = document.querySelector('.mcp-model-option');
  const notices = document.querySelector('.mcp-notices');
  const area = document.querySelector('.main-area');
  if (!first) return null;
  const f = first.getBoundingClientRect();
  const n = notices ? notices.getBoundingClientRect() : null;
  const view = area.getBoundingClientRect();
  return {
    firstTop: Math.round(f.top),
    firstBottom: Math.round(f.bottom),
    noticesTop: n ? Math.round(n.top) : null,
    viewBottom: Math.round(view.bottom),
    // Seen: inside the scroll view and not under the notices.
    covered: (n !== null && f.bottom > n.top && f.top < n.bottom) || f.bottom > view.bottom || f.top < view.top,
  };
}
