import { useState } from 'react';
import { brandOf, markLetter } from './brands';

/** A provider's brand mark: its image once loaded, else the name's first character. */
export function ProviderMark({ name, size = 40 }: { name: unknown; size?: number }) {
  const brand = brandOf(name);
  const src = brand?.kind === 'image' ? brand.src : '';
  const [loaded, setLoaded] = useState<string>('');
  const showImage = brand?.kind === 'anthropic' || (src !== '' && loaded === src);
  return (
    <span className="provider-mark" style={{ width: size, height: size }} aria-hidden="true" data-brand={brand?.kind ?? 'none'}>
      {!showImage && <span className="provider-mark-letter">{markLetter(name)}</span>}
      {brand?.kind === 'anthropic' && (
        <svg viewBox="0 0 24 24" width={size * 0.6} height={size * 0.6} className="provider-mark-svg">
          <path fill="#D77A59" d="M13.8 4h-3.1L5 20h3.2l1.2-3.4h5.9l1.2 3.4h3.2zm-3.4 9.9L12.3 8l2 5.9z" />
        </svg>
      )}
      {src && (
        <img
          key={src}
          src={src}
          alt=""
          className={`provider-mark-img${loaded === src ? '' : ' is-hidden'}`}
          referrerPolicy="no-referrer"
          onLoad={() => setLoaded(src)}
          onError={() => setLoaded('')}
        />
      )}
    </span>
  );
}
