// Texts of device profiles: a plain string (English), or one text per
// language such as {"en": "Stopped", "de": "Gestoppt"}.

/** The text in language `lang`, falling back to English, then to any
 *  language the profile gives. */
export function localText(text, lang) {
  if (text === null || text === undefined) return '';
  if (typeof text !== 'object') return String(text);
  return text[lang] ?? text.en ?? Object.values(text)[0] ?? '';
}
