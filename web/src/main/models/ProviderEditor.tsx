import { Eye, EyeOff, Loader2, RefreshCw, Search, X } from 'lucide-react';
import { ModelSelect } from './ModelSelect';
import { Overlay } from './Overlay';
import { ProviderMark } from './ProviderMark';
import { errorStyled, modelOptions } from './provider_rules';
import { cliEnvPreview, desktopPreview, textValue } from './route_rules';
import type { Manager } from './use_provider_manager';
import { PathText } from '../../shared/PathText';

const TIERS = [
  ['Haiku', 'defaultHaiku'],
  ['Sonnet', 'defaultSonnet'],
  ['Opus', 'defaultOpus'],
  ['Fable', 'defaultFable'],
] as const;

export function StatusLine({ message }: { message: string }) {
  if (!message) return null;
  return (
    <p className={`manager-status${errorStyled(message) ? ' is-error' : ''}`} role="status">
      {message}
    </p>
  );
}

function Switch({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled?: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="editor-switch">
      <input type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

/** The editor of the working record: connection, models, advanced options and the preview. */
export function ProviderEditor({ m }: { m: Manager }) {
  const w = m.working;
  const desktop = m.scope.key === 'desktop';
  const options = modelOptions(w, m.available);
  const preview = desktop ? desktopPreview(w) : null;
  const previewText = JSON.stringify(desktop ? preview!.preview : cliEnvPreview(w), null, 2);
  const keyValue = textValue(w.authToken) ? String(w.authToken) : typeof w.apiKey === 'string' ? w.apiKey : '';
  const text = (field: string) => (typeof w[field] === 'string' ? (w[field] as string) : '');
  const closeDisabled = m.busy || m.querying;

  return (
    <Overlay label="编辑供应商" className="models-dialog provider-editor" onClose={m.closeEditor}>
      <header className="editor-head">
        <ProviderMark name={w.name} size={44} />
        <div className="editor-title">
          <span className="kicker">{m.scope.target} · 供应商配置</span>
          <h2>{textValue(w.name) || '新供应商'}</h2>
        </div>
        <span className={`editor-state${m.dirty ? ' is-dirty' : ''}`}>{m.dirty ? '未保存' : '已保存'}</span>
        <button type="button" className="icon-btn" aria-label="关闭编辑" title="关闭编辑" disabled={closeDisabled} onClick={m.closeEditor}>
          <X size={18} aria-hidden="true" />
        </button>
      </header>

      <div className="editor-body">
        <p className="editor-file">
          <code>
            <PathText text={m.fileLabel} />
          </code>
          {desktop ? (
            <span className="editor-file-note">仅保存在本机</span>
          ) : (
            <button
              type="button"
              className="btn btn-ghost btn-small"
              title="读取本机配置"
              aria-label="读取本机配置"
              disabled={m.reading || m.busy || !m.canReread}
              onClick={m.rereadClaudeSettings}
            >
              <RefreshCw size={14} className={m.reading ? 'spin' : undefined} aria-hidden="true" />
              {m.reading ? '读取中' : '重新读取'}
            </button>
          )}
        </p>

        <section className="editor-section">
          <h3>
            <span className="editor-step">01</span>连接设置
          </h3>
          <label className="field">
            <span className="field-label">供应商名称</span>
            <input type="text" value={text('name')} placeholder="为这份配置命名" onChange={(e) => m.setField('name', e.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">{desktop ? 'Gateway Base URL' : 'Base URL'}</span>
            <input
              type="text"
              value={text('baseUrl')}
              placeholder={desktop ? 'https://gateway.example.com/anthropic' : 'https://api.example.com/anthropic'}
              spellCheck={false}
              onChange={(e) => m.setField('baseUrl', e.target.value)}
            />
          </label>
          <div className="field">
            <label className="field-label" htmlFor={`key-${m.scope.key}`}>
              {desktop ? 'Gateway API Key' : 'API Key'}
            </label>
            <div className="field-with-button">
              <input
                id={`key-${m.scope.key}`}
                type={m.showKey ? 'text' : 'password'}
                value={keyValue}
                placeholder="填写 API Key"
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => m.setKey(e.target.value)}
              />
              <button
                type="button"
                className="icon-btn"
                aria-label={m.showKey ? '隐藏密钥' : '显示密钥'}
                title={m.showKey ? '隐藏密钥' : '显示密钥'}
                onClick={() => m.setShowKey(!m.showKey)}
              >
                {m.showKey ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
              </button>
            </div>
          </div>
          {desktop && (
            <div className="field">
              <span className="field-label">Gateway 鉴权方式</span>
              <ModelSelect
                label="Gateway 鉴权方式"
                value={text('authScheme') || 'bearer'}
                options={['bearer', 'x-api-key']}
                onChange={(v) => m.setField('authScheme', v)}
              />
            </div>
          )}
        </section>

        <section className="editor-section">
          <h3>
            <span className="editor-step">02</span>模型选择
          </h3>
          <button type="button" className="btn btn-ghost" disabled={m.busy || m.querying} onClick={m.queryModels}>
            {m.querying ? <Loader2 size={15} className="spin" aria-hidden="true" /> : <Search size={15} aria-hidden="true" />}
            {m.querying ? '查询中…' : '查询可用模型'}
          </button>
          <div className="field">
            <div className="field-label-row">
              <span className="field-label">主模型</span>
              <div className="segmented" role="group" aria-label="模型输入方式">
                <button type="button" aria-pressed={!m.manualModel} onClick={() => m.setManualModel(false)}>
                  选择列表
                </button>
                <button type="button" aria-pressed={m.manualModel} onClick={() => m.setManualModel(true)}>
                  手动填写
                </button>
              </div>
            </div>
            {m.manualModel ? (
              <input type="text" aria-label="主模型" value={text('model')} placeholder="输入模型 ID" spellCheck={false} onChange={(e) => m.setField('model', e.target.value)} />
            ) : (
              <ModelSelect label="主模型" value={text('model')} options={options} onChange={(v) => m.setField('model', v)} />
            )}
            {desktop && (
              <p className="field-note">
                {preview!.useRoute
                  ? '此模型将自动兼容。中转站需支持 Anthropic 接口；使用时请保持 Corvane 在后台运行，关闭窗口可留在托盘。'
                  : '中转站需支持 Anthropic 接口。选择 DeepSeek 等模型时，将自动匹配所需的连接方式。'}
              </p>
            )}
          </div>
          <details className="editor-more">
            <summary>模型映射</summary>
            <div className="tier-grid">
              {TIERS.map(([label, field]) => (
                <div className="field" key={field}>
                  <span className="field-label">{label}</span>
                  <ModelSelect label={label} value={text(field)} options={options} onChange={(v) => m.setField(field, v)} />
                </div>
              ))}
            </div>
          </details>
          <label className="editor-check">
            <input
              type="checkbox"
              checked={w.enable1mContext === true}
              disabled={m.busy}
              onChange={(e) => m.setField('enable1mContext', e.target.checked)}
            />
            <span>启用 1M 上下文</span>
            <span className="tag">1M</span>
          </label>
        </section>

        <details className="editor-more">
          <summary>高级选项</summary>
          {desktop ? (
            <label className="field">
              <span className="field-label">Artifact preview iframe origin（可选）</span>
              <input
                type="text"
                value={text('artifactPreviewIframeOrigin')}
                placeholder="https://preview.example.com"
                spellCheck={false}
                onChange={(e) => m.setField('artifactPreviewIframeOrigin', e.target.value)}
              />
              <span className="field-note">仅当网关提供独立的文件或 Artifact 预览域名时填写。</span>
            </label>
          ) : (
            <div className="switch-list">
              <Switch label="禁用实验性 Beta" checked={w.disableExperimentalBetas === true} onChange={(v) => m.setField('disableExperimentalBetas', v)} />
              <Switch label="禁用非必要流量" checked={w.disableNonessentialTraffic === true} onChange={(v) => m.setField('disableNonessentialTraffic', v)} />
              <Switch label="跳过首次设置" checked={w.hasCompletedOnboarding === true} onChange={(v) => m.setField('hasCompletedOnboarding', v)} />
            </div>
          )}
        </details>

        <details className="editor-more">
          <summary>
            配置预览 <span className="tag">JSON</span>
          </summary>
          <pre className="config-preview" data-testid="config-preview">
            {previewText}
          </pre>
        </details>

        <StatusLine message={m.message} />
      </div>

      <footer className="editor-actions">
        {!desktop && <span className="editor-actions-note">本机配置文件</span>}
        <button type="button" className="btn btn-ghost" disabled={m.busy} onClick={() => m.saveWorkingRecord(false)}>
          仅保存
        </button>
        <button type="button" className="btn btn-primary" disabled={m.busy || m.reading} onClick={() => m.saveWorkingRecord(true)}>
          {m.busy && <Loader2 size={15} className="spin" aria-hidden="true" />}
          {m.busy ? '正在应用…' : '保存并使用'}
        </button>
      </footer>
    </Overlay>
  );
}
