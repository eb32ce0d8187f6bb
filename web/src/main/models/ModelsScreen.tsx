import { useState } from 'react';
import { ProviderManager } from './ProviderManager';
import type { ScopeKey } from './provider_rules';
import './models.css';

const TARGETS: { key: ScopeKey; name: string; line: string }[] = [
  { key: 'cli', name: 'Claude Code', line: '终端与编程' },
  { key: 'desktop', name: 'Claude Desktop', line: '聊天与协作' },
];

/** Which Claude client to configure, and that client's provider manager. */
export function ModelsScreen() {
  const [target, setTarget] = useState<ScopeKey>('cli');
  return (
    <section className="screen models-screen">
      <div className="target-bar">
        <div className="target-switch" role="group" aria-label="选择要配置的 Claude 客户端">
          {TARGETS.map((t) => (
            <button
              key={t.key}
              type="button"
              className="target-button"
              aria-pressed={target === t.key}
              onClick={() => setTarget(t.key)}
            >
              <strong>{t.name}</strong>
              <span>{t.line}</span>
            </button>
          ))}
        </div>
        <span className="target-note">配置只保存在本机</span>
      </div>
      {/* A new target gets a fresh manager, which loads afresh. */}
      <ProviderManager key={target} scope={target} />
    </section>
  );
}
