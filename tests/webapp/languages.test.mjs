import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { parseLanguageFile, setTexts, t } from '../../webapp/js/lib/i18n.js';
import { ACCESS_LEVELS } from '../../webapp/js/lib/profiles.js';

const webapp = new URL('../../webapp/', import.meta.url);
const read = (rel) => readFileSync(new URL(rel, webapp), 'utf8');
const en = parseLanguageFile(read('languages/en.jsonp'));

test('every language has exactly the English keys, and the installed default is English', () => {
  const languages = readdirSync(new URL('languages/', webapp)).filter((f) => f.endsWith('.jsonp'));
  assert.ok(languages.includes('de.jsonp'));
  for (const file of languages) {
    const texts = parseLanguageFile(read(`languages/${file}`));
    assert.deepEqual(Object.keys(texts).sort(), Object.keys(en).sort(), file);
    for (const [k, v] of Object.entries(texts)) {
      assert.ok(typeof v === 'string' && v.trim(), `${file}: empty ${k}`);
      const want = (en[k].match(/\{\w+\}/g) ?? []).sort();
      assert.deepEqual((v.match(/\{\w+\}/g) ?? []).sort(), want, `${file}: placeholders of ${k}`);
    }
  }
  assert.equal(read('languages/lang.jsonp'), read('languages/en.jsonp'));
});

test('every text key used by the pages and scripts exists', () => {
  const namespaces = new Set(Object.keys(en).map((k) => k.split('.')[0]));
  const used = new Set(ACCESS_LEVELS.map((l) => `access.level.${l}`));
  for (const page of readdirSync(webapp).filter((f) => f.endsWith('.html'))) {
    for (const m of read(page).matchAll(/data-i18n(?:-[a-z-]+)?="([^"]+)"/g)) used.add(m[1]);
  }
  for (const file of readdirSync(new URL('js/', webapp), { recursive: true }).filter((f) => f.endsWith('.js'))) {
    for (const m of read(`js/${file}`).matchAll(/'([a-z]+\.[A-Za-z.]+)'/g)) {
      // A page's file name (such as 'bus.html') is not a text key.
      if (namespaces.has(m[1].split('.')[0]) && !m[1].endsWith('.html')) used.add(m[1]);
    }
  }
  const missing = [...used].filter((k) => !(k in en));
  assert.deepEqual(missing, []);
});

test('placeholders are filled, unknown ones are left visible', () => {
  setTexts({ a: 'Found {count} of {total}' });
  assert.equal(t('a', { count: 2 }), 'Found 2 of {total}');
  assert.equal(t('missing.key'), 'missing.key');
});

test('every text of every profile exists in every language', async () => {
  const languages = readdirSync(new URL('languages/', webapp)).filter((f) => /^[a-z]{2}\.jsonp$/.test(f)).map((f) => f.slice(0, 2));
  const index = JSON.parse(read('profiles/index.json'));
  const texts = [];
  const collect = (node, where) => {
    if (Array.isArray(node)) node.forEach((n, i) => collect(n, `${where}[${i}]`));
    else if (node && typeof node === 'object') {
      for (const [k, v] of Object.entries(node)) {
        if (k === 'name') texts.push([v, `${where}.name`]);
        else collect(v, `${where}.${k}`);
      }
    }
  };
  for (const entry of index.profiles) collect(JSON.parse(read(`profiles/${entry.file}`)), entry.file);
  assert.ok(texts.length > 100);
  for (const [text, where] of texts) {
    assert.equal(typeof text, 'object', `${where} is not translated`);
    for (const lang of languages) assert.ok(typeof text[lang] === 'string' && text[lang].trim(), `${where} has no ${lang} text`);
  }
});

test('profile texts: the language asked for, else English, else any', async () => {
  const { localText } = await import('../../webapp/js/lib/profile-text.js');
  assert.equal(localText('Stopped', 'de'), 'Stopped');
  assert.equal(localText({ en: 'Stopped', de: 'Gestoppt' }, 'de'), 'Gestoppt');
  assert.equal(localText({ en: 'Stopped', de: 'Gestoppt' }, 'fr'), 'Stopped');
  assert.equal(localText({ de: 'Gestoppt' }, 'fr'), 'Gestoppt');
  assert.equal(localText(undefined, 'de'), '');
});

