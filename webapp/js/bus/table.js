// A table that draws only the rows in view: a tall spacer keeps the scroll
// bar true to the whole list while a few dozen row elements are reused.

/** Rows to draw for a scroll position: {start, end} (end exclusive) with
 *  `overscan` extra rows on each side, and the pixel offset of `start`. */
export function visibleRange(scrollTop, viewportHeight, rowHeight, total, overscan = 8) {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const shown = Math.ceil(viewportHeight / rowHeight) + 1;
  const start = Math.max(0, Math.min(first - overscan, total));
  const end = Math.min(total, first + shown + overscan);
  return { start, end: Math.max(start, end), offset: start * rowHeight };
}

/** Whether a scroll box is at (or within a row of) its bottom: new rows
 *  then keep it following the end of the log. */
export function atBottom(scrollTop, viewportHeight, scrollHeight, rowHeight) {
  return scrollTop + viewportHeight >= scrollHeight - rowHeight;
}

export class VirtualTable {
  /** `box` scrolls; `renderRow(record, rowElement)` fills a reused row. */
  constructor(box, { rowHeight, renderRow, createRow }) {
    this.box = box;
    this.rowHeight = rowHeight;
    this.renderRow = renderRow;
    this.createRow = createRow;
    this.items = [];
    this.spacer = document.createElement('div');
    this.spacer.className = 'vt-spacer';
    this.layer = document.createElement('div');
    this.layer.className = 'vt-rows';
    this.spacer.append(this.layer);
    box.replaceChildren(this.spacer);
    this.pool = [];
    this.follow = true;
    // Only the user's own scrolling decides whether the log follows its end:
    // a scroll event of the table's own positioning (delivered after the box
    // was resized, say) leaves it following.
    this.placedTop = null;
    box.addEventListener('scroll', () => {
      if (box.scrollTop !== this.placedTop) {
        this.follow = atBottom(box.scrollTop, box.clientHeight, box.scrollHeight, this.rowHeight);
      }
      this.draw();
    });
    // The box shrinks when the statistics above it fill in: a log that
    // follows its end stays at the newest entry.
    if (typeof ResizeObserver === 'function') {
      new ResizeObserver(() => {
        if (this.follow) this.toEnd();
        this.draw();
      }).observe(box);
    }
  }

  setItems(items) {
    this.items = items;
    this.spacer.style.height = `${items.length * this.rowHeight}px`;
    if (this.follow) this.toEnd();
    this.draw();
  }

  toEnd() {
    this.box.scrollTop = this.box.scrollHeight;
    this.placedTop = this.box.scrollTop;
  }

  draw() {
    const { start, end, offset } = visibleRange(this.box.scrollTop, this.box.clientHeight, this.rowHeight, this.items.length);
    while (this.pool.length < end - start) {
      const row = this.createRow();
      this.pool.push(row);
      this.layer.append(row);
    }
    this.layer.style.transform = `translateY(${offset}px)`;
    this.pool.forEach((row, i) => {
      const item = this.items[start + i];
      row.hidden = !item;
      if (item) this.renderRow(item, row);
    });
  }
}
