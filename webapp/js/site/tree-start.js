// The project tree beside a page while a site project is open: site, lines,
// starters; each starter leads to its project entry and, while its line is
// connected, to its device page; where the user is stays marked. Folded
// to a strip until opened, so no page loses its width unasked; a line's
// starters are drawn when it is opened, so a plant of thousands costs
// nothing until then.

import { el } from '../lib/dom.js';
import { t, loadPageTexts } from '../lib/i18n.js';
import { readFragment } from '../lib/session.js';
import { loadOpenSite, readKeptSite, SITE_CHANGED } from './store.js';
import { connectedLine, connectedConnId } from './open-project.js';
import { treeModel, starterOfHash } from './tree-model.js';

const OPEN_KEY = 'tolvastra.site.treeOpen';

function starterItem(s) {
  return el('li', { class: s.current ? 'current' : undefined, 'aria-current': s.current ? 'page' : undefined, dataset: { starter: s.id } },
    s.device ? el('a', { href: s.device, class: 'tree-device' }, s.label) : el('span', {}, s.label),
    ' ', el('a', { href: s.entry, class: 'tree-entry', title: t('site.tree.entry') }, '↗'),
    el('small', {}, ` ${s.model}`));
}

function lineItem(line) {
  const list = el('ul');
  const details = el('details', { dataset: { line: line.id }, open: line.holdsCurrent || line.current || undefined },
    el('summary', { class: line.current ? 'current' : undefined },
      `${line.id} – ${line.name}`,
      line.live ? el('span', { class: 'badge' }, t('site.tree.connected')) : null,
      el('small', {}, ` (${line.starters.length})`)),
    line.overview ? el('a', { href: line.overview, class: 'tree-overview' }, t('site.nav.overview')) : null,
    list);
  const fill = () => { if (details.open && !list.childElementCount) list.append(...line.starters.map(starterItem)); };
  details.addEventListener('toggle', fill);
  fill();
  return details;
}

function render(tree) {
  const opened = sessionStorage.getItem(OPEN_KEY) === '1';
  const aside = el('aside', { id: 'project-tree', class: `project-tree${opened ? ' opened' : ''}`, 'aria-label': t('site.tree.title') });
  const toggle = el('button', { type: 'button', class: 'tree-toggle', id: 'project-tree-toggle', 'aria-expanded': String(opened), title: t('site.tree.title') }, opened ? '◀' : '▶');
  const body = el('div', { class: 'tree-body' },
    el('a', { href: 'site.html', class: `tree-site${tree.current ? ' current' : ''}` }, tree.name || t('site.title')),
    ...tree.lines.map(lineItem));
  toggle.addEventListener('click', () => {
    const now = !aside.classList.contains('opened');
    aside.classList.toggle('opened', now);
    toggle.setAttribute('aria-expanded', String(now));
    toggle.textContent = now ? '◀' : '▶';
    sessionStorage.setItem(OPEN_KEY, now ? '1' : '0');
  });
  aside.append(toggle, body);
  const before = document.querySelector('#project-tree');
  if (before) { before.replaceWith(aside); return; }
  const main = document.querySelector('main');
  const layout = el('div', { class: 'tree-layout' });
  main.replaceWith(layout);
  layout.append(aside, main);
}

async function show() {
  // The page's own copy when it holds one: no second read of a large project.
  let open = loadOpenSite();
  try {
    open ??= await readKeptSite();
  } catch {
    return; // no program behind the page (a test page): no tree
  }
  if (!open?.project?.lines) {
    document.querySelector('#project-tree')?.remove();
    return;
  }
  if (!document.querySelector('link[href="css/tree.css"]')) document.head.append(el('link', { rel: 'stylesheet', href: 'css/tree.css' }));
  await loadPageTexts();
  const page = location.pathname.split('/').pop() || 'site.html';
  render(treeModel(open.project, {
    page, fragment: readFragment(location.hash), connected: connectedLine(), conn: connectedConnId(), starter: starterOfHash(location.hash),
  }));
}

// Shown anew when the project or the connected line changes, one at a time.
let showing = Promise.resolve();
const again = () => { showing = showing.then(show); };
window.addEventListener(SITE_CHANGED, again);
window.addEventListener('hashchange', again);
again();
