import { Check, ChevronDown } from 'lucide-react';
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { isKey } from '../../shared/modal_focus';
import {
  DEFAULT_PLACEHOLDER,
  menuPlace,
  selectEntries,
  typeAhead,
  typeAheadMatch,
  type MenuPlace,
  type TypeAhead,
} from './model_select';

interface Props {
  label: string;
  value?: string;
  options: string[];
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
}

/** A select of model ids whose menu floats above the page, with keys and type-ahead. */
export function ModelSelect({ label, value = '', options, onChange, placeholder = DEFAULT_PLACEHOLDER, disabled = false }: Props) {
  const entries = useMemo(() => selectEntries(value, options, placeholder), [value, options, placeholder]);
  const current = Math.max(0, entries.findIndex((e) => e.value === value));
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(current);
  const [place, setPlace] = useState<MenuPlace | null>(null);
  const typed = useRef<TypeAhead | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLUListElement>(null);
  const id = useId();
  const optionId = (i: number) => `${id}-option-${i}`;

  const show = useCallback(
    (at: number) => {
      setHighlight(at);
      setOpen(true);
    },
    [],
  );
  const close = useCallback(() => setOpen(false), []);

  const choose = (i: number) => {
    const entry = entries[i];
    if (entry) onChange(entry.value);
    setOpen(false);
    button.current?.focus();
  };

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  // Where the menu goes: beside the button, following resizes and outside scrolling.
  useLayoutEffect(() => {
    if (!open) return;
    const measure = () => {
      const b = button.current?.getBoundingClientRect();
      if (b) setPlace(menuPlace(b, window.innerWidth, window.innerHeight));
    };
    measure();
    const onScroll = (e: Event) => {
      if (menu.current && e.target instanceof Node && menu.current.contains(e.target)) return;
      measure();
    };
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', onScroll, true);
    return () => {
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [open]);

  // A press outside the button and the menu closes it.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (button.current?.contains(t) || menu.current?.contains(t)) return;
      setOpen(false);
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => document.removeEventListener('pointerdown', onDown, true);
  }, [open]);

  useEffect(() => {
    if (open) document.getElementById(optionId(highlight))?.scrollIntoView?.({ block: 'nearest' });
  }, [open, highlight]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const last = entries.length - 1;
    if (isKey(e, 'Tab')) {
      setOpen(false);
      return;
    }
    if (isKey(e, 'Escape')) {
      if (open) {
        e.preventDefault();
        e.stopPropagation();
        setOpen(false);
      }
      return;
    }
    const moves: Record<string, (h: number) => number> = {
      ArrowDown: (h) => Math.min(last, h + 1),
      ArrowUp: (h) => Math.max(0, h - 1),
      Home: () => 0,
      End: () => last,
    };
    if (moves[e.key] || e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (!open) show(current);
      else if (e.key === 'Enter' || e.key === ' ') choose(highlight);
      else setHighlight(moves[e.key](highlight));
      return;
    }
    if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      typed.current = typeAhead(typed.current, e.key, Date.now());
      const found = typeAheadMatch(entries, typed.current.text);
      show(found >= 0 ? found : open ? highlight : current);
    }
  };

  const shown = entries[current];
  const listId = `${id}-list`;
  return (
    <>
      <button
        ref={button}
        type="button"
        className={`model-select${value === '' ? ' model-select-empty' : ''}`}
        role="combobox"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        aria-owns={listId}
        aria-activedescendant={open ? optionId(highlight) : undefined}
        title={shown.label}
        disabled={disabled}
        onClick={() => (open ? close() : show(current))}
        onKeyDown={onKeyDown}
        onBlur={close}
      >
        <span className="model-select-text">{shown.label}</span>
        <ChevronDown size={15} aria-hidden="true" />
      </button>
      {open &&
        place &&
        createPortal(
          <ul
            ref={menu}
            id={listId}
            className={`model-select-menu${place.up ? ' model-select-menu-up' : ''}`}
            role="listbox"
            aria-label={label}
            style={{ left: place.left, width: place.width, maxHeight: place.maxHeight, top: place.top, bottom: place.bottom }}
            onMouseDown={(e) => e.preventDefault()}
          >
            {entries.map((entry, i) => (
              <li
                key={`${i}:${entry.value}`}
                id={optionId(i)}
                role="option"
                aria-selected={i === current}
                className={`model-select-option${i === highlight ? ' is-highlighted' : ''}${entry.value === '' ? ' is-placeholder' : ''}`}
                onMouseMove={() => setHighlight(i)}
                onClick={() => choose(i)}
              >
                <span>{entry.label}</span>
                {i === current && <Check size={14} aria-hidden="true" />}
              </li>
            ))}
          </ul>,
          document.body,
        )}
    </>
  );
}
