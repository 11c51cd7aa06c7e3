// Rows of the Bus view's statistics table: the line, then each device, each
// over the session and over the last minute.

import { numberText } from '../lib/formatters.js';

const ONE_DECIMAL = { minimumFractionDigits: 1, maximumFractionDigits: 1 };
const KINDS = ['timeout', 'badCrc', 'exception', 'truncated', 'unproven', 'malformed', 'portError'];

/** Milliseconds with one decimal in the page's language. */
export function msText(us, locale = 'en') {
  return numberText(us / 1000, locale, ONE_DECIMAL);
}

/** "3 × Time-out, 1 × Exception" of the failures that happened; '' when
 *  none. The count stands before its kind, so that it never reads as an
 *  exception code. */
export function kindsText(figures, t) {
  return KINDS.filter((k) => figures[k] > 0).map((k) => t('bus.stats.kindCount', { n: figures[k], kind: t(`bus.outcome.${k}`) })).join(', ');
}

/** One row per scope: {scope, label, cells: [requests, failures, expected,
 *  rate, kinds, min, median, p95, max]}; times are blank when nothing
 *  answered. Expected are the requests of the program's own probing that
 *  ended as probing expects (a silent empty address, a refused register):
 *  no failures. */
export function statsRows(statistics, { t, locale = 'en' }) {
  const row = (scope, label, f) => ({
    scope,
    label,
    cells: [
      String(f.requests), String(f.failures), String(f.expected ?? 0),
      `${numberText(f.errorRate * 100, locale, ONE_DECIMAL)} %`,
      kindsText(f, t),
      ...(f.answered ? [f.minUs, f.medianUs, f.p95Us, f.maxUs].map((us) => msText(us, locale)) : ['', '', '', '']),
    ],
  });
  const rows = [
    row('line-session', t('bus.stats.lineSession'), statistics.session),
    row('line-minute', t('bus.stats.lineMinute'), statistics.lastMinute),
  ];
  for (const d of statistics.devices ?? []) {
    rows.push(row(`slave-${d.slave}-session`, t('bus.stats.deviceSession', { slave: d.slave }), d.session));
    rows.push(row(`slave-${d.slave}-minute`, t('bus.stats.deviceMinute', { slave: d.slave }), d.lastMinute));
  }
  return rows;
}

/** What the serial line has shown, in sentences for the page; '' when it
 *  behaved. |line| is BusStatistics' "line" member. */
export function lineConditionText(line, t) {
  if (!line) return '';
  const parts = [];
  if (line.untrustworthy) parts.push(t('bus.line.untrustworthy'));
  if (line.echo) parts.push(t('bus.line.echo'));
  if (line.lateAndCopied) parts.push(t('bus.line.lateAndCopied', { ms: line.neededTimeoutMs }));
  if (line.lateMs > 0) parts.push(t('bus.line.late', { slave: line.lateSlave, ms: line.lateMs }));
  if (line.duplicates) parts.push(t('bus.line.duplicates'));
  if (line.noise) parts.push(t('bus.line.noise'));
  return parts.join(' ');
}
