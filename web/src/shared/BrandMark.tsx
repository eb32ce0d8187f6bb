import { useId } from 'react';

/** The product mark: a rounded gradient square with a white disc, the monogram and an arc. */
export function BrandMark({ size = 40, className }: { size?: number; className?: string }) {
  const id = useId().replace(/:/g, '');
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 64 64"
      role="img"
      aria-label="Corvane"
    >
      <title>Corvane</title>
      <defs>
        <linearGradient id={`${id}-g`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#FFF9EC" />
          <stop offset="0.55" stopColor="#B9E6F5" />
          <stop offset="1" stopColor="#74B8D7" />
        </linearGradient>
        <filter id={`${id}-s`} x="-20%" y="-20%" width="140%" height="140%">
          <feDropShadow dx="0" dy="2" stdDeviation="2" floodColor="#0b2633" floodOpacity="0.25" />
        </filter>
      </defs>
      <rect x="4" y="4" width="56" height="56" rx="15" fill={`url(#${id}-g)`} filter={`url(#${id}-s)`} />
      <circle cx="32" cy="30" r="17" fill="#fff" fillOpacity="0.92" />
      <path d="M38.5 23.5a9 9 0 1 0 0 13" fill="none" stroke="#23475E" strokeWidth="4.2" strokeLinecap="round" />
      <path d="M20 47q12 7 24 0" fill="none" stroke="#E58B56" strokeWidth="3.4" strokeLinecap="round" />
    </svg>
  );
}