test('the host messages the pages meet are shown in the page language', async () => {
  const { knownHostLine, connectFailureReason } = await import('../../webapp/js/lib/host-text.js');
  const de = parseLanguageFile(read('languages/de.jsonp'));
  setTexts(de);
  const prefix = 'Error connecting with the given parameters\n';
  const cases = [
    [`${prefix}{"port":"ttyNOPE"}\nSerial port /dev/ttyNOPE does not exist (is the adapter plugged in?)`, de['host.portMissing'].replace('{port}', '/dev/ttyNOPE')],
    [`${prefix}{}\nSerial port /dev/pts/4 is busy: another program is using it`, de['host.portBusy'].replace('{port}', '/dev/pts/4')],
    [`${prefix}{}\nSerial port /dev/pts/4 is busy: another program is using it (minicom, pid 812)`,
      de['host.portBusyBy'].replace('{port}', '/dev/pts/4').replace('{holder}', 'minicom, pid 812')],
    [`${prefix}{}\nSerial port /dev/ttyUSB0 cannot be locked: the stale lock file /run/lock/LCK..ttyUSB0 of an ended program cannot be removed; remove it (sudo rm /run/lock/LCK..ttyUSB0) and try again`,
      de['host.portStaleLock'].replace('{port}', '/dev/ttyUSB0').replaceAll('{file}', '/run/lock/LCK..ttyUSB0')],
    [`${prefix}{}\nPermission denied on /dev/ttyS0: add yourself to the dialout group`, de['host.permission'].replace('{port}', '/dev/ttyS0')],
    [`${prefix}{"port":"ttyUSB0","baud_rate":9600}`, null],
    [`${prefix}{}\n/dev/pts/4 does not support RS-485 mode: a USB converter switches direction by itself; leave the option off`,
      de['host.rs485Refused'].replace('{port}', '/dev/pts/4')],
    [`${prefix}{}\nThe gateway answered, but its target device did not answer (exception 0x0B): check the unit ids and the gateway's serial side`, de['host.gatewayTarget']],
    [`${prefix}{}\n/dev/pts/4 has no RTS line to switch direction with; leave the option off`, de['host.noRts'].replace('{port}', '/dev/pts/4')],
  ];
  for (const [message, want] of cases) assert.equal(connectFailureReason(message), want);
  assert.equal(knownHostLine('Now checking for updates'), de['host.checkingUpdates']);
  assert.equal(knownHostLine('Version 2.0, released 2017-10-04'), 'Version 2.0, veröffentlicht am 2017-10-04');
  assert.equal(knownHostLine('Unable to start motor'), de['host.startFailed']);
  assert.equal(knownHostLine('Address 7 is taken: a device with identity code 23456 answered there; nothing was written'),
    'Adresse 7 ist belegt: Dort antwortet ein Gerät mit Kenncode 23456. Es wurde nichts geschrieben.');
  assert.equal(knownHostLine('Something new'), null);
  // A manual search stopped before it answered says why.
  assert.equal(knownHostLine('The search was stopped: a new search replaced it'), de['host.searchReplaced']);
  assert.equal(knownHostLine('The search was cancelled'), de['host.searchCancelled']);
  assert.equal(knownHostLine('The search was ended before it finished'), de['host.searchEnded']);
  const latency = 'The converter ttyUSB0 holds received bytes for 16 ms; lower it with: echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer';
  assert.equal(knownHostLine(latency), de['host.latencyHigh'].replace('{device}', 'ttyUSB0').replace('{ms}', '16')
    .replace('{command}', 'echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer'));
});

test('the register tool\'s and the line\'s reasons from the host read as German, the reason inside a message too', async () => {
  const { knownHostLine, detailText, exceptionName } = await import('../../webapp/js/lib/host-text.js');
  setTexts(parseLanguageFile(read('languages/de.jsonp')));
  const cases = [
    ['Slave 1 refused the request with exception 2 (Illegal data address)', 'Slave 1 hat die Anfrage mit Ausnahme 2 abgelehnt (Unzulässige Datenadresse).'],
    ['Slave 7 refused the request with exception 9 (Something new)', 'Slave 7 hat die Anfrage mit Ausnahme 9 abgelehnt (Something new).'],
    ['Slave 3 did not answer within the time-out', 'Slave 3 hat innerhalb der Zeitüberschreitung nicht geantwortet.'],
    ['The request to slave 2 failed: Invalid CRC', 'Die Anfrage an Slave 2 ist fehlgeschlagen: Ungültige Prüfsumme (CRC).'],
    ['Cannot connect to 127.0.0.1:1: Connection refused', 'Keine Verbindung zum Gateway 127.0.0.1:1 (Verbindung abgelehnt). Prüfen Sie Adresse, Port und Netzwerkkabel.'],
    ['Cannot open serial port /dev/ttyUSB0: Input/output error', 'Die serielle Schnittstelle /dev/ttyUSB0 lässt sich nicht öffnen (Ein-/Ausgabefehler).'],
    ['No connection is open', 'Es ist keine Verbindung geöffnet.'],
    ['The request to slave 4 failed: the reply could not be proven to answer this request', 'Die Anfrage an Slave 4 ist fehlgeschlagen: die Antwort ließ sich dieser Anfrage nicht sicher zuordnen.'],
    ['The connection changed while this command ran: nothing more was sent', 'Die Verbindung wurde gewechselt, während dieser Befehl lief: Es wurde nichts mehr gesendet.'],
    ['Slave 1 did not confirm the value 70000 for register 783: the device now holds 4464, neither the old nor the new value: write again', 'Slave 1 hat den Wert 70000 für Register 783 nicht bestätigt: Das Gerät enthält jetzt 4464, weder den alten noch den neuen Wert. Schreiben Sie den Wert erneut.'],
    ['Slave 2 did not confirm the value 5 for register 768: the device now holds 4: write again', 'Slave 2 hat den Wert 5 für Register 768 nicht bestätigt: Das Gerät enthält jetzt 4. Schreiben Sie den Wert erneut.'],
  ];
  for (const [host, shown] of cases) assert.equal(knownHostLine(host), shown, host);
  assert.equal(detailText('Some reason nobody knows'), 'Some reason nobody knows');
  assert.equal(exceptionName(11, 'x'), 'Zielgerät hinter dem Gateway antwortet nicht');
  assert.equal(exceptionName(99, 'Host name'), 'Host name');
});

test('German says "Technik" for the engineering level wherever it names it', () => {
  const de = parseLanguageFile(read('languages/de.jsonp'));
  const named = Object.entries(de).filter(([, v]) => /engineering/i.test(v));
  assert.deepEqual(named, []);
});

test('a list and a badge call the same motor state by the same word: the overview says what the profile says', () => {
  const de = parseLanguageFile(read('languages/de.jsonp'));
  for (const model of ['VSX-30', 'VSM-12']) {
    const profile = JSON.parse(read(`profiles/${model}.json`));
    const state = profile.registers.find((r) => r.id === 'motor_state');
    const stopped = state.choices.find((c) => c.value === 0).name;
    assert.equal(en['site.state.ready'], stopped.en, model);
    assert.equal(de['site.state.ready'], stopped.de, model);
  }
});
