// Rows of the Bus view's statistics table: the line, then each device, each
// over the session and over the last minute.

const KINDS = ['timeout', 'badCrc', 'exception', 'truncated', 'unproven', 'malformed', 'portError'];

/** Milliseconds with one decimal in the page's language. */
export function msText(us, locale = 'en') {
  return (us / 1000).toLocaleString(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

/** "timeout 3, exception 1" of the failures that happened; '' when none. */
export function kindsText(figures, t) {
  return KINDS.filter((k) => figures[k] > 0).map((k) => `${t(`bus.outcome.${k}`)} ${figures[k]}`).join(', ');
}

/** One row per scope: {scope, label, cells: [requests, failures, rate,
 *  kinds, min, median, p95, max]}; times are blank when nothing answered. */
export function statsRows(statistics, { t, locale = 'en' }) {
  const row = (scope, label, f) => ({
    scope,
    label,
    cells: [
      String(f.requests), String(f.failures),
      `${(f.errorRate * 100).toLocaleString(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} %`,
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
