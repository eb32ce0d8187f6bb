import { useState } from 'react';
import { Check, Palette } from 'lucide-react';
import { mirrorText } from '../../shared/storage';
import {
  ACCENTS,
  ACCENT_KEY,
  BACKGROUNDS,
  BACKGROUND_KEY,
  FONT_LEVELS,
  FONT_LEVEL_KEY,
  applyAccent,
  applyBackground,
  applyFontLevel,
  normaliseAccent,
  normaliseBackground,
  normaliseFontLevel,
  type ZoomSetter,
} from './appearance';

export function AppearanceScreen({ setZoom }: { setZoom: ZoomSetter }) {
  const root = document.documentElement;
  const [accent, setAccent] = useState(() => normaliseAccent(root.dataset.accent));
  const [background, setBackground] = useState(() => normaliseBackground(root.dataset.background));
  const [font, setFont] = useState(() => normaliseFontLevel(root.dataset.font));
  const accentName = ACCENTS.find((a) => a.id === accent)?.name ?? '';

  const chooseAccent = (id: string) => {
    mirrorText(ACCENT_KEY, id);
    applyAccent(id);
    setAccent(id);
  };
  const chooseBackground = (id: string) => {
    mirrorText(BACKGROUND_KEY, id);
    applyBackground(id);
    setBackground(normaliseBackground(id));
  };
  const chooseFont = (level: string) => {
    mirrorText(FONT_LEVEL_KEY, level);
    void applyFontLevel(level, setZoom);
    setFont(level);
  };

  return (
    <section className="screen appearance-screen">
      <header className="screen-head">
        <div>
          <span className="kicker">PREFERENCES</span>
          <h1>外观</h1>
        </div>
        <span className="badge">
          <Palette size={15} aria-hidden="true" />
          {accentName}
        </span>
      </header>

      <div className="panel">
        <h2 id="appearance-accent">主题颜色</h2>
        <div className="choice-grid" role="group" aria-labelledby="appearance-accent">
          {ACCENTS.map((a) => (
            <button
              key={a.id}
              type="button"
              className={`choice accent-choice${a.id === accent ? ' is-current' : ''}`}
              aria-pressed={a.id === accent}
              onClick={() => chooseAccent(a.id)}
            >
              <span className="swatch" style={{ background: a.accent }} aria-hidden="true" />
              <span>{a.name}</span>
              {a.id === accent && <Check size={15} className="choice-check" aria-hidden="true" />}
            </button>
          ))}
        </div>
      </div>

      <div className="panel">
        <h2 id="appearance-background">界面背景</h2>
        <div className="choice-grid" role="group" aria-labelledby="appearance-background">
          {BACKGROUNDS.map((b) => (
            <button
              key={b.id}
              type="button"
              className={`choice background-choice${b.id === background ? ' is-current' : ''}`}
              aria-pressed={b.id === background}
              onClick={() => chooseBackground(b.id)}
            >
              <span className={`background-sample background-sample-${b.id}`} aria-hidden="true">
                <i />
                <i />
              </span>
              <span>{b.label}</span>
              {b.id === background && <Check size={15} className="choice-check" aria-hidden="true" />}
            </button>
          ))}
        </div>
      </div>

      <div className="panel">
        <h2 id="appearance-font">字体大小</h2>
        <div className="choice-grid font-grid" role="group" aria-labelledby="appearance-font">
          {FONT_LEVELS.map((f) => (
            <button
              key={f.level}
              type="button"
              aria-label={f.label}
              className={`choice font-choice${f.level === font ? ' is-current' : ''}`}
              aria-pressed={f.level === font}
              onClick={() => chooseFont(f.level)}
            >
              <span className="font-sample" style={{ fontSize: `${12 + 2 * Number(f.level)}px` }}>
                Aa
              </span>
              <span>{f.label}</span>
              {f.level === font && <Check size={15} className="choice-check" aria-hidden="true" />}
            </button>
          ))}
        </div>
      </div>
    </section>
  );
}
