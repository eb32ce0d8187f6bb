import { Import, X } from 'lucide-react';
import { useRef } from 'react';
import { Overlay } from './Overlay';
import { ProviderMark } from './ProviderMark';
import type { Preset } from './provider_rules';

/** The scope's presets, and last the relay import. */
export function PresetPicker({
  presets,
  onClose,
  onChoose,
  onImport,
}: {
  presets: Preset[];
  onClose: () => void;
  onChoose: (p: Preset) => void;
  onImport: () => void;
}) {
  const closeButton = useRef<HTMLButtonElement>(null);
  return (
    <Overlay label="选择供应商" className="models-dialog preset-picker" onClose={onClose} initialFocus={closeButton}>
      <header className="picker-head">
        <div>
          <h2>添加一个连接</h2>
          <p className="dialog-line">选择供应商，或导入已有中转站。</p>
        </div>
        <button ref={closeButton} type="button" className="icon-btn" aria-label="关闭供应商选择" title="关闭" onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </header>
      <div className="preset-grid">
        {presets.map((p) => (
          <button key={p.name} type="button" className="preset-card" onClick={() => onChoose(p)}>
            <ProviderMark name={p.name} size={36} />
            <span className="preset-text">
              <strong>{p.name}</strong>
              <span>{p.model || '自定义地址'}</span>
            </span>
          </button>
        ))}
        <button type="button" className="preset-card preset-import" onClick={onImport}>
          <span className="provider-mark import-mark" aria-hidden="true">
            <Import size={18} />
          </span>
          <span className="preset-text">
            <strong>导入中转站</strong>
            <span>粘贴已有连接配置</span>
          </span>
        </button>
      </div>
    </Overlay>
  );
}
