// Start-up shared by the pages: texts, the language choice, tab lists.

import { query } from './query.js';
import { LANGUAGES, applyTexts, languageCode, loadPageTexts } from './i18n.js';
import { hostLine } from './host-text.js';

/** Loads the texts and fills the marked elements of the page. */
export async function initTexts() {
  await loadPageTexts();
  document.documentElement.lang = languageCode();
  applyTexts(document);
}

/** Fills a language <select>; choosing a language asks the host to switch
 *  (it copies the language file and reloads the page, without answering). */
export function bindLanguageSelect(select, beforeSwitch = () => {}) {
  select.replaceChildren(...LANGUAGES.map((l) => new Option(l.name, l.code, false, l.code === languageCode())));
  select.addEventListener('change', () => {
    beforeSwitch();
    query('SetLanguage', { language: select.value }).catch(() => {});
  });
}

/** Keeps what was typed into the fields `ids` (and the selected tab of
 *  `tablist`) across the reload that a language switch makes: the values
 *  travel in the URL fragment, which the reload keeps. Restores them now when
 *  the fragment holds them; returns the function that stores them. */
export function keepFormsAcrossReload(ids, tablist) {
  const m = /^#keep=(.*)$/.exec(location.hash);
  if (m) {
    try {
      const kept = JSON.parse(decodeURIComponent(m[1]));
      for (const [id, value] of Object.entries(kept.fields ?? {})) {
        const field = document.getElementById(id);
        if (!field) continue;
        if (field.type === 'checkbox') field.checked = Boolean(value);
        else field.value = String(value);
      }
      if (kept.tab) document.getElementById(kept.tab)?.click();
    } catch {
      // A fragment typed by hand: nothing to restore.
    }
    history.replaceState(null, '', location.pathname);
  }
  return () => {
    const fields = {};
    for (const id of ids) {
      const field = document.getElementById(id);
      if (field) fields[id] = field.type === 'checkbox' ? field.checked : field.value;
    }
    const tab = tablist?.querySelector('[aria-selected="true"]')?.id;
    history.replaceState(null, '', `#keep=${encodeURIComponent(JSON.stringify({ fields, tab }))}`);
  };
}

/** Wires a role="tablist": click or arrow keys select a tab and show its
 *  panel; onSelect(tabId) is called after each change. */
export function bindTabs(tablist, onSelect = () => {}) {
  const tabs = [...tablist.querySelectorAll('[role="tab"]')];
  const select = (tab) => {
    for (const t of tabs) {
      const on = t === tab;
      t.setAttribute('aria-selected', String(on));
      t.tabIndex = on ? 0 : -1;
      document.getElementById(t.getAttribute('aria-controls')).hidden = !on;
    }
    onSelect(tab.id);
  };
  for (const tab of tabs) {
    tab.type = 'button';
    tab.addEventListener('click', () => select(tab));
    tab.addEventListener('keydown', (e) => {
      const i = tabs.indexOf(tab);
      const next = e.key === 'ArrowRight' ? tabs[(i + 1) % tabs.length] : e.key === 'ArrowLeft' ? tabs[(i - 1 + tabs.length) % tabs.length] : null;
      if (next) { e.preventDefault(); next.focus(); select(next); }
    });
  }
  select(tabs.find((t) => t.getAttribute('aria-selected') === 'true') ?? tabs[0]);
  return select;
}

/** The host's version text (lines joined by <br/>) as plain lines, with any
 *  other markup dropped. */
export function versionLines(html) {
  return String(html).split(/<br\s*\/?>/i).map((l) => l.replace(/<[^>]*>/g, '').trim()).filter(Boolean);
}

/** Shows the version text as text in the page's language: markup in it is
 *  never interpreted. */
export function showVersionText(target, html) {
  const lines = versionLines(html).map(hostLine);
  target.replaceChildren();
  lines.forEach((line, i) => {
    if (i) target.append(document.createElement('br'));
    target.append(document.createTextNode(line));
  });
}
