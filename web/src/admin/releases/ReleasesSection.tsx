// The release editor: the whole release list is edited in the page and saved in one request,
// guarded by the list's revision.
import { Hash, Plus, RefreshCw, Save, Search, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, joinUrl, requestOk } from '../api';
import { ErrorBar, NoticeBar } from '../parts';
import { localDateTime } from '../time';

export interface Release {
  id: string;
  name?: string;
  version?: string;
  label?: string;
  releaseKey?: string;
  enabled?: boolean;
  componentVersion?: string;
  downloadUrl?: string;
  sha256?: string;
  notes?: string;
  packageHint?: string;
  [member: string]: unknown;
}

interface ReleaseRecord {
  ok?: boolean;
  releases: Release[];
  revision?: unknown;
  updatedAt?: string;
  message?: string;
}

const MULTI = new Set(['claude-desktop', 'claude-desktop-code']);
export const MAX_HASH_BYTES = 536870912;
const keyOf = (r: Release): string => r.releaseKey || r.id;

function newKey(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `release-${Date.now()}-${Math.floor(Math.random() * 1e9)}`;
}

export const hex = (buf: ArrayBuffer): string => [...new Uint8Array(buf)].map((b) => b.toString(16).padStart(2, '0')).join('');

export function ReleasesSection({ base, onDirty }: { base: string; onDirty(dirty: boolean): void }) {
  const [record, setRecord] = useState<ReleaseRecord | null>(null);
  const [releases, setReleases] = useState<Release[]>([]);
  const [snapshot, setSnapshot] = useState('');
  const [selectedKey, setSelectedKey] = useState('corvane');
  const [search, setSearch] = useState('');
  const [busy, setBusy] = useState(false);
  const [hashing, setHashing] = useState(false);
  const [notice, setNotice] = useState('');
  const [error, setError] = useState('');
  const generation = useRef(0);
  const selectedRef = useRef(selectedKey);
  selectedRef.current = selectedKey;

  const dirty = record !== null && JSON.stringify(releases) !== snapshot;
  useEffect(() => onDirty(dirty), [dirty, onDirty]);
  useEffect(() => () => onDirty(false), [onDirty]);
  useEffect(() => {
    if (!dirty) return;
    const ask = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = '';
    };
    window.addEventListener('beforeunload', ask);
    return () => window.removeEventListener('beforeunload', ask);
  }, [dirty]);

  const take = (answer: ReleaseRecord) => {
    setRecord(answer);
    setReleases(answer.releases);
    setSnapshot(JSON.stringify(answer.releases));
  };

  const read = useCallback(async () => {
    const n = ++generation.current;
    setBusy(true);
    setError('');
    try {
      const data = await requestOk(joinUrl(base, '/software-releases'), { admin: true, noCache: true }, '读取失败', (d) => Array.isArray(d.releases));
      if (n !== generation.current) return;
      take(data);
      const list: Release[] = data.releases;
      if (!list.some((r) => keyOf(r) === selectedRef.current)) setSelectedKey(list[0] ? keyOf(list[0]) : 'corvane');
      setNotice('');
    } catch (err) {
      if (n === generation.current) setError(errorText(err, '读取失败'));
    } finally {
      if (n === generation.current) setBusy(false);
    }
  }, [base]);

  useEffect(() => {
    setRecord(null);
    setReleases([]);
    setSnapshot('');
    void read();
    return () => {
      generation.current++;
    };
  }, [read]);

  const selected = releases.find((r) => keyOf(r) === selectedKey) ?? releases[0] ?? null;
  const change = (patch: Partial<Release>) => {
    if (!selected) return;
    const key = keyOf(selected);
    setReleases((list) => list.map((r) => (keyOf(r) === key ? { ...r, ...patch } : r)));
    setNotice('');
  };

  const save = async () => {
    if (!record) return;
    setBusy(true);
    setError('');
    setNotice('');
    try {
      const data = await requestOk(joinUrl(base, '/software-releases'), { admin: true, method: 'POST', body: { revision: record.revision, releases } }, '保存失败');
      const answer: ReleaseRecord = { ...data, releases: Array.isArray(data.releases) ? data.releases : releases };
      take(answer);
      setNotice('已保存，客户端重新检查版本后生效。');
    } catch (err) {
      setError(errorText(err, '保存失败'));
    } finally {
      setBusy(false);
    }
  };

  const digest = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    input.value = '';
    if (!file || !selected) return;
    setHashing(true);
    setError('');
    try {
      if (typeof crypto === 'undefined' || !crypto.subtle) throw new Error('请通过 HTTPS 打开后台，或手动粘贴 SHA-256');
      if (file.size > MAX_HASH_BYTES) throw new Error('文件超过 512 MB，请在本机计算后粘贴 SHA-256');
      const sum = hex(await crypto.subtle.digest('SHA-256', await file.arrayBuffer()));
      change({ sha256: sum });
      setNotice(`已计算 ${file.name} 的校验值，文件未上传。`);
    } catch (err) {
      setError(errorText(err, '校验值计算失败'));
    } finally {
      setHashing(false);
    }
  };

  const addVersion = () => {
    if (!selected || !MULTI.has(selected.id)) return;
    const copy: Release = {
      ...selected,
      releaseKey: newKey(),
      version: '',
      label: selected.id === 'claude-desktop' ? '新版' : '',
      downloadUrl: '',
      sha256: '',
      notes: '',
      enabled: false,
    };
    setReleases((list) => [...list, copy]);
    setSelectedKey(keyOf(copy));
    setNotice('已新增版本草稿，请填写后保存。');
  };

  const sameId = selected ? releases.filter((r) => r.id === selected.id) : [];
  const deleteVersion = () => {
    if (!selected || !MULTI.has(selected.id) || sameId.length < 2) return;
    if (!window.confirm(`确定删除 ${selected.name ?? ''} ${selected.version || '草稿'} 吗？`)) return;
    const key = keyOf(selected);
    const rest = releases.filter((r) => keyOf(r) !== key);
    setReleases(rest);
    const next = rest.find((r) => r.id === selected.id) ?? rest[0];
    if (next) setSelectedKey(keyOf(next));
  };

  const reload = () => {
    if (dirty && !window.confirm('重新加载将丢弃未保存的修改，是否继续？')) return;
    void read();
  };

  const q = search.toLowerCase();
  const listed = releases.filter((r) => `${r.name ?? ''} ${r.version ?? ''} ${r.label ?? ''}`.toLowerCase().includes(q));
  const enabledCount = releases.filter((r) => r.enabled).length;
  const locked = busy || hashing;
  const isDesktop = selected?.id === 'claude-desktop';
  const isCode = selected?.id === 'claude-desktop-code';
  const codeVersions = releases.filter((r) => r.id === 'claude-desktop-code' && r.version).map((r) => r.version!);

  return (
    <div className="releases">
      <div className="summary-band card">
        <div>
          <span className="kicker">SOFTWARE RELEASES</span>
          <h2>让每一次更新，都有据可查。</h2>
          <p>Claude Desktop 可同时保留新旧版本，每个版本绑定对应的首次对话组件。</p>
        </div>
        <div className="summary-figure">
          <strong>{record ? enabledCount : '—'}</strong>
          <span>
            / {record ? releases.length : '—'} 已发布
          </span>
        </div>
      </div>
      {error && <ErrorBar>{error}</ErrorBar>}
      {notice && <NoticeBar>{notice}</NoticeBar>}
      <div className="release-grid">
        <section className="release-list card" aria-label="软件列表">
          <label className="search-field">
            <Search size={15} aria-hidden="true" />
            <input aria-label="搜索软件" placeholder="搜索软件或版本" value={search} onChange={(e) => setSearch(e.target.value)} />
          </label>
          {!record ? (
            <p className="muted">{busy ? '正在读取软件清单…' : '清单读取失败，请重试。'}</p>
          ) : (
            listed.map((r) => (
              <button
                key={keyOf(r)}
                type="button"
                className={`release-entry${selected && keyOf(r) === keyOf(selected) ? ' selected' : ''}`}
                disabled={locked}
                onClick={() => setSelectedKey(keyOf(r))}
              >
                <strong>{r.name}</strong>
                <span className="release-version">{r.version ? `v${r.version}${r.label ? ` · ${r.label}` : ''}` : '新版本草稿'}</span>
                <span className={`tag${r.enabled ? ' on' : ''}`}>{r.enabled ? '已发布' : '未发布'}</span>
              </button>
            ))
          )}
        </section>
        <form
          className="release-editor card"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <div className="editor-head">
            <div>
              <span className="kicker">WINDOWS · X64</span>
              <h3>{selected?.name || '软件版本配置'}</h3>
            </div>
            <div className="editor-actions">
              {selected && MULTI.has(selected.id) && (
                <>
                  <button type="button" disabled={locked} onClick={addVersion}>
                    <Plus size={14} aria-hidden="true" />
                    添加版本
                  </button>
                  <button type="button" className="danger" disabled={locked || sameId.length < 2} onClick={deleteVersion}>
                    <Trash2 size={14} aria-hidden="true" />
                    删除版本
                  </button>
                </>
              )}
              <button type="button" disabled={locked} onClick={reload}>
                <RefreshCw size={14} className={busy ? 'spin' : undefined} aria-hidden="true" />
                重新加载
              </button>
            </div>
          </div>
          {selected && (
            <fieldset disabled={locked} className="release-fields">
              <label className="switch">
                <input type="checkbox" checked={!!selected.enabled} onChange={(e) => change({ enabled: e.target.checked })} />
                <span>向客户端发布</span>
              </label>
              <p className="hint">
                {isCode
                  ? '开启后，Desktop 可按精确版本下载此首次对话组件。'
                  : isDesktop
                    ? '开启后，这个版本会出现在客户端版本选择器中。'
                    : '开启后，本机版本较旧的用户会看到更新按钮。'}
              </p>
              {isCode && <p className="note">组件按版本长期保留。不要覆盖旧文件；每个 Desktop 版本会自动安装与其匹配的组件。</p>}
              {isDesktop && <p className="note">用户只选择 Claude Desktop 版本，首次对话组件会按下方绑定自动准备，不能混装。</p>}
              {(isDesktop || isCode) && (
                <label className="field">
                  <span>版本标签</span>
                  <input
                    maxLength={30}
                    value={selected.label ?? ''}
                    placeholder={isDesktop ? '例如：新版 / 稳定旧版' : '例如：对应旧版 Desktop'}
                    onChange={(e) => change({ label: e.target.value })}
                  />
                </label>
              )}
              <label className="field">
                <span>版本号</span>
                <input maxLength={80} value={selected.version ?? ''} placeholder="例如 1.2.3" onChange={(e) => change({ version: e.target.value })} />
              </label>
              {isDesktop && (
                <label className="field">
                  <span>对应首次对话组件版本</span>
                  <select value={selected.componentVersion ?? ''} onChange={(e) => change({ componentVersion: e.target.value })}>
                    <option value="">请选择已录入的 Code 组件</option>
                    {codeVersions.map((v) => (
                      <option key={v} value={v}>
                        Code {v}
                      </option>
                    ))}
                  </select>
                  <small>请先添加并保存组件版本，再发布 Desktop 版本。</small>
                </label>
              )}
              <label className="field">
                <span>COS 下载地址</span>
                <input
                  type="url"
                  maxLength={4096}
                  value={selected.downloadUrl ?? ''}
                  placeholder="https://example-1250000000.cos.ap-guangzhou.myqcloud.com/releases/package.exe"
                  onChange={(e) => change({ downloadUrl: e.target.value })}
                />
                <small>{selected.packageHint ?? ''} · 新旧安装包请使用不同对象地址，避免覆盖</small>
              </label>
              <label className="field">
                <span>SHA-256 文件校验值</span>
                <input
                  className="mono"
                  maxLength={64}
                  value={selected.sha256 ?? ''}
                  placeholder="64 位校验值，确保下载到正确的安装包"
                  onChange={(e) => change({ sha256: e.target.value })}
                />
              </label>
              <label className="file-button">
                <Hash size={14} aria-hidden="true" />
                <span>{hashing ? '正在计算…' : '选择本机安装包，自动计算校验值'}</span>
                <input type="file" hidden aria-label="选择本机安装包，自动计算校验值" onChange={(e) => void digest(e.currentTarget)} />
              </label>
              <label className="field">
                <span>更新说明</span>
                <textarea rows={5} maxLength={5000} value={selected.notes ?? ''} placeholder="告诉用户这个版本适合什么场景…" onChange={(e) => change({ notes: e.target.value })} />
              </label>
            </fieldset>
          )}
          <div className="save-bar">
            <div>
              <strong>{dirty ? '有未保存的修改' : '配置已同步'}</strong>
              <span>{record?.updatedAt ? `上次保存 ${localDateTime(record.updatedAt) || record.updatedAt}` : '现有安装包配置已预填'}</span>
            </div>
            <button type="submit" className="primary" disabled={!record || locked || !dirty}>
              <Save size={14} aria-hidden="true" />
              {busy ? '保存中…' : '保存并生效'}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
