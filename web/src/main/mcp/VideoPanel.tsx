import type { FormEvent } from 'react';
import { ModelPicker } from './ModelPicker';
import { ConnectionFields, Field, SectionHead, StatusBadge } from './McpParts';
import type { McpScreenState } from './use_mcp_screen';
import { PathText } from '../../shared/PathText';

const PICKER_TEXTS = {
  searchLabel: '搜索模型',
  placeholder: '搜索模型名称，例如 seedance',
  resultsLabel: '查询结果',
  noMatch: '没有匹配的模型，可修改搜索词或手动填写模型 ID。',
};

function versionLine(status: McpScreenState['video']['status']): string {
  if (status?.installed) return `已安装 v${status.installedVersion ?? ''}`;
  if (status?.bundledVersion) return `随附版本 v${status.bundledVersion}`;
  return '等待读取组件版本';
}

export function VideoPanel({ state }: { state: McpScreenState }) {
  const { bridge, busy, actions } = state;
  const { status, form, changed, location, locationChanged, upgrade, offer, models, search } = state.video;
  const idle = !busy;
  const loaded = status !== null;
  const installed = status?.installed === true;
  const managed = status?.managed === true;
  const hasKey = status?.hasApiKey === true;

  const installLabel = locationChanged
    ? '安装到所选位置'
    : upgrade
      ? `升级组件至 v${status?.bundledVersion ?? ''}`
      : '安装组件';

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void actions.saveVideo();
  };

  return (
    <div className="mcp-internal">
      <SectionHead />
      <div className="mcp-video-head">
        <div>
          <h2>视频生成</h2>
          <p>描述画面，让 Claude Code 生成并保存视频。</p>
        </div>
        {managed ? (
          <StatusBadge ready>已配置</StatusBadge>
        ) : (
          <StatusBadge ready={false}>{installed ? '待配置' : '未安装'}</StatusBadge>
        )}
      </div>

      <div className="mcp-install-row">
        <div>
          <strong>{versionLine(status)}</strong>
          <span>需要 Node.js 22 或更高版本</span>
        </div>
        <div className="mcp-install-buttons">
          {(!installed || upgrade || locationChanged) && (
            <button type="button" className="mcp-primary" disabled={!loaded || !idle} onClick={() => void actions.install()}>
              {installLabel}
            </button>
          )}
          {installed && (
            <button type="button" disabled={locationChanged || !idle} onClick={() => void actions.checkUpdate()}>
              检查更新
            </button>
          )}
          {offer?.available === true && (
            <button
              type="button"
              className="mcp-primary"
              disabled={locationChanged || !idle}
              onClick={() => void actions.install(offer.version)}
            >
              更新至 v{offer.version}
            </button>
          )}
        </div>
      </div>

      <div className="mcp-install-location">
        <label htmlFor="mcp-video-location">组件安装位置</label>
        <div className="mcp-location-field">
          <input id="mcp-video-location" type="text" readOnly value={location} placeholder="读取安装位置…" />
          <button type="button" disabled={!loaded || !idle} onClick={() => void actions.chooseLocation()}>
            选择目录
          </button>
        </div>
        <p className="mcp-hint">所选文件夹中创建 corvane-video 子目录。这里只存放组件，生成的视频仍保存到当前工作区。</p>
        {locationChanged && (
          <p className="mcp-hint mcp-hint-strong">
            点击“安装到所选位置”，再“保存并启用”切换路径。已有任务记录继续使用原位置。{' '}
            <button type="button" className="mcp-link" onClick={actions.resetLocation}>
              取消更改
            </button>
          </p>
        )}
      </div>

      {!bridge?.mcpStatus && <p className="mcp-note">请在 Corvane 桌面版中安装和配置 MCP。</p>}
      {status?.registered && !managed && (
        <p className="mcp-note">已发现现有视频 MCP 配置。安装后保存可切换到此组件，留空令牌会保留原令牌。</p>
      )}

      <form className="mcp-form" onSubmit={submit}>
        <fieldset disabled={!loaded || !idle}>
          <ConnectionFields
            prefix="video"
            baseLabel="中转 API 地址"
            keyHint="使用中转站的令牌"
            modelLabel="视频模型"
            form={form}
            hasKey={hasKey}
            edit={state.video.edit}
            canQuery={!!bridge?.queryVideoModels && form.baseUrl !== '' && (form.apiKey !== '' || hasKey)}
            onQuery={() => void actions.queryVideo()}
          />
          {models !== null && (
            <ModelPicker
              id="mcp-video-search"
              models={models}
              search={search}
              onSearch={state.video.setSearch}
              chosen={form.model}
              onChoose={(m) => state.video.edit('model', m)}
              texts={PICKER_TEXTS}
            />
          )}
          <p className="mcp-hint">列表来自中转站。当前组件支持 Seedance 视频接口，请选择对应的视频模型。</p>
          <Field id="mcp-video-resolution" label="分辨率">
            <select
              id="mcp-video-resolution"
              value={form.resolution}
              onChange={(e) => state.video.edit('resolution', e.target.value)}
            >
              <option value="720p">720p</option>
              <option value="1080p">1080p</option>
            </select>
          </Field>
          <p className="mcp-hint">当前 doubao-seedance 接口文档支持 720p、1080p。</p>
          <div className="mcp-behavior">
            <div>
              <strong>保存到当前工作区</strong>
              <span>视频自动放入 Claude Code 当前项目的 videos 文件夹。</span>
            </div>
            <div>
              <strong>时长在对话中决定 · 最长 30 秒</strong>
              <span>例如“生成 15 秒视频”，无需在这里设置；具体时长需模型支持。</span>
            </div>
          </div>
          <div className="mcp-actions">
            <button type="submit" className="mcp-primary" disabled={!installed || upgrade || locationChanged}>
              保存并启用
            </button>
            <button
              type="button"
              disabled={!managed || changed || upgrade || locationChanged}
              onClick={() => void actions.checkVideo()}
            >
              检查连接
            </button>
            <button type="button" onClick={() => void actions.reloadVideo()}>
              重新读取
            </button>
          </div>
        </fieldset>
      </form>
      {changed && <p className="mcp-hint">有未保存的修改，保存后可检查连接。</p>}

      <div className="mcp-global">
        <strong>全局生效 · 所有项目可用</strong>
        <code>
          <PathText text={(status?.configFile || '%USERPROFILE%\\.claude.json') + ' → mcpServers'} />
        </code>
        <span>写入顶层配置，保存前自动备份。连接检查不会生成视频。</span>
      </div>
      {status?.registered && (
        <button type="button" className="mcp-remove" disabled={!idle} onClick={() => void actions.removeVideo()}>
          移除视频 MCP 配置
        </button>
      )}
    </div>
  );
}
