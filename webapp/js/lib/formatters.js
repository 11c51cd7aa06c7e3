// The page's date and number formatters, made once per language and kept.
// The engine keeps memory behind every Date/Number toLocale…String call and
// every new Intl formatter, so periodic paths must format through these; a
// lint rule keeps the rest of the web application off those calls.

const cache = new Map();
// Languages times kinds of format in use stay far below this; a page that
// somehow asks for more starts the cache over instead of growing it.
const MOST_FORMATTERS = 64;

// Options of Date.prototype.toLocaleTimeString and toLocaleString.
const TIME = { hour: 'numeric', minute: 'numeric', second: 'numeric' };
const DATE_TIME = { year: 'numeric', month: 'numeric', day: 'numeric', ...TIME };

function cached(kind, locale, options) {
  const key = `${kind} ${locale} ${JSON.stringify(options)}`;
  let format = cache.get(key);
  if (!format) {
    if (cache.size >= MOST_FORMATTERS) cache.clear();
    format = kind === 'date' ? new Intl.DateTimeFormat(locale, options) : new Intl.NumberFormat(locale, options);
    cache.set(key, format);
  }
  return format;
}

/** The formatter for dates and times in `locale` with `options`
 *  (Intl.DateTimeFormat's), shared by every caller with the same ones. */
export const dateFormat = (locale, options = DATE_TIME) => cached('date', locale, options);

/** The formatter for numbers in `locale` with `options`
 *  (Intl.NumberFormat's). */
export const numberFormat = (locale, options = {}) => cached('number', locale, options);

/** "13:05:09" / "1:05:09 PM": what toLocaleTimeString gives. */
export const timeText = (date, locale) => dateFormat(locale, TIME).format(date);

/** Date and time: what Date's toLocaleString gives, or with `options`. */
export const dateTimeShort = (date, locale, options = DATE_TIME) => dateFormat(locale, options).format(date);

/** A number: what Number's toLocaleString gives with `options`. */
export const numberText = (value, locale, options = {}) => numberFormat(locale, options).format(value);
