// Interface texts. The page loads languages/lang.jsonp (the selected
// language) with a script tag; it calls window.tolvastraLang({...}).

export const LANGUAGES = [
  { code: 'en', name: 'English' },
  { code: 'de', name: 'Deutsch' },
];

let texts = {};

/** Replaces the current texts. */
export function setTexts(dict) {
  texts = dict ?? {};
}

/** The selected language's code ("en" when unknown). */
export function languageCode() {
  return texts['lang.code'] ?? 'en';
}

/** Text for key with {name} placeholders filled; the key itself if missing. */
export function t(key, params = {}) {
  const text = texts[key] ?? key;
  return text.replace(/\{(\w+)\}/g, (m, name) => (name in params ? String(params[name]) : m));
}

/** t() for a text about `count` things: the key's ".one" form when count
 *  is 1 and the language has one. The count fills {countParam}. */
export function tCount(key, count, params = {}, countParam = 'count') {
  const one = `${key}.one`;
  return t(count === 1 && one in texts ? one : key, { ...params, [countParam]: count });
}

/** Fills every element of root marked with data-i18n (text content) or
 *  data-i18n-placeholder / -title / -aria-label (attributes). */
export function applyTexts(root) {
  for (const el of root.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const [data, attr] of [['i18nPlaceholder', 'placeholder'], ['i18nTitle', 'title'], ['i18nAriaLabel', 'aria-label']]) {
    const sel = `[data-${data.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}]`;
    for (const el of root.querySelectorAll(sel)) el.setAttribute(attr, t(el.dataset[data]));
  }
}

/** The texts of a language file's content (JSONP around one object). */
export function parseLanguageFile(text) {
  const m = /^\s*window\.tolvastraLang\(([\s\S]*)\);?\s*$/.exec(text);
  if (!m) throw new Error('not a language file');
  return JSON.parse(m[1]);
}

/** Texts loaded by the page's language script; falls back to English when
 *  the selected-language file could not be loaded. */
export function loadPageTexts(win = window) {
  if (win.tolvastraTexts) {
    setTexts(win.tolvastraTexts);
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    win.tolvastraLang = (dict) => { win.tolvastraTexts = dict; setTexts(dict); resolve(); };
    const s = win.document.createElement('script');
    s.src = 'languages/en.jsonp';
    s.onerror = () => resolve();
    win.document.head.append(s);
  });
}
