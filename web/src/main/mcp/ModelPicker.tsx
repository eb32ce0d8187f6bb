import { Check } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { Field } from './McpParts';
import { PICKER_LIMIT, filterModels } from './mcp_rules';

export interface ModelPickerTexts {
  searchLabel: string;
  placeholder: string;
  resultsLabel: string;
  /** The line when nothing matches; `emptyList` replaces it when the list itself is empty. */
  noMatch: string;
  emptyList?: string;
}

interface Props {
  id: string;
  models: readonly string[];
  search: string;
  onSearch: (text: string) => void;
  chosen: string;
  onChoose: (model: string) => void;
  texts: ModelPickerTexts;
}

/** The queried models, filtered by the search text; at most the first hundred as buttons. */
export function ModelPicker({ id, models, search, onSearch, chosen, onChoose, texts }: Props) {
  const filtered = filterModels(models, search);
  const shown = filtered.slice(0, PICKER_LIMIT);
  const empty = models.length === 0 && texts.emptyList ? texts.emptyList : texts.noMatch;
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // Opened by a query whose notice shows at the same time: the picker moves into sight above
    // the screen's notices, which stay at the bottom of the view and would cover its first row.
    const frame = requestAnimationFrame(() => {
      const el = box.current;
      if (!el) return;
      const notices = el.closest('.mcp-page')?.querySelector<HTMLElement>('.mcp-notices');
      el.style.scrollMarginBottom = `${(notices?.getBoundingClientRect().height ?? 0) + 12}px`;
      el.scrollIntoView?.({ block: 'nearest' });
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <div ref={box} className="mcp-model-picker">
      <Field id={id} label={texts.searchLabel}>
        <input
          id={id}
          type="search"
          value={search}
          placeholder={texts.placeholder}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => onSearch(e.target.value)}
        />
      </Field>
      <div className="mcp-model-results" role="group" aria-label={texts.resultsLabel}>
        {shown.map((model, i) => (
          <button
            key={`${i}:${model}`}
            type="button"
            className="mcp-model-option"
            aria-pressed={model === chosen}
            onClick={() => onChoose(model)}
          >
            {model === chosen && <Check size={14} aria-hidden="true" />}
            <span>{model}</span>
          </button>
        ))}
      </div>
      {filtered.length === 0 && <p className="mcp-hint">{empty}</p>}
      {filtered.length > PICKER_LIMIT && <p className="mcp-hint">显示前 100 个结果，请输入关键词缩小范围。</p>}
    </div>
  );
}
