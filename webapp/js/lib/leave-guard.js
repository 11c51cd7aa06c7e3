// Asking before leaving a page would throw away what it holds: the engine's
// own question when the window closes or reloads, and the page's question,
// in the program's language, for the program's own links. Staying keeps
// everything as it was.

/** Guards `win` and the `links` while unsaved() is true. ask() answers the
 *  page's question (true to leave). Returns {leave()}, for a leaving the page
 *  itself decided on, which no longer asks. */
export function guardLeaving({ win, links, unsaved, ask }) {
  let leaving = false;
  win.addEventListener('beforeunload', (e) => {
    if (leaving || !unsaved()) return;
    e.preventDefault();
    e.returnValue = '';
  });
  for (const link of links) {
    link.addEventListener('click', async (e) => {
      if (leaving || !unsaved()) return;
      e.preventDefault();
      if (!(await ask())) return;
      leaving = true;
      win.location.href = link.href;
    });
  }
  return { leave() { leaving = true; } };
}

/** Guards only the window's close (and a reload) while unsaved(): what is
 *  unsaved lives on across the program's own pages, so their `links` go
 *  unasked. Returns {leave()}, for a page change the page itself makes. */
export function guardClosing({ win, links, unsaved }) {
  let leaving = false;
  win.addEventListener('beforeunload', (e) => {
    if (leaving || !unsaved()) return;
    e.preventDefault();
    e.returnValue = '';
  });
  for (const link of links) link.addEventListener('click', () => { leaving = true; });
  return { leave() { leaving = true; } };
}
