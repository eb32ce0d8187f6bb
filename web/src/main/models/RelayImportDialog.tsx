import { ArrowRight, X } from 'lucide-react';
import { useRef, useState } from 'react';
import { failureText } from '../../shared/failure';
import { Overlay } from './Overlay';
import { parseRelayConnection, type RelayConnection } from './relay_connection';

const PLACEHOLDER = `{
  "_type": "newapi_channel_conn",
  "key": "sk-xxxxxxxxxxxxxxxx",
  "url": "https://api.example-relay.com"
}`;

/** Two steps: the relay's kind, then the pasted connection text, read in the page only. */
export function RelayImportDialog({ onClose, onImport }: { onClose: () => void; onImport: (c: RelayConnection) => void }) {
  const [kind, setKind] = useState('newapi');
  const [step, setStep] = useState<'type' | 'input'>('type');
  const [text, setText] = useState('');
  const [error, setError] = useState('');
  const field = useRef<HTMLTextAreaElement>(null);

  const importText = () => {
    if (kind !== 'newapi') {
      setError('暂不支持该中转站类型');
      return;
    }
    try {
      onImport(parseRelayConnection(text));
    } catch (err) {
      setError(failureText(err, '导入失败，请检查连接信息'));
    }
  };

  return (
    <Overlay label="导入中转站" className="models-dialog relay-dialog" onClose={onClose} initialFocus={step === 'input' ? field : undefined}>
      <button type="button" className="icon-btn dialog-close" aria-label="关闭" onClick={onClose}>
        <X size={18} aria-hidden="true" />
      </button>
      {step === 'type' ? (
        <>
          <span className="kicker">RELAY TYPE</span>
          <h2>选择中转站类型</h2>
          <p className="dialog-line">请选择连接信息对应的中转站类型。</p>
          <button type="button" className="relay-kind is-selected" aria-pressed={kind === 'newapi'} onClick={() => setKind('newapi')}>
            <span className="relay-kind-logo" aria-hidden="true">
              N
            </span>
            <span className="relay-kind-text">
              <strong>New API</strong>
              <span>支持 _type、key、url 格式的连接信息</span>
            </span>
            <span className="relay-kind-check" aria-hidden="true">
              ✓
            </span>
          </button>
          <div className="dialog-actions">
            <button type="button" className="btn btn-ghost" onClick={onClose}>
              取消
            </button>
            <button type="button" className="btn btn-primary" onClick={() => setStep('input')}>
              下一步 <ArrowRight size={15} aria-hidden="true" />
            </button>
          </div>
        </>
      ) : (
        <RelayInput
          field={field}
          text={text}
          error={error}
          onText={(t) => {
            setText(t);
            setError('');
          }}
          onBack={() => {
            setStep('type');
            setError('');
          }}
          onImport={importText}
        />
      )}
    </Overlay>
  );
}

function RelayInput(props: {
  field: React.RefObject<HTMLTextAreaElement | null>;
  text: string;
  error: string;
  onText: (t: string) => void;
  onBack: () => void;
  onImport: () => void;
}) {
  const { field, text, error, onText, onBack, onImport } = props;
  return (
    <>
      <span className="kicker">NEW API CONNECTION</span>
      <h2>导入 New API</h2>
      <p className="dialog-line">粘贴中转站导出的连接信息，自动填写 URL 和 API Key。</p>
      <label className="field">
        <span className="field-label">连接信息</span>
        <textarea
          ref={field}
          autoFocus
          className="relay-text"
          rows={7}
          value={text}
          placeholder={PLACEHOLDER}
          spellCheck={false}
          onChange={(e) => onText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              onImport();
            }
          }}
        />
      </label>
      {error && (
        <p className="dialog-error" role="alert">
          {error}
        </p>
      )}
      <p className="dialog-note">密钥只会写入本机配置，请勿向他人分享。</p>
      <div className="dialog-actions">
        <button type="button" className="btn btn-ghost" onClick={onBack}>
          上一步
        </button>
        <button type="button" className="btn btn-primary" disabled={text.trim() === ''} onClick={onImport}>
          解析并填写
        </button>
      </div>
    </>
  );
}
