import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  lineProblems, addLine, removeLine, starterProblems, addStarter, removeStarter, defaultTargets, templatePreview, applyTemplate,
} from '../../webapp/js/site/planning.js';
import { newSiteProject, validateSiteProject, parseSiteProject, serializeSiteProject } from '../../webapp/js/site/project.js';

const profileOf = (model) => JSON.parse(readFileSync(new URL(`../../webapp/profiles/${model}.json`, import.meta.url), 'utf8'));
const profiles = [profileOf('VSX-30'), profileOf('VSM-12')];
const byModel = new Map(profiles.map((p) => [p.model, p]));
const TIME = '2027-01-05T02:00:00Z';
const serial = (name, port, baud = 19200, parity = 'E') => ({ name, transport: 'serial', port, baud_rate: baud, parity, stop_bits: 1, timeout_ms: 100 });

function planned() {
  let project = newSiteProject('North');
  ({ project } = addLine(project, serial('Panel 1', '/dev/ttyUSB0')));
  ({ project } = addLine(project, { name: 'Gateway', transport: 'tcp', address: '10.0.0.5', tcp_port: 502, timeout_ms: 300 }));
  for (const [address, model, tag] of [[1, 'VSX-30', 'P-101'], [2, 'VSX-30', 'P-102'], [3, 'VSM-12', 'F-1']]) {
    ({ project } = addStarter(project, { line: 'L1', address, model, tag, location: 'MCC' }, byModel.get(model), TIME));
  }
  return project;
}

test('a site planned by hand is a project the file takes, each starter with its profile defaults as targets', () => {
  const project = planned();
  assert.deepEqual(project.lines.map((l) => l.id), ['L1', 'L2']);
  assert.deepEqual(project.devices.map((d) => [d.id, d.line, d.address, d.model, d.tag]),
    [['D1', 'L1', 1, 'VSX-30', 'P-101'], ['D2', 'L1', 2, 'VSX-30', 'P-102'], ['D3', 'L1', 3, 'VSM-12', 'F-1']]);
  assert.deepEqual(validateSiteProject(project, profiles), []);
  assert.equal(parseSiteProject(serializeSiteProject(project), profiles).ok, true);
  const targets = project.devices[1].settings;
  assert.deepEqual(targets.start_ramp_time, { value: 6, time: TIME, source: 'edited' });
  assert.equal(targets.nominal_current.value, 58, 'the default in the register unit, scaled');
  assert.equal(targets.modbus_address.value, 2, 'the planned address, not the factory one');
  assert.equal(targets.baud_rate, undefined, 'the port settings stay as the starter answers with');
  assert.deepEqual(defaultTargets(byModel.get('VSM-12'), TIME).modbus_address, undefined);

  const fewer = removeStarter(project, 'D2');
  assert.deepEqual(fewer.devices.map((d) => d.id), ['D1', 'D3']);
  const { project: more, id } = addStarter(fewer, { line: 'L1', address: 2, model: 'VSM-12', tag: '' }, byModel.get('VSM-12'), TIME);
  assert.equal(id, 'D4', 'an id never given to another starter of this project');
  assert.deepEqual(removeLine(more, 'L1').devices, []);
  assert.equal(project.devices.length, 3, 'every change answers a new project');
});

test('clashes are flagged as typed: a taken address, a shared port at other settings, a second line to one gateway', () => {
  const project = planned();
  const starter = (fields) => starterProblems(project, { line: 'L1', address: 4, model: 'VSX-30', tag: 'P-104', ...fields }, byModel).map((p) => [p.field, p.message.key]);
  assert.deepEqual(starter({}), []);
  assert.deepEqual(starter({ address: 2 }), [['address', 'site.plan.addressTaken']]);
  assert.deepEqual(starter({ address: 2, line: 'L2' }), [], 'the same address on another line');
  assert.deepEqual(starter({ address: '0' }), [['address', 'site.csv.badAddress']]);
  assert.deepEqual(starter({ model: 'VSX-99' }), [['model', 'site.csv.unknownModel']]);
  assert.deepEqual(starter({ tag: 'P-101' }), [['tag', 'site.plan.tagTaken']]);
  assert.deepEqual(starterProblems(project, { ...project.devices[1] }, byModel, 'D2'), [], 'a starter does not clash with itself');

  const line = (fields) => lineProblems(project, { ...serial('Panel 2', '/dev/ttyUSB1'), ...fields }).map((p) => [p.field, p.message.key]);
  assert.deepEqual(line({}), []);
  assert.deepEqual(line({ port: '/dev/ttyUSB0' }), [], 'one bus, the same settings');
  assert.deepEqual(line({ port: '/dev/ttyUSB0', baud_rate: 9600 }), [['port', 'site.plan.portSettingsDiffer']]);
  assert.deepEqual(line({ port: '/dev/ttyUSB0', parity: 'N' }), [['port', 'site.plan.portSettingsDiffer']]);
  assert.deepEqual(line({ name: 'Panel 1' }), [['name', 'site.plan.nameTaken']]);
  assert.deepEqual(line({ port: ' ', baud_rate: 12345 }), [['port', 'site.error.port'], ['baud_rate', 'site.error.baudRate']]);
  assert.deepEqual(lineProblems(project, { name: 'GW 2', transport: 'tcp', address: '10.0.0.5', tcp_port: 502 }).map((p) => p.message.key), ['site.plan.sameGateway']);
  assert.deepEqual(lineProblems(project, project.lines[0], 'L1'), [], 'a line does not clash with itself');
});

test('a setting for every starter of one model is reviewed first and takes only those that differ', () => {
  let project = planned();
  project.devices[0].settings.start_ramp_time.value = 12;
  const preview = templatePreview(project, 'VSX-30', 'start_ramp_time', 12, byModel.get('VSX-30'));
  assert.equal(preview.problem, null);
  assert.deepEqual(preview.rows, [{ device: 1, tag: 'P-102', from: 6, to: 12 }]);
  project = applyTemplate(project, 'start_ramp_time', preview, TIME);
  const vsmRamp = byModel.get('VSM-12').registers.find((r) => r.id === 'start_ramp_time').default;
  assert.deepEqual(project.devices.map((d) => d.settings.start_ramp_time.value), [12, 12, vsmRamp], 'the VSM-12 keeps its own');
  assert.equal(templatePreview(project, 'VSX-30', 'start_ramp_time', 99, byModel.get('VSX-30')).problem.key, 'site.error.settingRange');
  assert.equal(templatePreview(project, 'VSX-30', 'turbo', 1, byModel.get('VSX-30')).problem.key, 'site.plan.noSuchSetting');
});
