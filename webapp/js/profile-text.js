// Profile texts: a plain (English) string, or one text per language code.

/** The text in language `lang`: a string is itself; an object gives its
 *  `lang` entry, else its English one, else its first one. */
export function localText(text, lang) {
  if (text === null || typeof text !== 'object') return text;
  return text[lang] ?? text.en ?? Object.values(text)[0];
}
