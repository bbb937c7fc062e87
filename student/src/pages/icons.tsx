// Small line icons; they take the text colour and stay out of the accessibility tree.
import type { ReactNode } from 'react';

function Icon({
  size = 18,
  viewBox = '0 0 16 16',
  children,
}: {
  size?: number;
  viewBox?: string;
  children: ReactNode;
}) {
  return (
    <svg
      width={size}
      height={size}
      viewBox={viewBox}
      fill="none"
      stroke="currentColor"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export const LockIcon = ({ size = 14 }: { size?: number }) => (
  <Icon size={size}>
    <rect x="3" y="7" width="10" height="7" rx="2" strokeWidth="1.6" />
    <path d="M5.5 7V5.2a2.5 2.5 0 015 0V7" strokeWidth="1.6" />
  </Icon>
);

export const VoteIcon = ({ size = 14 }: { size?: number }) => (
  <Icon size={size} viewBox="0 0 9 8">
    <path d="M4.5 0.6L8.6 7.4H0.4z" fill="currentColor" strokeWidth="0.6" />
  </Icon>
);

export const CheckIcon = ({ size = 16 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M2.5 8.5l3.6 3.4 7.4-8" strokeWidth="2" />
  </Icon>
);

export const UpIcon = ({ size = 28 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M3.5 10L8 5.5l4.5 4.5" strokeWidth="2" />
  </Icon>
);

export const DownIcon = ({ size = 28 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M3.5 6L8 10.5 12.5 6" strokeWidth="2" />
  </Icon>
);

export const OpenIcon = ({ size = 22 }: { size?: number }) => (
  <Icon size={size}>
    <rect x="2" y="2.5" width="12" height="11" rx="2" strokeWidth="1.6" />
    <path d="M2 6h12" strokeWidth="1.6" />
  </Icon>
);

export const CloseIcon = ({ size = 22 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M3.5 3.5l9 9M12.5 3.5l-9 9" strokeWidth="2" />
  </Icon>
);

export const PhoneIcon = ({ size = 22 }: { size?: number }) => (
  <Icon size={size} viewBox="0 0 16 20">
    <rect x="2.5" y="1" width="11" height="18" rx="2.5" strokeWidth="1.8" />
    <path d="M6.5 15.5h3" strokeWidth="1.8" />
  </Icon>
);

export const HideIcon = ({ size = 24 }: { size?: number }) => (
  <Icon size={size}>
    <path d="M1.8 8s2.3-4 6.2-4 6.2 4 6.2 4-2.3 4-6.2 4-6.2-4-6.2-4z" strokeWidth="1.6" />
    <path d="M2.5 13.5l11-11" strokeWidth="1.8" />
  </Icon>
);
