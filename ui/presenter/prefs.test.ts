import { describe, expect, it } from 'vitest';
import {
  limitCardPos,
  limitPanelWidth,
  parseAutoscroll,
  parsePanelSide,
  parsePanelWidth,
  parseQuestionSize,
  parseSpeed,
  parseWidgetPos,
  speedPxPerSecond,
} from './prefs';

describe('stored preferences', () => {
  it.each([
    [null, 440],
    ['', 440],
    ['1000', 440],
    ['100', 440],
    ['wide', 440],
    ['240', 240],
    ['960', 960],
    ['512.5', 512.5],
    ['900', 900],
  ])('panel width %j reads as %d', (text, width) => expect(parsePanelWidth(text)).toBe(width));

  it.each([
    ['left', 'ltr', 'left'],
    ['right', 'ltr', 'right'],
    ['LEFT', 'ltr', 'right'],
    [null, 'ltr', 'right'],
    [null, 'rtl', 'left'],
    ['LEFT', 'rtl', 'left'],
    ['right', 'rtl', 'right'],
    ['left', 'rtl', 'left'],
  ] as const)('panel side %j in %s reads as %s', (text, dir, side) => expect(parsePanelSide(text, dir)).toBe(side));

  it.each([
    [null, 2],
    ['2.5', 2],
    ['-1', 2],
    ['8', 2],
    ['x', 2],
    ['0', 0],
    ['7', 7],
  ])('question size %j reads as %d', (text, index) => expect(parseQuestionSize(text)).toBe(index));

  it.each([
    [null, null],
    ['{"x":"10","y":20}', null],
    ['{"x":10}', null],
    ['not json', null],
    ['null', null],
    ['{"x":10.5,"y":20}', { x: 10.5, y: 20 }],
  ])('card position %j reads as %j', (text, pos) => expect(parseWidgetPos(text)).toEqual(pos));

  it.each([
    ['off', false],
    ['on', true],
    ['OFF', true],
    [null, true],
  ])('auto-scroll %j reads as %s', (text, on) => expect(parseAutoscroll(text)).toBe(on));

  it.each([
    ['slow', 'slow', 14],
    ['very-fast', 'very-fast', 64],
    ['warp', 'normal', 26],
    [null, 'normal', 26],
  ])('speed %j reads as %s (%d px/s)', (text, id, px) => {
    expect(parseSpeed(text)).toBe(id);
    expect(speedPxPerSecond(parseSpeed(text))).toBe(px);
  });
  it('scrolls an unknown speed id at the normal pace', () => expect(speedPxPerSecond('warp')).toBe(26));
});

describe('limits', () => {
  it.each([
    [440, 1920, 0.8, 440],
    [100, 1920, 0.8, 240],
    [2000, 1920, 0.8, 960],
    [900, 800, 0.8, 900],
    [1000, 800, 0.8, 952],
    [900, 640, 0.45, 900],
    [500, 300, 1, 252],
    [500, 250, 1, 202],
    [500.6, 1920, 0.8, 501],
  ])('width %d in a %d px viewport at %f becomes %d', (w, vw, scale, expected) => {
    expect(limitPanelWidth(w, vw, scale)).toBe(expected);
  });
  it('lets a viewport maximum below 240 win', () => expect(limitPanelWidth(300, 250, 1)).toBe(202));

  const card = { width: 276, height: 132 };
  it.each([
    [{ x: 100, y: 100 }, { width: 1920, height: 1080 }, 0.8, { x: 100, y: 100 }],
    [{ x: -50, y: 3 }, { width: 1920, height: 1080 }, 0.8, { x: 8, y: 8 }],
    [{ x: 5000, y: 5000 }, { width: 1920, height: 1080 }, 0.8, { x: 2400 - 276 - 8, y: 1350 - 132 - 8 }],
    [{ x: 10.4, y: 10.6 }, { width: 1920, height: 1080 }, 1, { x: 10, y: 11 }],
    [{ x: 50, y: 50 }, { width: 200, height: 100 }, 1, { x: 0, y: 0 }],
  ])('card at %j in %j at %f sits at %j', (pos, viewport, scale, expected) => {
    expect(limitCardPos(pos, viewport, scale, card)).toEqual(expected);
  });
});
