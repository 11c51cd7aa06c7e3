// State carried from page to page in the URL fragment (the scheme serves
// no query strings): the history row of the connection and the device.

/** Reads "#conn=12&dev=3" into {conn, dev}; absent or bad parts are null. */
export function readFragment(hash) {
  const out = { conn: null, dev: null };
  for (const part of String(hash ?? '').replace(/^#/, '').split('&')) {
    const [k, v] = part.split('=');
    if ((k === 'conn' || k === 'dev') && /^\d+$/.test(v ?? '')) out[k] = Number(v);
  }
  return out;
}

/** Fragment text for {conn, dev}. */
export function makeFragment({ conn, dev }) {
  const parts = [];
  if (Number.isInteger(conn)) parts.push(`conn=${conn}`);
  if (Number.isInteger(dev)) parts.push(`dev=${dev}`);
  return parts.length ? `#${parts.join('&')}` : '';
}
