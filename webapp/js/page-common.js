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
export function bindLanguageSelect(select) {
  select.replaceChildren(...LANGUAGES.map((l) => new Option(l.name, l.code, false, l.code === languageCode())));
  select.addEventListener('change', () => {
    query('SetLanguage', { language: select.value }).catch(() => {});
  });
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
