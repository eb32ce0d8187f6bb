import type { ReactNode } from 'react';
import { RELAY_API_BASE } from '../../shared/hosts';

export function SectionHead() {
  return (
    <div className="mcp-section-head">
      <h3>内部 MCP</h3>
      <span className="mcp-badge">Claude Code · 全局</span>
    </div>
  );
}

export function StatusBadge({ ready, children }: { ready: boolean; children: ReactNode }) {
  return <span className={`mcp-badge ${ready ? 'ready' : 'muted'}`}>{children}</span>;
}

/** A labelled control; the hint sits beside the label, outside the control's name. */
export function Field({ id, label, hint, children }: { id: string; label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="mcp-field">
      <div className="mcp-field-label">
        <label htmlFor={id}>{label}</label>
        {hint && <small>{hint}</small>}
      </div>
      {children}
    </div>
  );
}

interface ConnectionProps {
  prefix: 'video' | 'image';
  baseLabel: string;
  /** The key's hint when no key is saved. */
  keyHint: string;
  modelLabel: string;
  form: { baseUrl: string; apiKey: string; model: string };
  hasKey: boolean;
  edit: (field: 'baseUrl' | 'apiKey' | 'model', value: string) => void;
  canQuery: boolean;
  onQuery: () => void;
}

/** Address, key and model of one component's form, with the model query beside the model. */
export function ConnectionFields({ prefix, baseLabel, keyHint, modelLabel, form, hasKey, edit, canQuery, onQuery }: ConnectionProps) {
  return (
    <>
      <Field id={`mcp-${prefix}-base`} label={baseLabel}>
        <input
          id={`mcp-${prefix}-base`}
          type="url"
          required
          value={form.baseUrl}
          placeholder={RELAY_API_BASE}
          onChange={(e) => edit('baseUrl', e.target.value)}
        />
      </Field>
      <Field id={`mcp-${prefix}-key`} label="API 令牌" hint={hasKey ? '已保存 · 留空保留' : keyHint}>
        <input
          id={`mcp-${prefix}-key`}
          type="password"
          autoComplete="new-password"
          required={!hasKey}
          value={form.apiKey}
          placeholder={hasKey ? '已保存，留空保留' : '输入 API 令牌'}
          onChange={(e) => edit('apiKey', e.target.value)}
        />
      </Field>
      <Field id={`mcp-${prefix}-model`} label={modelLabel}>
        <div className="mcp-model-row">
          <input
            id={`mcp-${prefix}-model`}
            type="text"
            required
            spellCheck={false}
            value={form.model}
            onChange={(e) => edit('model', e.target.value)}
          />
          <button type="button" disabled={!canQuery} onClick={onQuery}>
            查询模型
          </button>
        </div>
      </Field>
    </>
  );
}
