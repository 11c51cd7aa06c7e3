// Offers a text as a file download (CSV exports of the commissioning page).

/** Downloads `text` as `name` through a temporary link. */
export function downloadText(doc, name, text, type = 'text/csv') {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = doc.createElement('a');
  a.href = url;
  a.download = name;
  doc.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

/** A file-name stamp of a date: 2026-12-15-08-30-00. */
export function fileStamp(date) {
  return date.toISOString().slice(0, 19).replace(/[:T]/g, '-');
}
