// Stand-in for the host bridge, for looking at the pages outside the
// program. Plays the scenario named by the first path segment:
//   plain, welcome (first run), progress (auto search running),
//   settings / backup / lost (devices page states).
(function () {
  const scenario = (location.pathname.split('/')[1] || 'plain').replace(/^de-/, '');
  const profiles = {};
  fetch('profiles/index.json').then((r) => r.json()).then(async (index) => {
    for (const e of index.profiles) {
      const p = await (await fetch(typeof e === 'string' ? e : 'profiles/' + e.file)).json();
      for (const r of p.registers) profiles[r.id] = r;
    }
  });
  const now = Math.floor(Date.now() / 1000);
  const row = (id, name, port, speed, parity, count, fav, auto, ago) => ({
    ID: String(id), ConnectionName: name, Port: port, Speed: String(speed), Parity: parity, StopBits: parity === '@' ? '0' : '1',
    Timeout: '100', MinAddr: '1', MaxAddr: parity === '@' ? '1' : '3', DevicesCount: String(count), IsAuto: auto, IsFav: fav,
    Timestamp: String(now - ago), IsSuccessful: count ? '1' : '0',
  });
  const history = [
    row(14, 'Pump station 2', '/dev/ttyUSB0', 19200, 'E', 2, '1', '0', 600),
    row(13, 'null', '/dev/ttyUSB0', 9600, 'N', 0, '0', '0', 3600),
    row(12, 'Hall B gateway', '192.168.10.40', 502, '@', 1, '0', '0', 86400),
    row(11, 'null', 'ttyS0', 19200, 'E', 1, '0', '1', 3 * 86400),
  ];
  const t0 = Date.now();
  function liveValue(r) {
    const s = (Date.now() - t0) / 1000;
    if (r.unit === 'A') return Math.round(((r.sim && r.sim.nominal) || 500) * (0.9 + 0.1 * Math.sin(s / 7 + r.register)));
    if (r.id === 'motor_state') return 2;
    return r.default;
  }
  const answers = {
    CheckFirstRun: () => (scenario === 'welcome' ? 'true' : 'false'),
    GetVersionInfo: () => 'TVA (Tolvastra)<br/>\t\t\t\t\t\t\t  Version 2.0, released 2017-10-04<br/>\t\t\t\t\t\t\t  Morvane Controls. All rights reserved.',
    DoManualUpdate: () => 'Now checking for updates',
    GetSerialPorts: () => '["ttyS0","ttyUSB0"]',
    ExecuteSelectQuery: (a) => JSON.stringify({ results: /WHERE ID/.test(a.query) ? [history[0]] : history }),
    ExecuteQuery: () => 'Query succesfully run',
    GetDevicesJSON: () => '[{"deviceIDCode":"12345","address":1},{"deviceIDCode":"4660","address":3},{"deviceIDCode":"999","address":7}]',
    ModbusAutoConnect: () => 'Autoconnect started',
    AutoConnect_QueryStatus: () => '{"percent": 0.371111, "phase": 0, "foundDevices": 0}',
    ModbusConnect: () => new Promise(() => {}),
    ManualConnect_QueryStatus: () => '{"foundDevices": 1}',
    DeviceReadValuesSafe: (a) => JSON.stringify(Object.entries(a.registers).map(([key, entry]) => {
      const r = profiles[key];
      return r ? { key, address: Number(entry.address), success: 'true', value: r.kind === 'live' ? liveValue(r) : r.default }
        : { key, address: Number(entry.address), success: 'false' };
    })),
    SubscribeLostConnection: () => (scenario === 'lost' ? new Promise((res, rej) => setTimeout(() => rej([0, 'Connection interrupted']), 1500)) : new Promise(() => {})),
    CheckPermissionLevel: (a) => (a.code === 6047 ? '{"access":"sales"}' : Promise.reject([0, 'Uknown access code'])),
  };
  let id = 0;
  window.cefQuery = function (q) {
    const [command, ...rest] = q.request.split(':');
    const argText = rest.join(':');
    let arg = argText;
    try { arg = JSON.parse(argText); } catch (e) { /* free text */ }
    const fn = answers[command];
    setTimeout(() => {
      if (!fn) { q.onFailure(-1, 'The query has been canceled'); return; }
      Promise.resolve().then(() => fn(arg)).then((v) => q.onSuccess(v), (e) => q.onFailure(e[0], e[1]));
    }, 30);
    return ++id;
  };
  window.cefQueryCancel = () => true;

  window.addEventListener('load', () => setTimeout(() => {
    if (scenario === 'progress') {
      document.getElementById('tab-auto').click();
      document.getElementById('auto-port').value = 'ttyUSB0';
      document.querySelector('#pane-auto button[type=submit]').click();
    }
    if (scenario === 'settings' || scenario === 'backup') document.getElementById('tab-' + scenario).click();
    if (scenario === 'backup') {
      const file = new File([JSON.stringify({ format: 'tolvastra-settings', version: 1, model: 'VSX-30', deviceIdCode: 12345, address: 1,
        savedAt: '2026-12-01T10:00:00.000Z', values: { nominal_current: 620, start_ramp_time: 10, stop_mode: 2, modbus_address: 4, kick_time: 999, undervoltage_limit: 360 } })], 'b.json');
      const dt = new DataTransfer();
      dt.items.add(file);
      const input = document.getElementById('backup-file');
      input.files = dt.files;
      input.dispatchEvent(new Event('change'));
    }
  }, 800));
})();
