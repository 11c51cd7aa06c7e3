// The Bus view's copy of the host's communication log: records merged in
// sequence order from incremental reads, bounded like the host's buffer,
// filtered for display and written out as CSV.

export const OUTCOMES = ['ok', 'timeout', 'badCrc', 'exception', 'truncated', 'unproven', 'malformed', 'portError'];
export const FUNCTIONS = [3, 4, 6, 16];

/** Records kept in order of their sequence numbers, at most `capacity`. */
export class LogStore {
  constructor(capacity = 20000) {
    this.capacity = capacity;
    this.records = [];
    this.after = 0; // last sequence number taken
    this.lost = 0; // records the host dropped before they were read
  }

  /** Takes one BusLogRead answer {first, next, records}. Returns the number
   *  of records added. Records already held are skipped; a gap the host
   *  reports (first beyond what was read) is counted as lost. */
  take(slice) {
    const gap = slice.first - this.after - 1;
    if (gap > 0 && this.after > 0 && !this.cleared) this.lost += gap;
    this.cleared = false;
    let added = 0;
    for (const record of slice.records ?? []) {
      if (record.seq <= this.after) continue;
      this.records.push(record);
      this.after = record.seq;
      added += 1;
    }
    if (!slice.records?.length && slice.first > this.after + 1) this.after = slice.first - 1;
    const excess = this.records.length - this.capacity;
    if (excess > 0) this.records.splice(0, excess);
    return added;
  }

  /** Forgets every record, after the host's log was cleared: the gap the
   *  next read shows is not a loss. */
  clear() {
    this.records = [];
    this.lost = 0;
    this.cleared = true;
  }
}

/** Whether `record` passes `filter` {slave, outcome, fn} ('' means any). */
export function matches(record, filter) {
  if (filter.slave !== '' && filter.slave !== undefined && record.slave !== Number(filter.slave)) return false;
  if (filter.outcome && record.outcome !== filter.outcome) return false;
  if (filter.fn !== '' && filter.fn !== undefined && record.function !== Number(filter.fn)) return false;
  return true;
}

export function filterRecords(records, filter) {
  const any = !filter.outcome && (filter.slave === '' || filter.slave === undefined) && (filter.fn === '' || filter.fn === undefined);
  return any ? records : records.filter((r) => matches(r, filter));
}

/** Round trip in milliseconds with one decimal, '.' as separator. */
export function durationMs(us) {
  return (us / 1000).toFixed(1);
}

/** "hh:mm:ss.mmm" of a time in milliseconds since the epoch, local time. */
export function timeOfDay(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, '0')}`;
}

/** Address and count as the table shows them: "768 ×2". */
export function addressText(record) {
  return `${record.address} ×${record.count}`;
}

function csvField(value) {
  const text = value === null || value === undefined ? '' : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export const CSV_COLUMNS = ['sequence', 'time', 'line', 'slave', 'function', 'address', 'count',
  'request', 'reply', 'round_trip_ms', 'outcome', 'exception', 'error'];

/** The records as CSV (comma separated, '.' decimals, UTC ISO times, CRLF
 *  line ends) so any spreadsheet in any language reads it the same way.
 *  A reply whose bytes are not known is left empty. */
export function toCsv(records) {
  const lines = [CSV_COLUMNS.join(',')];
  for (const r of records) {
    lines.push([
      r.seq, new Date(r.time).toISOString(), r.line, r.slave, r.function, r.address, r.count,
      r.request, r.reply ?? '', durationMs(r.us), r.outcome,
      r.exception !== undefined ? `${r.exception} ${r.exceptionName ?? ''}`.trim() : '',
      r.error ?? '',
    ].map(csvField).join(','));
  }
  return `${lines.join('\r\n')}\r\n`;
}

/** "bus-log-2026-12-15-13-05-09.csv" (local time). */
export function csvFileName(now = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `bus-log-${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}-${two(now.getHours())}-${two(now.getMinutes())}-${two(now.getSeconds())}.csv`;
}

/** Slave addresses seen in `records`, ascending. */
export function slavesOf(records) {
  return [...new Set(records.map((r) => r.slave))].sort((a, b) => a - b);
}
