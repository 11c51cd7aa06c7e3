// Chart of one recorded start, drawn with uPlot (copied into vendor/ by the
// build): phase currents and voltage over the seconds from the start
// command, the motor state stepped on its own scale; the cursor shows every
// value at its time in the legend.

import { localText } from '../lib/profile-text.js';
import { unitAxes, scaleOfUnit, describePlot, ensureUsableLanguageTag } from '../lib/chart.js';

const COLOURS = ['#0b6e99', '#d9480f', '#2f9e44', '#7048e8', '#868e96'];

async function library() {
  // uPlot formats with navigator.language, which is "C" under a C locale.
  ensureUsableLanguageTag();
  const mod = await import('../../vendor/uplot.esm.js');
  if (!document.querySelector('link[href="vendor/uplot.min.css"]')) {
    document.head.append(Object.assign(document.createElement('link'), { rel: 'stylesheet', href: 'vendor/uplot.min.css' }));
  }
  return mod.default;
}

/** Columns [times, ...series] of a recording for `registers`. */
export function chartColumns(recording, registers) {
  const t0 = recording.commandTime ?? recording.samples[0]?.t ?? 0;
  return [
    recording.samples.map((s) => Math.round((s.t - t0) * 1000) / 1000),
    ...registers.map((r) => recording.samples.map((s) => s.values[r.id] ?? null)),
  ];
}

/** Draws `recording` into `container`; resolves a destroy() function, or
 *  null with `missingText` shown when the chart library is missing. */
export async function drawStartChart(container, recording, regs, { lang, missingText, secondsLabel, cursorText }) {
  let UPlot;
  try {
    UPlot = await library();
  } catch {
    container.textContent = missingText;
    return null;
  }
  const registers = [...regs.phases, regs.voltage, regs.state].filter(Boolean);
  const scaleOf = (r) => (r === regs.state ? 'state' : scaleOfUnit(r.unit));
  // The state is stepped on a scale of its own; its names show in the legend.
  const axes = unitAxes(registers.map((r) => (r === regs.state ? null : r.unit ?? '')));
  const plot = new UPlot({
    width: Math.max(320, container.clientWidth - 4),
    height: 260,
    // The voltage from zero, so that its ripple does not fill the chart.
    scales: { x: { time: false }, state: { range: [0, 5] }, ...(regs.voltage ? { [regs.voltage.unit]: { range: (u, min, max) => [0, Math.max(1, max * 1.25)] } } : {}) },
    axes: [{ label: secondsLabel }, ...axes],
    series: [{ label: secondsLabel }, ...registers.map((r, i) => ({
      label: r.unit && r !== regs.state ? `${localText(r.name, lang)} (${r.unit})` : localText(r.name, lang),
      scale: scaleOf(r),
      stroke: COLOURS[i % COLOURS.length],
      width: r === regs.state ? 1 : 2,
      dash: r === regs.state ? [4, 4] : undefined,
      points: { show: false },
      value: r === regs.state ? (u, v) => (v === null ? '–' : localText((r.choices.find((c) => Number(c.value) === v) ?? { name: String(v) }).name, lang)) : undefined,
    }))],
    cursor: { drag: { x: true, y: false } },
    hooks: { draw: [(u) => drawMarker(u, marker)], setCursor: [(u) => showCursors(u)] },
  }, chartColumns(recording, registers), container);
  describePlot(container, plot);
  // Two cursors: a click leaves marker A; the pointer is B; the readout
  // below gives both times and the time between them.
  let marker = null;
  const readout = Object.assign(document.createElement('p'), { className: 'hint cx-cursors' });
  container.append(readout);
  const showCursors = (u) => {
    const b = u.cursor.left >= 0 ? u.posToVal(u.cursor.left, 'x') : null;
    readout.textContent = cursorText(marker, b);
  };
  plot.over.addEventListener('click', () => {
    if (plot.cursor.left < 0) return;
    marker = plot.posToVal(plot.cursor.left, 'x');
    plot.redraw(false);
    showCursors(plot);
  });
  readout.textContent = cursorText(null, null);
  return () => plot.destroy();
}

function drawMarker(u, at) {
  if (at === null) return;
  const x = Math.round(u.valToPos(at, 'x', true));
  const { ctx } = u;
  ctx.save();
  ctx.strokeStyle = '#c92a2a';
  ctx.setLineDash([6, 3]);
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.moveTo(x, u.bbox.top);
  ctx.lineTo(x, u.bbox.top + u.bbox.height);
  ctx.stroke();
  ctx.restore();
}

/** A step of 1, 2 or 5 times a power of ten that cuts `span` into at most
 *  about `parts` parts. */
export function tickStep(span, parts = 4) {
  const rough = Math.max(span, 1e-9) / parts;
  const power = 10 ** Math.floor(Math.log10(rough));
  return [1, 2, 5, 10].map((m) => m * power).find((step) => step >= rough);
}

function ticks(min, max, parts) {
  const step = tickStep(max - min, parts);
  const out = [];
  for (let v = Math.ceil(min / step) * step; v <= max + step * 1e-6; v += step) out.push(Math.round(v / step) * step + 0);
  return out;
}

/** What the report's chart draws in a width x height plot box: one
 *  polyline per register as "x,y" points (time across, from zero up), the
 *  value ticks {y, value} on a scale rounded up to a tick, and the time
 *  ticks {x, value} in seconds. */
export function reportChart(recording, registers, width, height) {
  const [times, ...series] = chartColumns(recording, registers);
  const tMin = Math.min(0, times[0] ?? 0);
  const tMax = Math.max(tMin + 1e-9, times.at(-1) ?? 0);
  const top = Math.max(1e-9, ...series.flat().filter((v) => Number.isFinite(v)));
  const yStep = tickStep(top, 5);
  const yMax = Math.ceil(top / yStep - 1e-9) * yStep;
  const x = (time) => ((time - tMin) / (tMax - tMin)) * width;
  const y = (v) => height - (v / yMax) * height;
  return {
    lines: series.map((values) => values
      .map((v, i) => (Number.isFinite(v) ? `${x(times[i]).toFixed(1)},${y(v).toFixed(1)}` : null))
      .filter(Boolean).join(' ')),
    yTicks: ticks(0, yMax, yMax / yStep).map((value) => ({ y: y(value), value })),
    xTicks: ticks(tMin, tMax, 6).map((value) => ({ x: x(value), value })),
  };
}
