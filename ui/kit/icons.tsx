// Line icons: they take the surrounding text colour and are hidden from assistive technology.
import type { ReactNode, SVGProps } from 'react';

export interface IconProps {
  size?: number;
  width?: number;
  height?: number;
}

interface SvgProps {
  width: number;
  height: number;
  viewBox: string;
  children: ReactNode;
}

function Svg({ width, height, viewBox, children }: SvgProps) {
  return (
    <svg width={width} height={height} viewBox={viewBox} fill="none" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

const stroke = (width: number, joins = true): SVGProps<SVGPathElement> => ({
  stroke: 'currentColor',
  strokeWidth: width,
  strokeLinecap: 'round',
  strokeLinejoin: joins ? 'round' : undefined,
});

/** Width and height: explicit ones win, then `size`, then the icon's default. */
function box(props: IconProps, defaultWidth: number, defaultHeight = defaultWidth) {
  const width = props.width ?? props.size ?? defaultWidth;
  const height = props.height ?? props.size ?? defaultHeight;
  return { width, height };
}

export function CheckIcon(props: IconProps) {
  return (
    <Svg {...box(props, 16)} viewBox="0 0 16 16">
      <path d="M2.5 8.5l3.6 3.4 7.4-8" {...stroke(2)} />
    </Svg>
  );
}

export function DoubleCheckIcon(props: IconProps) {
  const width = props.width ?? props.size ?? 18;
  const height = props.height ?? Math.round(width * 0.67);
  return (
    <Svg width={width} height={height} viewBox="0 0 18 12">
      <path d="M1 6.5l3.2 3.2L11 2.5" {...stroke(1.8)} />
      <path d="M7.2 9.4l.3.3L14.3 2.5" {...stroke(1.8)} />
    </Svg>
  );
}

export function CloseIcon(props: IconProps) {
  return (
    <Svg {...box(props, 16)} viewBox="0 0 16 16">
      <path d="M3.5 3.5l9 9M12.5 3.5l-9 9" {...stroke(2, false)} />
    </Svg>
  );
}

export function ReopenIcon(props: IconProps) {
  return (
    <Svg {...box(props, 16)} viewBox="0 0 16 16">
      <path d="M5.5 2.5L2 6l3.5 3.5M2.5 6H10a3.5 3.5 0 010 7H7.5" {...stroke(2)} />
    </Svg>
  );
}

/** An eye struck through: hide from the room. */
export function HideIcon(props: IconProps) {
  return (
    <Svg {...box(props, 16)} viewBox="0 0 16 16">
      <path d="M1.8 8s2.3-4 6.2-4 6.2 4 6.2 4-2.3 4-6.2 4-6.2-4-6.2-4z" {...stroke(1.6)} />
      <path d="M2.5 13.5l11-11" {...stroke(1.8)} />
    </Svg>
  );
}

export function MoreIcon(props: IconProps) {
  return (
    <Svg {...box(props, 16)} viewBox="0 0 16 16">
      <circle cx="3" cy="8" r="1.5" fill="currentColor" />
      <circle cx="8" cy="8" r="1.5" fill="currentColor" />
      <circle cx="13" cy="8" r="1.5" fill="currentColor" />
    </Svg>
  );
}

export function ExpandIcon(props: IconProps) {
  return (
    <Svg {...box(props, 16)} viewBox="0 0 16 16">
      <path d="M9.5 2.5h4v4M13.5 2.5L9 7M6.5 13.5h-4v-4M2.5 13.5L7 9" {...stroke(2)} />
    </Svg>
  );
}

export function LockIcon(props: IconProps) {
  return (
    <Svg {...box(props, 14)} viewBox="0 0 16 16">
      <rect x="3" y="7" width="10" height="7" rx="2" stroke="currentColor" strokeWidth={1.6} />
      <path d="M5.5 7V5.2a2.5 2.5 0 015 0V7" stroke="currentColor" strokeWidth={1.6} />
    </Svg>
  );
}

export function PlayIcon(props: IconProps) {
  return (
    <Svg {...box(props, 26)} viewBox="0 0 24 24">
      <path
        d="M6 3.6L21 12 6 20.4z"
        fill="currentColor"
        stroke="currentColor"
        strokeWidth={1.2}
        strokeLinejoin="round"
      />
    </Svg>
  );
}

export function VoteIcon(_props: IconProps = {}) {
  return (
    <Svg width={10} height={9} viewBox="0 0 9 8">
      <path
        d="M4.5 0.6L8.6 7.4H0.4z"
        fill="currentColor"
        stroke="currentColor"
        strokeWidth={0.6}
        strokeLinejoin="round"
      />
    </Svg>
  );
}

/** No default size: callers give width and height (or size) for each use. */
export function PhoneIcon(props: IconProps) {
  const width = props.width ?? props.size;
  const height = props.height ?? props.size;
  return (
    <svg width={width} height={height} viewBox="0 0 16 20" fill="none" aria-hidden="true" focusable="false">
      <rect x="2.5" y="1" width="11" height="18" rx="2.5" stroke="currentColor" strokeWidth={1.8} />
      <path d="M6.5 15.5h3" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" />
    </svg>
  );
}

export function PollIcon(_props: IconProps = {}) {
  return (
    <Svg width={18} height={18} viewBox="0 0 18 18">
      <path d="M3 15V9M9 15V3M15 15v-4" {...stroke(2.2, false)} />
    </Svg>
  );
}

/** A speech bubble: the teacher wrote a reply. */
export function ReplyIcon(props: IconProps) {
  return (
    <Svg {...box(props, 16)} viewBox="0 0 16 16">
      <path d="M2.5 3.5h11v7h-6l-3 2.5v-2.5h-2z" {...stroke(1.6)} />
    </Svg>
  );
}
