import type { FormEvent } from 'react';
import { ModelPicker } from './ModelPicker';
import { ConnectionFields, SectionHead, StatusBadge } from './McpParts';
import type { McpScreenState } from './use_mcp_screen';
import { PathText } from '../../shared/PathText';

const PICKER_TEXTS = {
  searchLabel: '搜索生图模型',
  placeholder: '搜索模型名称，例如 gpt-image',
  resultsLabel: '生图模型查询结果',
  noMatch: '没有匹配的模型，可修改搜索词或手动填写模型 ID。',
  emptyList: '当前令牌没有可见模型，可手动填写模型 ID。',
};

/** The version that ships with this build, shown until the status says otherwise. */
const SHIPPED_IMAGE_VERSION = '0.1.1';

function badgeText(status: McpScreenState['image']['status']): string {
  if (status?.needsOutputMigration) return '待更新';
  if (status?.managed) return '已配置';
  if (status?.registered) return '待配置';
  return '未配置';
}

export function ImagePanel({ state }: { state: McpScreenState }) {
  const { bridge, busy, actions } = state;
  const { status, form, changed, models, search } = state.image;
  const idle = !busy;
  const loaded = status !== null;
  const managed = status?.managed === true;
  const migrate = status?.needsOutputMigration === true;
  const hasKey = status?.hasApiKey === true;
  const canQuery =
    !!bridge?.queryImageModels && form.baseUrl.trim() !== '' && (form.apiKey.trim() !== '' || hasKey);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void actions.saveImage();
  };

  return (
    <div className="mcp-internal mcp-image-internal">
      <SectionHead />
      <div className="mcp-video-head">
        <div>
          <h2>Corvane 生图</h2>
          <p>文生图、图片编辑与参考风格创作。</p>
        </div>
        <StatusBadge ready={managed && !migrate}>{badgeText(status)}</StatusBadge>
      </div>
      {migrate && (
        <p className="mcp-note">
          检测到旧版生图配置。点击“保存并启用”将安装并切换到 Corvane 生图组件，再重启 Claude Code。已有图片保留原位。
        </p>
      )}

      <div className="mcp-install-row">
        <div>
          <strong>随附生图组件 v{status?.componentVersion ?? SHIPPED_IMAGE_VERSION}</strong>
          <span>保存配置时自动安装 · 需要 Node.js 22 或更高版本</span>
        </div>
        <StatusBadge ready={status?.installed === true}>{status?.installed ? '组件已安装' : '随程序提供'}</StatusBadge>
      </div>

      {!bridge?.imageMcpStatus && <p className="mcp-note">请在新版 Corvane 桌面版中管理生图 MCP。</p>}

      <form className="mcp-form" onSubmit={submit}>
        <fieldset disabled={!loaded || !idle}>
          <ConnectionFields
            prefix="image"
            baseLabel="生图 API 地址"
            keyHint="使用生图中转站的令牌"
            modelLabel="生图模型"
            form={form}
            hasKey={hasKey}
            edit={state.image.edit}
            canQuery={canQuery}
            onQuery={() => void actions.queryImage()}
          />
          {models !== null && (
            <ModelPicker
              id="mcp-image-search"
              models={models}
              search={search}
              onSearch={state.image.setSearch}
              chosen={form.model}
              onChoose={(m) => state.image.edit('model', m)}
              texts={PICKER_TEXTS}
            />
          )}
          <p className="mcp-hint">
            此处保存默认模型，也可在 Claude Code 对话中查询并指定本次模型，无需重新保存配置。列表来自服务商，不代表模型一定支持生图。
          </p>
          <div className="mcp-behavior">
            <div>
              <strong>保存到当前工作区</strong>
              <span>图片自动放入 Claude Code 当前项目的 images 文件夹，并按日期归档。</span>
            </div>
            <div>
              <strong>在对话中创作</strong>
              <span>描述画面，或提供本机图片进行编辑。尺寸、质量和格式在对话中指定，实际支持以模型为准。</span>
            </div>
          </div>
          <p className="mcp-hint">
            Corvane 自带独立生图组件。更换 OpenAI Images 兼容上游只需修改地址、令牌和默认模型，保存后重新连接 Claude Code，无需重写组件。
          </p>
          <div className="mcp-actions">
            <button type="submit" className="mcp-primary" disabled={!bridge?.saveImageMcp}>
              保存并启用
            </button>
            <button
              type="button"
              disabled={!managed || migrate || changed || !bridge?.checkImageMcp}
              onClick={() => void actions.checkImage()}
            >
              检查配置
            </button>
          </div>
        </fieldset>
      </form>
      <button
        type="button"
        className="mcp-image-reload"
        disabled={!bridge?.imageMcpStatus || !idle}
        onClick={() => void actions.reloadImage()}
      >
        重新读取
      </button>
      {changed && <p className="mcp-hint">有未保存的生图修改，保存后可检查配置。</p>}

      <div className="mcp-global">
        <strong>全局生效 · 所有项目可用</strong>
        <code>
          <PathText text={(status?.configFile || '%USERPROFILE%\\.claude.json') + ' → mcpServers.corvane-image'} />
        </code>
        <span>保存前自动备份。检查配置仅验证本地设置和 Node.js 环境，生图可能计费。</span>
      </div>
      {status?.registered && (
        <button
          type="button"
          className="mcp-remove"
          disabled={!idle || !bridge?.removeImageMcp}
          onClick={() => void actions.removeImage()}
        >
          移除生图 MCP 配置
        </button>
      )}
    </div>
  );
}
