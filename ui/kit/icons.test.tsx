import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

afterEach(cleanup);
import {
  CheckIcon,
  CloseIcon,
  DoubleCheckIcon,
  ExpandIcon,
  LockIcon,
  PhoneIcon,
  PlayIcon,
  PollIcon,
  ReopenIcon,
  VoteIcon,
} from './icons';

const svgOf = (node: React.ReactElement) => render(node).container.querySelector('svg')!;

describe('icons', () => {
  it.each([
    ['CheckIcon', <CheckIcon />, '16', '16', '0 0 16 16'],
    ['CheckIcon size 15', <CheckIcon size={15} />, '15', '15', '0 0 16 16'],
    ['DoubleCheckIcon', <DoubleCheckIcon />, '18', '12', '0 0 18 12'],
    ['DoubleCheckIcon size 17', <DoubleCheckIcon size={17} />, '17', '11', '0 0 18 12'],
    ['CloseIcon', <CloseIcon />, '16', '16', '0 0 16 16'],
    ['ReopenIcon', <ReopenIcon size={15} />, '15', '15', '0 0 16 16'],
    ['ExpandIcon', <ExpandIcon size={14} />, '14', '14', '0 0 16 16'],
    ['LockIcon', <LockIcon />, '14', '14', '0 0 16 16'],
    ['PlayIcon', <PlayIcon />, '26', '26', '0 0 24 24'],
    ['VoteIcon', <VoteIcon size={40} />, '10', '9', '0 0 9 8'],
    ['PhoneIcon 16 × 18', <PhoneIcon width={16} height={18} />, '16', '18', '0 0 16 20'],
    ['PollIcon', <PollIcon />, '18', '18', '0 0 18 18'],
  ])('%s has its size and view box, hidden from assistive technology', (_n, node, w, h, box) => {
    const svg = svgOf(node);
    expect(svg.getAttribute('width')).toBe(w);
    expect(svg.getAttribute('height')).toBe(h);
    expect(svg.getAttribute('viewBox')).toBe(box);
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('fill')).toBe('none');
  });

  it('draws in the text colour', () => {
    const svg = svgOf(<CheckIcon />);
    const path = svg.querySelector('path')!;
    expect(path.getAttribute('d')).toBe('M2.5 8.5l3.6 3.4 7.4-8');
    expect(path.getAttribute('stroke')).toBe('currentColor');
    expect(path.getAttribute('stroke-width')).toBe('2');
    expect(path.getAttribute('stroke-linecap')).toBe('round');
    const play = svgOf(<PlayIcon />).querySelector('path')!;
    expect(play.getAttribute('fill')).toBe('currentColor');
  });
});
