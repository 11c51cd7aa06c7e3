// Chart of the motor currents over the last minutes, drawn with uPlot
// (copied into vendor/ by the build). Without it the page says so instead.

import { numberFormat, numberText, timeText } from './formatters.js';

const WINDOW_SECONDS = 5 * 60;
const COLOURS = ['#0b6e99', '#d9480f', '#2f9e44', '#7048e8'];
// Line patterns as well as colours tell the phases apart, in print too.
const DASHES = [[], [8, 4], [2, 3], [10, 3, 2, 3]];
const HEIGHT = 150;
const ONE_DECIMAL_AT_MOST = { maximumFractionDigits: 1 };

let uPlotModule = null;

// uPlot formats with navigator.language when it loads; under a "C" locale
// the engine reports "C", which Intl refuses, and the import would fail.
export function ensureUsableLanguageTag() {
  try {
    numberFormat(navigator.language);
  } catch {
    Object.defineProperty(navigator, 'language', { value: 'en-US', configurable: true });
  }
}

async function loadLibrary() {
  if (uPlotModule) return uPlotModule;
  ensureUsableLanguageTag();
  const mod = await import('../../vendor/uplot.esm.js');
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = 'vendor/uplot.min.css';
  document.head.append(link);
  uPlotModule = mod.default;
  return uPlotModule;
}

/** One value axis per unit of `units` (one per series; null for a series on
 *  a scale of its own that needs no axis), in the order they first appear:
 *  the first on the left, the others on the right without their own grid.
 *  The axis and the series of a unit share the scale named after it. */
export function unitAxes(units) {
  const distinct = [...new Set(units.filter((u) => u !== null && u !== undefined))];
  return distinct.map((unit, i) => ({
    scale: unit || 'value',
    label: unit,
    ...(i > 0 ? { side: 1, grid: { show: false } } : {}),
  }));
}

/** The scale a series of `unit` is drawn on (see unitAxes). */
export const scaleOfUnit = (unit) => unit || 'value';

/** Writes which axis each line is read against onto the chart's box, as
 *  data-plot: {axes: [{scale, label}], series: [{label, scale}]}. The axes
 *  are drawn on a canvas, so this is what tests and tools can read. */
export function describePlot(container, plot) {
  container.dataset.plot = JSON.stringify({
    axes: plot.axes.slice(1).map((a) => ({ scale: a.scale, label: a.label })),
    series: plot.series.slice(1).map((s) => ({ label: s.label, scale: s.scale })),
  });
}

// Ten samples a second over the whole window: more than any poll period
// gives, and what the window holds at most whatever the clock does.
const MAX_SAMPLES = WINDOW_SECONDS * 10;

/** Keeps samples of several series for the last WINDOW_SECONDS, at most
 *  `maxSamples` of them; `columns` carries samples kept from before. */
export class SampleWindow {
  constructor(seriesCount, windowSeconds = WINDOW_SECONDS, columns = null, maxSamples = MAX_SAMPLES) {
    this.windowSeconds = windowSeconds;
    this.maxSamples = maxSamples;
    this.columns = columns ? columns.map((c) => c.slice(-maxSamples)) : [[], ...Array.from({ length: seriesCount }, () => [])];
  }

  /** Adds one sample (time in seconds, one value or null per series). */
  push(time, values) {
    this.columns[0].push(time);
    values.forEach((v, i) => this.columns[i + 1].push(v ?? null));
    const oldest = time - this.windowSeconds;
    const times = this.columns[0];
    let drop = Math.max(0, times.length - this.maxSamples);
    // Samples from a later time than this one (the clock went back) go too.
    while (drop < times.length - 1 && (times[drop] < oldest || times[drop] > time)) drop += 1;
    if (drop) for (const col of this.columns) col.splice(0, drop);
  }
}

/** Creates the chart in `container` for `series` [{label, unit}].
 *  Resolves {push(time, values), destroy()} or null when the chart library
 *  is missing (a message is shown in its place). */
export async function createChart(container, series, { missingText, timeLabel, locale = 'en', columns = null }) {
  let UPlot;
  try {
    UPlot = await loadLibrary();
  } catch {
    container.textContent = missingText;
    container.classList.add('hint');
    return null;
  }
  const samples = new SampleWindow(series.length, WINDOW_SECONDS, columns);
  const width = () => Math.max(300, container.clientWidth - 4);
  const plot = new UPlot({
    width: width(),
    height: HEIGHT,
    scales: { x: { time: true } },
    // Times in the page's language, to the second.
    axes: [{
      incrs: [1, 2, 5, 10, 15, 30, 60, 120, 300],
      space: 70,
      values: (u, splits) => splits.map((s) => timeText(s * 1000, locale)),
    }, ...unitAxes(series.map((s) => s.unit))],
    // The legend names each line with its unit and shows the values under
    // the pointer.
    series: [{ label: timeLabel }, ...series.map((s, i) => ({
      label: s.unit ? `${s.label} (${s.unit})` : s.label,
      scale: scaleOfUnit(s.unit),
      stroke: COLOURS[i % COLOURS.length],
      dash: DASHES[i % DASHES.length],
      width: 2,
      points: { show: false },
      value: (u, v) => (v === null || v === undefined ? '–' : numberText(v, locale, ONE_DECIMAL_AT_MOST)),
    }))],
  }, samples.columns, container);
  describePlot(container, plot);
  // The chart may be made while its panel is hidden; follow the box's size.
  let shownWidth = width();
  const observer = new ResizeObserver(() => {
    if (container.clientWidth > 0 && width() !== shownWidth) {
      shownWidth = width();
      plot.setSize({ width: shownWidth, height: HEIGHT });
    }
  });
  observer.observe(container);
  return {
    push(time, values) {
      samples.push(time, values);
      plot.setData(samples.columns);
    },
    columns: () => samples.columns,
    destroy() {
      observer.disconnect();
      plot.destroy();
    },
  };
}
